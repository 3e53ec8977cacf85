#include "store/db.h"

#include "common/settings.h"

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
  return SQLite::Database(file.string(), flags | SQLite::OPEN_NOMUTEX, kBusyTimeoutMs);
}

SQLite::Database db_conn() {
  return open_with_fallback(settings().db_path(), "data/db.db", kReadWrite);
}

SQLite::Database db_con() {
  return open_with_fallback(settings().seldb_path(), "data/seldb.db", kReadWrite);
}

SQLite::Database db_cat() {
  return open_with_fallback(settings().static_folder() / "coupangfee.db", "static/coupangfee.db",
                            SQLite::OPEN_READONLY);
}

}  // namespace plumaro::store
