#include "app/startup_modes.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>

#include "app/routes.h"
#include "app/session.h"
#include "common/log.h"
#include "common/operation.h"
#include "common/places.h"
#include "keywords/explorer.h"
#include "store/db.h"

namespace plumaro::app {
namespace fs = std::filesystem;

void keyword_ranking_auto() {
  // The explorer is a convenience; start-up goes on without it. The ranking store's reads throw
  // by contract; run_step logs what went wrong.
  (void)run_step("starting the ranking explorer", [] {
    if (keywords::is_valid_keyword_to_search() < 1) return ok();
    if (keywords::keyword_to_rank().empty()) return ok();
    (void)keywords::start_explorer();
    return ok();
  });
}

namespace {
// Name of a task that earlier installations registered, kept in table scheduler_name.
std::string legacy_task_name(const InstallSettings& s) {
  auto db = store::open_database(s.db_path(), SQLite::OPEN_READONLY);
  if (!db.tableExists("scheduler_name")) return {};
  SQLite::Statement q(db, "SELECT scheduler_name FROM scheduler_name LIMIT 1");
  return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : std::string();
}
}  // namespace

Status create_daily_schedule(platform::TaskScheduler& scheduler, const InstallSettings& s) {
  platform::DailyTask task;
  task.name = "Plumaro_daily";
  task.description = "Plumaro";
  task.program = programs_folder(s) / "plumaro";
  task.arguments = {"crawl"};
  task.working_directory = s.install_folder;
  task.hour = 8;
  task.minute = 0;
  // The scheduled run must read the same installation settings as this one.
  if (!s.source.empty() && s.source != s.install_folder / "plumaro.toml" && fs::exists(s.source))
    task.environment.emplace_back("PLUMARO_CONFIG", s.source.string());
  // A store that cannot be read leaves the earlier task where it is (logged by run_step).
  auto old = run_step("reading the earlier daily task's name",
                      [&]() -> Result<std::string> { return legacy_task_name(s); });
  if (old && !old->empty()) (void)scheduler.remove(*old);
  (void)scheduler.remove("Plumaro_ranking");
  if (!scheduler.register_daily(task))
    return fail("the system's scheduler did not take the daily task " + task.name);
  return ok();
}

CrawlEnd run_crawl(const Services& services) {
  // A newer release is published, or the check cannot be made: collecting with this program
  // could write data the published release no longer understands. An older published release
  // leaves this one up to date (the update would refuse to go back to it).
  auto need = call_service("the version check", services.is_need_update);
  if (!need) {
    std::fprintf(stderr,
                 "plumaro crawl: the published version cannot be checked; nothing collected\n");
    log_error("version check: " + need.failure().text());
    return {};
  }
  if (*need) {
    std::fprintf(stderr, "plumaro crawl: another release is published; nothing collected\n");
    return {};
  }
  const AutoTaskResult done = call_or(AutoTaskResult{}, services.auto_task_action);
  if (services.keyword_ranking_auto) services.keyword_ranking_auto();
  if (!done.summary) return {};
  const auto choice =
      call_or(platform::SummaryChoice::not_shown, services.show_custom_notification, *done.summary);
  if (choice == platform::SummaryChoice::not_shown) {
    std::printf("대표님, 어제의 쿠팡 판매 리포트가 준비됐습니다.");
    for (const auto& line : platform::summary_lines(*done.summary))
      std::printf(" %s", line.c_str());
    std::printf("\n");
    std::fflush(stdout);
  }
  return {0, choice == platform::SummaryChoice::open_program};
}

std::string ensure_signing_key(InstallSettings& s) {
  if (s.session_signing_key.empty()) {
    s.session_signing_key = new_signing_key_hex();
    try {
      store_setting(s.source, "session", "signing_key", s.session_signing_key);
    } catch (const std::exception& e) {
      // Sessions then last for this run only; nothing else depends on the key.
      std::fprintf(stderr, "plumaro: cannot store the session key (%s)\n", e.what());
    }
  }
  return signing_key_bytes(s.session_signing_key);
}

}  // namespace plumaro::app
