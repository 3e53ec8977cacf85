// The automation lock: the 10-minute stale rule at its edge, the silent "auto" mode, a missing
// lock row, freeing, and two processes racing for it.
#include "collect/automation_lock.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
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

TEST(AutomationLock, StaleRuleModesAndFreeing) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  clock::ScopedPin pin("2026-03-10 09:00:00");
  std::vector<std::string> flashes;
  Flash sink = [&](const std::string& m, const std::string& cat) {
    flashes.push_back(m + "|" + cat);
  };

  struct Case {
    const char* held_since;  // nullptr: NULL in the column
    const char* mode;
    bool usable;
    bool message;
  };
  const Case cases[] = {
      {"", "", true, false},                     // free
      {nullptr, "", true, false},                // free (no value at all)
      {"2026-03-10 08:50:01", "", false, true},  // 9 min 59 s ago: held
      {"2026-03-10 08:50:00", "", true, false},  // exactly 10 min: the limit itself is not later
      {"2026-03-10 08:59:59", "auto", false, false},  // held, scheduled run: no message
      {"2026-03-10 09:30:00", "", false, true},       // a stamp from the future still holds
      {"2026-03-09 23:59:59", "auto", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.held_since ? c.held_since : "NULL") + " mode " + c.mode);
    set_stamp(db, c.held_since);
    flashes.clear();
    EXPECT_EQ(is_usable(c.mode, sink), c.usable);
    EXPECT_EQ(flashes, c.message ? std::vector<std::string>{"데이터 자동 수집중입니다. |"}
                                 : std::vector<std::string>{});
    // Taking the lock stamps now; a refusal leaves the stamp alone.
    std::string expected = c.usable ? "2026-03-10 09:00:00" : c.held_since;
    EXPECT_EQ(stamp(db), expected);
  }

  // A fresh stamp keeps a second caller out until end_process frees it.
  set_stamp(db, "");
  EXPECT_TRUE(is_usable("", sink));
  EXPECT_FALSE(is_usable("", sink));
  EXPECT_TRUE(end_process());
  EXPECT_EQ(stamp(db), "");
  EXPECT_TRUE(is_usable("auto", sink));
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
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      (void)!read(go[0], &c, 1);  // everyone starts when the pipe closes
      int code = 2;
      try {
        code = is_usable("auto", {}) ? 0 : 1;
      } catch (...) {
      }
      _exit(code);
    }
    children.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  int winners = 0, losers = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) ++winners;
    if (WEXITSTATUS(status) == 1) ++losers;
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(losers, kProcesses - 1);
}

}  // namespace
}  // namespace plumaro::collect
