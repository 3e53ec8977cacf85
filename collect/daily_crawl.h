// One seller account's daily collection as the pages and the scheduled start call it: the
// missions `daily_data` (everything still due today, then the daily totals), `add_account` (sign-in
// and a first catalogue) and `login_check` (sign-in only). Callers run `daily_data` a second time
// when the first answer is `missing`.
#pragma once

#include <string>

#include "collect/items.h"

namespace plumaro::collect {

enum class CrawlResult {
  complete,         // nothing was due today; no browser was opened ("Complete")
  collected,        // nothing is due any more (true)
  missing,          // something is still due, or the sign-in failed (false)
  unknown_mission,  // no value
};

// Runs `mission` for the account of `setup` (its flash sink gets the run's messages, its progress
// sink each step). `daily_data` collects every due item, recomputes the account's daily totals
// whatever the items did (not after a failed sign-in), and answers `collected` when none of the
// items but the jet cost is still due. Throws only on a store error, which ends the run.
[[nodiscard]] CrawlResult daily_crawl(const RunSetup& setup, const std::string& mission);

}  // namespace plumaro::collect
