#include "platform/task_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/clock.h"
#include "common/testing/testing.h"

namespace plumaro::platform {
namespace {
namespace fs = std::filesystem;
using plumaro::testing::read_file;
using plumaro::testing::TempDir;
using plumaro::testing::wait_for;
using plumaro::testing::write_file;

// A catch-up start that only records the command it was given.
CommandStarter recorder(std::vector<std::string>& started) {
  return [&started](const std::string& command) {
    started.push_back(command);
    return true;
  };
}

DailyTask daily() {
  DailyTask t;
  t.name = "Plumaro_daily";
  t.description = "Plumaro";
  t.program = "/opt/my apps/plumaro";
  t.arguments = {"crawl"};
  t.working_directory = "/opt/my apps";
  return t;
}

// A stand-in for crontab(1) keeping the table in a file, so the real user's crontab is untouched.
std::string fake_crontab(const TempDir& dir) {
  std::string script = (dir / "crontab").string();
  std::string table = (dir / "table").string();
  write_file(script, "#!/bin/sh\nif [ \"$1\" = -l ]; then\n  [ -f '" + table +
                         "' ] || { echo 'no crontab for user' >&2; exit 1; }\n  cat '" + table +
                         "'\nelse\n  cat > '" + table + "'\nfi\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(CrontabScheduler, RegistersOnceKeepsOtherLinesAndRemovesByName) {
  TempDir dir;
  std::vector<std::string> started;
  auto cron = crontab_scheduler(fake_crontab(dir), dir / "state", recorder(started));
  write_file(dir / "table", "MAILTO=\"\"\n30 2 * * * /usr/bin/backup\n");
  ASSERT_TRUE(cron->register_daily(daily()));
  ASSERT_TRUE(cron->register_daily(daily()));  // refreshing does not duplicate
  DailyTask old = daily();
  old.name = "Old_task";
  ASSERT_TRUE(cron->register_daily(old));
  ASSERT_TRUE(fs::exists(dir / "state" / "Old_task.stamp"));
  ASSERT_TRUE(cron->remove("Old_task"));
  EXPECT_FALSE(fs::exists(dir / "state" / "Old_task.stamp"));
  ASSERT_TRUE(cron->remove("Plumaro_ranking"));  // absent: nothing to do
  const std::string run = "cd '/opt/my apps' && PLUMARO_TASK_STAMP='" +
                          (dir / "state" / "Plumaro_daily.stamp").string() +
                          "' '/opt/my apps/plumaro' 'crawl' # plumaro-task:Plumaro_daily\n";
  EXPECT_EQ(read_file(dir / "table"),
            "MAILTO=\"\"\n30 2 * * * /usr/bin/backup\n0 8 * * * " + run + "@reboot " + run);
  EXPECT_TRUE(started.empty()) << "a new task waits for its first daily time";
}

TEST(CrontabScheduler, StartsFromAnEmptyTableAndFailsWithoutTheProgram) {
  TempDir dir;
  std::vector<std::string> started;
  auto cron = crontab_scheduler(fake_crontab(dir), dir / "state", recorder(started));
  ASSERT_TRUE(cron->register_daily(daily()));
  EXPECT_NE(read_file(dir / "table").find("0 8 * * *"), std::string::npos);
  EXPECT_FALSE(crontab_scheduler((dir / "missing").string(), dir / "state", recorder(started))
                   ->register_daily(daily()));
}

// Whether a daily start is due: the latest start time at or before now passed since the last
// start. Several missed days make one start.
TEST(StartDue, OnlyWhenAStartTimePassedSinceTheLastStart) {
  struct Case {
    std::optional<std::string> last;
    const char* now;
    int hour, minute;
    bool due;
  } cases[] = {
      {std::nullopt, "2026-03-10 07:00:00", 8, 0, true},
      {"2026-03-09 08:00:00", "2026-03-10 07:59:59", 8, 0, false},
      {"2026-03-09 08:00:00", "2026-03-10 08:00:00", 8, 0, true},
      {"2026-03-10 08:00:00", "2026-03-10 23:59:59", 8, 0, false},
      {"2026-03-10 07:59:59", "2026-03-10 08:00:00", 8, 0, true},
      {"2026-03-07 08:00:01", "2026-03-10 06:00:00", 8, 0, true},
      {"2026-02-28 09:00:00", "2026-03-01 08:29:59", 8, 30, false},
      {"2026-02-28 09:00:00", "2026-03-01 08:30:00", 8, 30, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(start_due(c.last, c.hour, c.minute, c.now), c.due)
        << c.last.value_or("never") << " -> " << c.now;
  EXPECT_EQ(latest_start_time(8, 0, "2026-03-01 07:00:00"), "2026-02-28 08:00:00");
}

// The crontab fallback on a fake clock, against the systemd timer's Persistent=true: the machine
// is off at 08:00, and the next start of Plumaro (which registers the task) or of the machine
// (the @reboot line) runs the missed collection once. The catch-up start goes through the shell
// with the crontab line's command, whose program then claims the start.
TEST(CrontabScheduler, AMissedDailyStartRunsOnceAtTheNextStartLikeAPersistentTimer) {
  TempDir dir;
  DailyTask task = daily();
  const fs::path folder = dir / "it's 100%";
  fs::create_directories(folder);
  task.program = folder / "plumaro";
  task.working_directory = folder;
  // The program records where and how it was started.
  write_file(task.program, "#!/bin/sh\necho \"$(pwd) $PLUMARO_TASK_STAMP $*\" >> started\n");
  ::chmod(task.program.c_str(), 0755);
  auto cron = crontab_scheduler(fake_crontab(dir), dir / "state");
  const fs::path stamp = dir / "state" / "Plumaro_daily.stamp";
  auto register_at = [&](const char* now) {
    clock::ScopedPin pin(now);
    ASSERT_TRUE(cron->register_daily(task)) << now;
  };
  const fs::path started = folder / "started";

  register_at("2026-03-10 10:00:00");  // installed after the day's 08:00
  register_at("2026-03-11 07:30:00");  // opened again before the next one
  EXPECT_FALSE(claim_start(stamp, "2026-03-11 07:45:00")) << "nothing was missed yet";

  // Off over 03-11 08:00; Plumaro opened at 09:15 starts the crawl at once.
  register_at("2026-03-11 09:15:00");
  const std::string line = folder.string() + " " + stamp.string() + " crawl\n";
  ASSERT_TRUE(wait_for([&] { return read_file(started) == line; })) << read_file(started);
  EXPECT_TRUE(claim_start(stamp, "2026-03-11 09:15:01")) << "the started program runs";
  EXPECT_FALSE(claim_start(stamp, "2026-03-11 09:15:02")) << "only once";
  register_at("2026-03-11 18:00:00");  // opened again the same day: nothing more

  // 03-12: the daily line at 08:00 runs, as the program's claim through its environment says.
  {
    clock::ScopedPin pin("2026-03-12 08:00:00");
    ::setenv(kTaskStampVariable, stamp.c_str(), 1);
    EXPECT_TRUE(claim_scheduled_start());
    EXPECT_FALSE(claim_scheduled_start());
    ::unsetenv(kTaskStampVariable);
    EXPECT_TRUE(claim_scheduled_start()) << "started by hand";
  }
  // Off from 03-12 09:00 until 03-14 12:00: the machine's start runs one collection for the two
  // missed days.
  EXPECT_TRUE(claim_start(stamp, "2026-03-14 12:00:00"));
  EXPECT_FALSE(claim_start(stamp, "2026-03-14 12:00:30"));
  // Give the shell the time to write anything it would have started besides the one line.
  ::usleep(200 * 1000);
  EXPECT_EQ(read_file(started), line);
}

TEST(TaskTexts, QuoteWhatTheShellOrSystemdWouldInterpret) {
  DailyTask t = daily();
  t.program = "/x/it's 100%/plumaro";
  t.working_directory.clear();
  const std::string run =
      "PLUMARO_TASK_STAMP='/s/T.stamp' '/x/it'\\''s 100\\%/plumaro' 'crawl' "
      "# plumaro-task:Plumaro_daily\n";
  EXPECT_EQ(crontab_lines(t, "/s/T.stamp"), "0 8 * * * " + run + "@reboot " + run);
  EXPECT_EQ(crontab_command(t, "/s/T.stamp"),
            "PLUMARO_TASK_STAMP='/s/T.stamp' '/x/it'\\''s 100%/plumaro' 'crawl'");
  EXPECT_NE(systemd_service_text(t).find("ExecStart=\"/x/it's 100%%/plumaro\" \"crawl\"\n"),
            std::string::npos);
  const std::string timer = systemd_timer_text(t);
  EXPECT_NE(timer.find("OnCalendar=*-*-* 08:00:00\n"), std::string::npos);
  EXPECT_NE(timer.find("Persistent=true\n"), std::string::npos);
}

TEST(SystemdScheduler, WritesUnitsActivatesAndRemoves) {
  TempDir dir;
  std::string ctl = (dir / "systemctl").string();
  write_file(ctl, "#!/bin/sh\necho \"$@\" >> '" + (dir / "calls").string() + "'\n");
  ::chmod(ctl.c_str(), 0755);
  auto sd = systemd_scheduler(dir / "units", ctl);
  ASSERT_TRUE(sd->register_daily(daily()));
  EXPECT_TRUE(std::filesystem::exists(dir / "units" / "Plumaro_daily.timer"));
  EXPECT_TRUE(std::filesystem::exists(dir / "units" / "Plumaro_daily.service"));
  ASSERT_TRUE(sd->remove("Plumaro_daily"));
  EXPECT_FALSE(std::filesystem::exists(dir / "units" / "Plumaro_daily.timer"));
  EXPECT_EQ(read_file(dir / "calls"),
            "--user daemon-reload\n--user enable Plumaro_daily.timer\n--user restart "
            "Plumaro_daily.timer\n"
            "--user disable --now Plumaro_daily.timer\n--user daemon-reload\n");
  // A name that could escape the unit folder is refused.
  DailyTask evil = daily();
  evil.name = "../evil";
  EXPECT_FALSE(sd->register_daily(evil));
}

}  // namespace
}  // namespace plumaro::platform
