// The scheduled collection.
#include "app/crawl.h"

#include <cstdio>
#include <stdexcept>

#include "app/routes.h"
#include "collect/automation_lock.h"
#include "common/log.h"
#include "importers/totals.h"
#include "reports/dashboard.h"
#include "store/backup.h"

namespace plumaro::app {
namespace {

// Frees the lock however the collection ends.
struct LockHeld {
  ~LockHeld() {
    try {
      (void)collect::end_process();
    } catch (const std::exception& e) {
      // The lock goes stale after ten minutes on its own.
      log_error(std::string("automation lock not freed: ") + e.what());
    }
  }
};

void collect_account(const Services& s, const ServiceAccount& a) {
  const auto password = call_or(std::optional<std::string>{}, s.decrypt, a.password);
  if (!password) {
    std::fprintf(stderr, "plumaro crawl: %s: the stored password could not be read; skipped\n",
                 a.account.c_str());
    return;
  }
  const collect::ProgressSink print = [](const collect::RunStep& step) {
    std::printf("> %s\n", collect::describe(step).c_str());
    std::fflush(stdout);
  };
  // No page watches a scheduled run: its messages are dropped. Errors reach the caller.
  auto run = [&] { return s.daily_crawl(a.account, *password, "daily_data", {}, print); };
  collect::CrawlResult r = run();
  if (r == collect::CrawlResult::complete) {
    std::printf("%s: already collected today\n", a.account.c_str());
    return;
  }
  if (r != collect::CrawlResult::collected) r = run();
  if (r == collect::CrawlResult::collected) {
    if (Status t = importers::totalUpdate(a.account); !t)
      log_error("daily totals of " + a.account + " not recomputed: " + t.failure().text());
    std::printf("%s: collected\n", a.account.c_str());
  } else {
    std::printf("%s: some items are still missing\n", a.account.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

std::optional<platform::SummaryFigures> yesterday_figures() {
  auto summary = reports::dashboard_summary("all", "autotask");
  if (!summary) throw std::runtime_error("dashboard summary: " + summary.error());
  // No figure this year: nothing was sold yesterday either.
  if (!summary->is_object()) return std::nullopt;
  auto number = [&](const char* key) { return summary->value(key, 0.0); };
  if (number("yesterday_orderamount") == 0) return std::nullopt;
  return platform::SummaryFigures{reports::display_text(number("yesterday_orderamount")),
                                  reports::display_text(number("yesterday_margin")),
                                  reports::display_text(number("yesterday_roas"))};
}

AutoTaskResult auto_task_action(const Services& s) {
  AutoTaskResult out;
  try {
    if (!collect::is_usable("auto")) {
      std::fprintf(stderr,
                   "plumaro crawl: another collection run holds the automation lock; nothing "
                   "collected\n");
      return out;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plumaro crawl: the automation lock cannot be read (%s)\n", e.what());
    return out;
  }
  LockHeld lock;
  // The morning's copy of the stores comes before the run writes to them.
  if (auto b = store::daily_backup(settings()); !b)
    std::fprintf(stderr, "plumaro crawl: no backup was taken: %s\n", b.error().c_str());
  using Accounts = std::optional<std::vector<ServiceAccount>>;
  const Accounts accounts = call_or(Accounts{}, s.rest_api_coupang_accounts);
  if (!accounts || accounts->empty()) {
    std::fprintf(stderr, accounts ? "plumaro crawl: no seller account is registered\n"
                                  : "plumaro crawl: the seller accounts cannot be fetched\n");
    return out;
  }
  if (!s.daily_crawl) return out;
  out.ran = true;
  try {
    for (const auto& a : *accounts) collect_account(s, a);
    out.summary = yesterday_figures();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plumaro crawl: the collection stopped: %s\n", e.what());
    out.summary.reset();
  }
  return out;
}

}  // namespace plumaro::app
