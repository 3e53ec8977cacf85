// A transaction that rewrites many rows of total at once: the daily totals recompute, the ad
// figures of a report. The rollups' row triggers would cost more than those writes themselves, so
// the batch sets them aside and brings each rollup up to date once, at commit: temporary
// triggers of the batch's connection log what each change does to the rollup (a row's figures
// added, taken back, or both), and the commit adds the log summed per rollup key. A batch that
// changes nothing costs nothing.
//
//   store::TotalBatch batch(db, from);  // begins the transaction
//   ... write rows of total ...
//   batch.commit();
//
// Other connections never see the triggers missing (the transaction hides it until they are
// back). A batch that is not committed rolls back whole, triggers included. Writers inside the
// batch must not use INSERT OR REPLACE on total (the rows it removes fire no delete trigger).
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "store/schema.h"

namespace plumaro::store {

class TotalBatch {
 public:
  // `from` is the first day the batch means to write; the batch follows its changes of any day.
  TotalBatch(SQLite::Database& db, const std::string& from);
  TotalBatch(const TotalBatch&) = delete;
  TotalBatch& operator=(const TotalBatch&) = delete;

  // Adds the batch's changes to every rollup, puts the triggers back and commits.
  void commit();

 private:
  void drop_tracking(const Rollup& r);

  SQLite::Database& db_;
  SQLite::Transaction tx_;
};

}  // namespace plumaro::store
