// Failure entries of portal routines in the collection log.
#include "collect/run_log.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "common/settings.h"

namespace plumaro::collect {

bool log_failure(const std::filesystem::path& db, const std::string& account, const std::string& context) noexcept {
  try {
    std::filesystem::path path = db.empty() ? settings().db_path() : db;
    SQLite::Database conn(path.string(), SQLite::OPEN_READWRITE);
    conn.setBusyTimeout(5000);
    SQLite::Statement insert(conn, "INSERT INTO log (account, actionname, context, logdate) VALUES (?, 'Fail', ?, ?)");
    insert.bind(1, account);
    insert.bind(2, context);
    insert.bind(3, clock::now_text());
    insert.exec();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace plumaro::collect
