// The automation lock: stamps left behind, the silent "auto" mode, a missing lock row, freeing, a
// holder killed with SIGKILL, a holder that outlives any stale period, and processes racing.
#include "collect/automation_lock.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "collect/testing/store.h"
#include "common/clock.h"
#include "common/testing/testing.h"

namespace plumaro::collect {
namespace {

std::optional<std::string> stamp(const std::filesystem::path& db) {
  SQLite::Database conn(db.string());
  SQLite::Statement q(conn, "SELECT last_time FROM use_selenium WHERE process = 'daily'");
  if (!q.executeStep()) return std::nullopt;
  return q.getColumn(0).isNull() ? std::string("<null>") : q.getColumn(0).getString();
}

void set_stamp(const std::filesystem::path& db, const char* value) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
  SQLite::Statement u(conn, "UPDATE use_selenium SET last_time = ? WHERE process = 'daily'");
  if (value)
    u.bind(1, value);
  else
    u.bind(1);
  u.exec();
}

TEST(AutomationLock, ModesStampsAndFreeing) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  clock::ScopedPin pin("2026-03-10 09:00:00");
  std::vector<std::string> flashes;
  Flash sink = [&](const std::string& m, const std::string& cat) {
    flashes.push_back(m + "|" + cat);
  };

  // Whatever stamp a holder that is gone left in the row, the lock is free: only a live holder
  // keeps a run out.
  const char* left_behind[] = {"", nullptr, "2026-03-10 08:59:59", "2026-03-10 09:30:00"};
  for (const char* held_since : left_behind) {
    SCOPED_TRACE(held_since ? held_since : "NULL");
    set_stamp(db, held_since);
    EXPECT_TRUE(is_usable("", sink));
    EXPECT_EQ(stamp(db), "2026-03-10 09:00:00");
    EXPECT_TRUE(end_process());
    EXPECT_EQ(stamp(db), "");
  }
  EXPECT_TRUE(flashes.empty());

  // Held by this process: a second caller is refused, with the message unless scheduled.
  EXPECT_TRUE(is_usable("", sink));
  EXPECT_FALSE(is_usable("", sink));
  EXPECT_FALSE(is_usable("auto", sink));
  EXPECT_EQ(flashes, std::vector<std::string>{"데이터 자동 수집중입니다. |"});
  EXPECT_EQ(stamp(db), "2026-03-10 09:00:00");
  EXPECT_TRUE(end_process());
  EXPECT_EQ(stamp(db), "");
  EXPECT_TRUE(is_usable("auto", sink));
  EXPECT_TRUE(end_process());
  EXPECT_TRUE(end_process());  // freeing a lock not held changes nothing
}

// A holder in a child process: it takes the lock, says so on a pipe, and waits to be killed.
pid_t start_holder() {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    char ok = 0;
    try {
      ok = is_usable("auto", {}) ? 1 : 0;
    } catch (...) {
    }
    (void)!write(ready[1], &ok, 1);
    if (!ok) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  if (read(ready[0], &ok, 1) != 1) ok = 0;
  close(ready[0]);
  return ok ? pid : -1;
}

TEST(AutomationLock, DiesWithItsHolderAndHoldsAsLongAsItLives) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  pid_t holder = -1;
  {
    clock::ScopedPin pin("2026-03-10 09:00:00");
    holder = start_holder();
    ASSERT_GT(holder, 0);
    EXPECT_FALSE(is_usable("auto", {}));
  }
  {
    // Far past any stale period, the living holder still keeps a second run out.
    clock::ScopedPin pin("2026-03-10 13:00:00");
    EXPECT_FALSE(is_usable("auto", {}));
    EXPECT_EQ(stamp(db), "2026-03-10 09:00:00");
  }
  {
    // Killed at once, and without freeing anything, the holder leaves the lock free a second
    // later.
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    clock::ScopedPin pin("2026-03-10 09:00:01");
    EXPECT_TRUE(is_usable("auto", {}));
    EXPECT_EQ(stamp(db), "2026-03-10 09:00:01");
    EXPECT_TRUE(end_process());
  }
}

TEST(AutomationLock, MissingRowLetsEveryRunStart) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("DELETE FROM use_selenium");
  EXPECT_TRUE(is_usable("", {}));
  EXPECT_TRUE(is_usable("", {}));
  EXPECT_FALSE(stamp(db).has_value());  // nothing recorded
  EXPECT_TRUE(end_process());
  EXPECT_FALSE(stamp(db).has_value());
}

TEST(AutomationLock, OneOfManyRacingProcessesWins) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  constexpr int kProcesses = 6;
  int go[2], results[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      close(done[1]);
      char c;
      (void)!read(go[0], &c, 1);  // everyone starts when the pipe closes
      char code = 2;
      try {
        code = is_usable("auto", {}) ? 0 : 1;
      } catch (...) {
      }
      (void)!write(results[1], &code, 1);
      // The winner holds the lock until every child has tried.
      (void)!read(done[0], &c, 1);
      _exit(0);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  close(results[1]);
  int winners = 0, losers = 0;
  for (int i = 0; i < kProcesses; ++i) {
    char code = 2;
    ASSERT_EQ(read(results[0], &code, 1), 1);
    if (code == 0) ++winners;
    if (code == 1) ++losers;
  }
  close(done[1]);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, kProcesses - 1);
}

}  // namespace
}  // namespace plumaro::collect
