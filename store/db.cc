#include "store/db.h"

#include <stdexcept>

#include "common/settings.h"
#include "store/fault_points.h"

namespace plumaro::store {
namespace {

const int kReadWrite = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;

// The first location comes from the installation; the second keeps a program started from its own
// folder working when the settings point somewhere unusable.
SQLite::Database open_with_fallback(const std::filesystem::path& first,
                                    const std::filesystem::path& fallback, int flags) {
  try {
    return open_database(first, flags);
  } catch (const SQLite::Exception&) {
    return open_database(fallback, flags);
  }
}

}  // namespace

SQLite::Database open_database(const std::filesystem::path& file, int flags) {
  // A connection belongs to the operation that opened it, on that operation's thread: SQLite's
  // own locking around every call would only cost time (a few percent of a large import).
  SQLite::Database db(file.string(), flags | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
  install_fault_points(db.getHandle());
  return db;
}

SQLite::Database db_conn() {
  return open_with_fallback(settings().db_path(), "data/db.db", kReadWrite);
}

SQLite::Database db_con() {
  return open_with_fallback(settings().seldb_path(), "data/seldb.db", kReadWrite);
}

SQLite::Database db_cat() {
  auto file = shipped_file(settings(), std::filesystem::path("static") / "coupangfee.db");
  if (!file) throw std::runtime_error(file.error());
  return open_database(*file, SQLite::OPEN_READONLY);
}

}  // namespace plumaro::store
