// The collection items of one seller account and the run that collects them: sign in once, ask
// the portals for every pending item, then download, import and log each. An item counts as
// collected only when its import succeeded; what failed stays pending for the next run.
#pragma once

#include <string>
#include <vector>

#include "collect/browser.h"
#include "collect/flash.h"
#include "collect/progress.h"
#include "collect/routine.h"
#include "platform/code_entry.h"

namespace plumaro::collect {

enum class Outcome { collected, skipped, failed };

struct ItemReport {
  std::string item;
  Outcome outcome = Outcome::failed;
  std::string why;          // skipped: why; failed: "{step}: {reason}"
  double seconds = 0;       // time its request, download and import took
  double fixed_pauses = 0;  // the fixed pauses among them, in seconds as in an installation
};

// The part of a run that belongs to no item: starting the browser and signing in.
struct RunStart {
  double seconds = 0;
  double fixed_pauses = 0;
};

// Item names in the order a run asks for them: products, ad-report, price, orders, returns,
// jet-settlements, coupons, jet-cost, campaigns.
[[nodiscard]] const std::vector<std::string>& item_names();

// The items still due today for the account (the jet items only for an account with jet
// options), in the run's order. Throws SQLite::Exception on a store error.
[[nodiscard]] std::vector<std::string> pending_items(const std::string& account);

struct RunSetup {
  std::string account;
  std::string password;  // never logged, shown or captured
  Portals portals;
  double wait_scale = 1;
  BrowserOptions browser;
  platform::CodeEntryWindow* code_entry = nullptr;  // none: a code prompt fails the sign-in
  Flash flash;            // the sign-in's messages for the page; none: dropped
  ProgressSink progress;  // told before each step; none: nobody follows the run
};

// Collects `items` (names of item_names(), in any order; run in the run's order) for the account.
// Items logged today are skipped without opening a browser; the jet items are skipped for an
// account without jet options. Failures of one item never stop the others, except where an
// import needs another item of today (the ad report, order and returns imports wait for the
// coupons). Writes the collection log; throws only on a store error.
// `start`, when given, receives the time of the browser's start and the sign-in.
[[nodiscard]] std::vector<ItemReport> collect_items(const std::vector<std::string>& items,
                                                    const RunSetup& setup,
                                                    RunStart* start = nullptr);

}  // namespace plumaro::collect
