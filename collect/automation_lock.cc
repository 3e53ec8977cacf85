// Automation lock: a flock(2) on a file beside db.db, plus the stamp in use_selenium.
// BEGIN IMMEDIATE takes SQLite's write lock before the file lock is tried, so two processes that
// race are serialised and the row always describes the holder of the file lock.
#include "collect/automation_lock.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "common/clock.h"
#include "store/db.h"

namespace plumaro::collect {
namespace {

// The descriptor of the lock file while this process holds the lock, else -1. flock belongs to
// the open file description, so a second open() in this same process conflicts with it as
// another process would: one run per process is enforced by the same call.
std::mutex g_mutex;
int g_fd = -1;

std::string lock_file_of(SQLite::Database& conn) { return conn.getFilename() + "-automation.lock"; }

// Opens the lock file and tries the lock without waiting. Returns the descriptor holding it, or
// -1 when someone else holds it.
int try_lock(const std::string& file) {
  // The file carries no data; 0600 like the store beside it.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "opening " + file);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return -1;
  throw std::system_error(err, std::generic_category(), "locking " + file);
}

void release() {
  std::lock_guard<std::mutex> hold(g_mutex);
  if (g_fd >= 0) {
    ::close(g_fd);  // closing the only descriptor drops the flock
    g_fd = -1;
  }
}

}  // namespace

bool is_usable(const std::string& mode, const Flash& flash_sink) {
  const std::string stamp = clock::format_local(clock::now(), "%Y-%m-%d %H:%M:%S");

  auto conn = store::db_conn();
  conn.exec("BEGIN IMMEDIATE");
  int fd = -1;
  try {
    SQLite::Statement read(conn, "SELECT 1 FROM use_selenium WHERE process = 'daily'");
    if (!read.executeStep()) {
      conn.exec("COMMIT");
      return true;  // no lock row: every run may start, nothing is recorded
    }
    read.reset();
    {
      std::lock_guard<std::mutex> hold(g_mutex);
      fd = g_fd >= 0 ? -1 : try_lock(lock_file_of(conn));
      if (fd < 0) {
        conn.exec("COMMIT");
        if (mode != "auto") flash(flash_sink, "데이터 자동 수집중입니다. ");
        return false;
      }
      g_fd = fd;
    }
    SQLite::Statement take(conn, "UPDATE use_selenium SET last_time = ? WHERE process = 'daily'");
    take.bind(1, stamp);
    take.exec();
    conn.exec("COMMIT");
    return true;
  } catch (...) {
    if (fd >= 0) release();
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
  {
    std::lock_guard<std::mutex> hold(g_mutex);
    if (g_fd < 0) return true;  // not ours: the stamp belongs to whoever holds the lock
  }
  // The file lock goes whatever happens to the row: a stamp without a held file lock frees itself.
  struct Release {
    ~Release() { release(); }
  } on_exit;
  auto conn = store::db_conn();
  conn.exec("UPDATE use_selenium SET last_time = '' WHERE process = 'daily'");
  return true;
}

}  // namespace plumaro::collect
