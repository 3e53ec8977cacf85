// The scheduled collection.
#include "app/crawl.h"

#include <cstdio>

#include "app/routes.h"
#include "collect/automation_lock.h"
#include "common/log.h"
#include "common/operation.h"
#include "importers/totals.h"
#include "reports/dashboard.h"
#include "store/backup.h"

namespace plumaro::app {
namespace {

// Frees the lock however the collection ends. Clearing the lock's stamp throws by contract on a
// store error; run_step logs it, and the lock goes stale after ten minutes on its own.
struct LockHeld {
  ~LockHeld() {
    (void)run_step("freeing the automation lock", [] {
      (void)collect::end_process();
      return ok();
    });
  }
};

// One account's collection; a failure (a run that broke) ends the whole collection.
Status collect_account(const Services& s, const ServiceAccount& a) {
  const auto password = call_service("reading a password token", s.decrypt, a.password);
  if (!password) {
    std::fprintf(stderr, "plumaro crawl: %s: the stored password could not be read; skipped\n",
                 a.account.c_str());
    log_error("scheduled collection of " + a.account + ": " + password.failure().text());
    return ok();
  }
  const collect::ProgressSink print = [](const collect::RunStep& step) {
    std::printf("> %s\n", collect::describe(step).c_str());
    std::fflush(stdout);
  };
  // No page watches a scheduled run: its messages are dropped.
  auto run = [&] {
    return call_service("the daily collection", s.daily_crawl, a.account, *password, "daily_data",
                        collect::Flash{}, print);
  };
  auto r = run();
  if (!r) return r.failure();
  if (*r == collect::CrawlResult::complete) {
    std::printf("%s: already collected today\n", a.account.c_str());
    return ok();
  }
  if (*r != collect::CrawlResult::collected) {
    r = run();
    if (!r) return r.failure();
  }
  if (*r == collect::CrawlResult::collected) {
    if (Status t = importers::totalUpdate(a.account); !t)
      log_error("daily totals of " + a.account + " not recomputed: " + t.failure().text());
    std::printf("%s: collected\n", a.account.c_str());
  } else {
    std::printf("%s: some items are still missing\n", a.account.c_str());
  }
  std::fflush(stdout);
  return ok();
}

}  // namespace

Result<std::optional<platform::SummaryFigures>> yesterday_figures() {
  auto summary = reports::dashboard_summary("all", "autotask");
  if (!summary) return fail("dashboard summary: " + summary.error(), summary.failure().details);
  // No figure this year: nothing was sold yesterday either.
  if (!summary->is_object()) return std::optional<platform::SummaryFigures>();
  auto number = [&](const char* key) { return summary->value(key, 0.0); };
  if (number("yesterday_orderamount") == 0) return std::optional<platform::SummaryFigures>();
  return std::optional<platform::SummaryFigures>(
      platform::SummaryFigures{reports::display_text(number("yesterday_orderamount")),
                               reports::display_text(number("yesterday_margin")),
                               reports::display_text(number("yesterday_roas"))});
}

AutoTaskResult auto_task_action(const Services& s) {
  AutoTaskResult out;
  // The lock's reads throw by contract on a store error or an unopenable lock file.
  const auto usable = run_step("taking the automation lock",
                               []() -> Result<bool> { return collect::is_usable("auto"); });
  if (!usable) {
    std::fprintf(stderr, "plumaro crawl: the automation lock cannot be read (%s)\n",
                 usable.failure().text().c_str());
    return out;
  }
  if (!*usable) {
    std::fprintf(stderr,
                 "plumaro crawl: another collection run holds the automation lock; nothing "
                 "collected\n");
    return out;
  }
  LockHeld lock;
  // The morning's copy of the stores comes before the run writes to them.
  if (auto b = store::daily_backup(settings()); !b)
    std::fprintf(stderr, "plumaro crawl: no backup was taken: %s\n", b.error().c_str());
  const auto accounts = call_service("the seller accounts", s.rest_api_coupang_accounts);
  if (!accounts || accounts->empty()) {
    std::fprintf(stderr, accounts ? "plumaro crawl: no seller account is registered\n"
                                  : "plumaro crawl: the seller accounts cannot be fetched\n");
    if (!accounts) log_error("scheduled collection: " + accounts.failure().text());
    return out;
  }
  if (!s.daily_crawl) return out;
  out.ran = true;
  for (const auto& a : *accounts) {
    if (Status done = collect_account(s, a); !done) {
      // The accounts not reached wait for the next start.
      std::fprintf(stderr, "plumaro crawl: the collection stopped: %s\n",
                   done.failure().text().c_str());
      return out;
    }
  }
  auto summary = yesterday_figures();
  if (!summary) {
    std::fprintf(stderr, "plumaro crawl: the collection stopped: %s\n",
                 summary.failure().text().c_str());
    return out;
  }
  out.summary = *summary;
  return out;
}

}  // namespace plumaro::app
