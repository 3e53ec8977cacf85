// The ad change applier: makes the queued changes of one seller account in the advertising portal
// and keeps in the queue only what the portal did not take.
//
// A row leaves the queue only when the portal, read back after saving, shows its wanted value.
// Every row is judged on its own: a row the portal refuses or a page that misbehaves fails that
// row (or that campaign's or group's rows) alone, and the run goes on with the others. Rows that
// did not take are marked "fail", which the change list shows, and stay for the next run.
//
// Keywords are matched the way the portal compares them (letter case and blanks do not count),
// so a keyword queued as "redshoes" is the portal's "Red Shoes".
#pragma once

#include <string>
#include <vector>

#include "collect/items.h"
#include "common/result.h"

namespace plumaro::ads {

struct AppliedRow {
  std::string campaigncode, groupcode, kind, keyword;
  bool took = false;
  std::string why;  // empty when it took
};

struct ApplyReport {
  std::vector<AppliedRow> rows;
};

// Signs in to the ads portal and makes every queued change of setup.account; removes what took,
// marks what failed. A failure only when nothing could be tried (sign-in, lock, store).
// Holds the automation lock for the run and leaves no browser behind on any path. The password is
// never logged or shown.
[[nodiscard]] Result<ApplyReport> apply_changes(const collect::RunSetup& setup);

}  // namespace plumaro::ads
