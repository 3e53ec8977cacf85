#include "platform/task_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/testing/testing.h"

namespace plumaro::platform {
namespace {
using plumaro::testing::read_file;
using plumaro::testing::TempDir;
using plumaro::testing::write_file;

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
  auto cron = crontab_scheduler(fake_crontab(dir));
  write_file(dir / "table", "MAILTO=\"\"\n30 2 * * * /usr/bin/backup\n");
  ASSERT_TRUE(cron->register_daily(daily()));
  ASSERT_TRUE(cron->register_daily(daily()));  // refreshing does not duplicate
  DailyTask old = daily();
  old.name = "Old_task";
  ASSERT_TRUE(cron->register_daily(old));
  ASSERT_TRUE(cron->remove("Old_task"));
  ASSERT_TRUE(cron->remove("Plumaro_ranking"));  // absent: nothing to do
  EXPECT_EQ(read_file(dir / "table"),
            "MAILTO=\"\"\n30 2 * * * /usr/bin/backup\n"
            "0 8 * * * cd '/opt/my apps' && '/opt/my apps/plumaro' 'crawl' # "
            "plumaro-task:Plumaro_daily\n");
}

TEST(CrontabScheduler, StartsFromAnEmptyTableAndFailsWithoutTheProgram) {
  TempDir dir;
  auto cron = crontab_scheduler(fake_crontab(dir));
  ASSERT_TRUE(cron->register_daily(daily()));
  EXPECT_NE(read_file(dir / "table").find("0 8 * * *"), std::string::npos);
  EXPECT_FALSE(crontab_scheduler((dir / "missing").string())->register_daily(daily()));
}

TEST(TaskTexts, QuoteWhatTheShellOrSystemdWouldInterpret) {
  DailyTask t = daily();
  t.program = "/x/it's 100%/plumaro";
  t.working_directory.clear();
  EXPECT_EQ(crontab_line(t),
            "0 8 * * * '/x/it'\\''s 100\\%/plumaro' 'crawl' # plumaro-task:Plumaro_daily");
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
