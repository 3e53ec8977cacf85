// A transaction that rewrites many rows of total at once: the daily totals recompute, the ad
// figures of a report. The rollups' row triggers would cost more than those writes themselves, so
// the batch sets them aside and brings each rollup up to date once, at commit, from the
// difference between the rows of its window before and after.
//
//   store::TotalBatch batch(db, from);  // begins the transaction
//   ... write rows of total dated `from` or later ...
//   batch.commit();
//
// Other connections never see the triggers missing (the transaction hides it until they are
// back). A batch that is not committed rolls back whole, triggers included. Every write inside the
// batch must touch only rows of total dated `from` or later: a change outside the window would not
// reach the rollups.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

namespace plumaro::store {

class TotalBatch {
 public:
  TotalBatch(SQLite::Database& db, std::string from);
  TotalBatch(const TotalBatch&) = delete;
  TotalBatch& operator=(const TotalBatch&) = delete;

  // Adds the window's change to every rollup, puts the triggers back and commits.
  void commit();

 private:
  SQLite::Database& db_;
  std::string from_;
  SQLite::Transaction tx_;
};

}  // namespace plumaro::store
