#include "store/rollup_batch.h"

#include "store/schema.h"

namespace plumaro::store {

TotalBatch::TotalBatch(SQLite::Database& db, std::string from)
    : db_(db), from_(std::move(from)), tx_(db) {
  // Dropping the triggers first takes the write lock before anything is read, so that the
  // snapshot is of the rows this transaction goes on to change.
  for (const auto& r : db_rollups()) {
    for (const auto& [name, sql] : r.triggers)
      db_.exec("DROP TRIGGER IF EXISTS " + quote_ident(name));
    db_.exec("DROP TABLE IF EXISTS temp." + quote_ident(r.snapshot_table));
    SQLite::Statement snapshot(db_, r.snapshot_sql);
    snapshot.bind(1, from_);
    snapshot.exec();
  }
}

void TotalBatch::commit() {
  for (const auto& r : db_rollups()) {
    SQLite::Statement apply(db_, r.apply_sql);
    apply.bind(1, from_);
    apply.exec();
    db_.exec("DELETE FROM " + quote_ident(r.table.name) + " WHERE rows <= 0");
    db_.exec("DROP TABLE temp." + quote_ident(r.snapshot_table));
    for (const auto& [name, sql] : r.triggers) db_.exec(sql);
  }
  tx_.commit();
}

}  // namespace plumaro::store
