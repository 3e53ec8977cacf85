#include "store/rollup_batch.h"

#include "store/schema.h"

namespace plumaro::store {

TotalBatch::TotalBatch(SQLite::Database& db, const std::string& /*from*/) : db_(db), tx_(db) {
  // Dropping the triggers first takes the write lock at once: no other connection can change
  // total between the batch's start and its commit.
  for (const auto& r : db_rollups()) {
    for (const auto& [name, sql] : r.triggers)
      db_.exec("DROP TRIGGER IF EXISTS " + quote_ident(name));
    drop_tracking(r);
    for (const auto& sql : r.batch_sql) db_.exec(sql);
  }
}

void TotalBatch::drop_tracking(const Rollup& r) {
  for (const auto& name : r.batch_triggers)
    db_.exec("DROP TRIGGER IF EXISTS temp." + quote_ident(name));
  db_.exec("DROP TABLE IF EXISTS temp." + quote_ident(r.batch_table));
}

void TotalBatch::commit() {
  for (const auto& r : db_rollups()) {
    db_.exec(r.apply_sql);
    db_.exec("DELETE FROM " + quote_ident(r.table.name) + " WHERE rows <= 0");
    drop_tracking(r);
    for (const auto& [name, sql] : r.triggers) db_.exec(sql);
  }
  tx_.commit();
}

}  // namespace plumaro::store
