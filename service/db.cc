/*
 * Opens the main store for reading and writing; without OPEN_CREATE, a missing file throws.
 */
#include "service/db.h"

#include "common/settings.h"

namespace plumaro::service {

SQLite::Database open_db() {
  SQLite::Database db(settings().db_path().string(), SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  return db;
}

}  // namespace plumaro::service
