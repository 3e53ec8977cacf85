// Automation lock on use_selenium. BEGIN IMMEDIATE takes SQLite's write lock before the read, so
// two processes that race for the lock are serialised and only one of them sees it free.
#include "collect/automation_lock.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "store/db.h"

namespace plumaro::collect {
namespace {

constexpr auto kStale = std::chrono::minutes(10);

}  // namespace

bool is_usable(const std::string& mode, const Flash& flash_sink) {
  const auto now = clock::now();
  const std::string limit = clock::format_local(now - kStale, "%Y-%m-%d %H:%M:%S");
  const std::string stamp = clock::format_local(now, "%Y-%m-%d %H:%M:%S");

  auto conn = store::db_conn();
  conn.exec("BEGIN IMMEDIATE");
  try {
    SQLite::Statement read(conn, "SELECT last_time FROM use_selenium WHERE process = 'daily'");
    if (!read.executeStep()) {
      conn.exec("COMMIT");
      return true;  // no lock row: every run may start, nothing is recorded
    }
    std::string last = read.getColumn(0).isNull() ? std::string() : read.getColumn(0).getString();
    read.reset();
    if (!last.empty() && last > limit) {
      conn.exec("COMMIT");
      if (mode != "auto") flash(flash_sink, "데이터 자동 수집중입니다. ");
      return false;
    }
    SQLite::Statement take(conn, "UPDATE use_selenium SET last_time = ? WHERE process = 'daily'");
    take.bind(1, stamp);
    take.exec();
    conn.exec("COMMIT");
    return true;
  } catch (...) {
    try {
      conn.exec("ROLLBACK");
    } catch (...) {
      // The error being rethrown is the one the caller needs; a transaction that can't be rolled
      // back here is rolled back by SQLite when the connection closes on the way out.
    }
    throw;
  }
}

bool end_process() {
  auto conn = store::db_conn();
  conn.exec("UPDATE use_selenium SET last_time = '' WHERE process = 'daily'");
  return true;
}

}  // namespace plumaro::collect
