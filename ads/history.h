// What each ad change did: the kept history of every change the applier made or tried (table
// adchangehistory, written by ads/applied_rows.cc in the transaction of its queue bookkeeping),
// the figures of what a change touched over the same number of days before and after it took
// effect, and the one step that queues a change's inverse.
//
// The effect of a change: the applied day itself is left out (part of it ran on the old value);
// "before" is the N days that end the day before, "after" the N days that start the day after.
// What the figures cover: the keyword for keyword changes (its bid, its adding or removal as a
// search or negative keyword), the group for group settings, the campaign for campaign settings.
// Ad orders and revenue are the report's 14-day attributed ones. What makes a comparison
// misleading is said beside it, never hidden: fewer than N days after so far, days after still
// inside the 14-day attribution window (their orders may still grow), another applied change to
// the same thing (or to its group or campaign) within the window, and days without impressions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ads/queue.h"
#include "common/operation.h"
#include "common/result.h"

namespace plumaro::ads {

// Ad orders are credited to a click up to this many days later.
inline constexpr int kAttributionDays = 14;
// Days before and after a change that its effect compares, unless asked otherwise.
inline constexpr int kEffectDays = 7;
inline constexpr int kMaxEffectDays = 90;

struct HistoryFilter {
  std::string account;    // "all" or empty: every account
  std::string groupcode;  // empty: every group
  std::string keyword;    // empty: every keyword (compared in normal form)
  std::string from, to;   // applied days YYYY-MM-DD, both included; empty: open
  std::string kind;       // a settype; empty: every kind
  int days = kEffectDays;
};

// The history as the pages and `plumaroctl ads history` show it, newest first:
//   {"days", "attribution_days", "today",
//    "changes": [{"id", "account", "campaigncode", "campaignname", "groupcode", "groupname",
//                 "settype", "label", "keyword", "before", "before_from" ("portal"/"queue"),
//                 "toward", "queuedat", "appliedat", "runid", "outcome" ("applied"/"failed"),
//                 "reason", "undo" (whether one step can undo it), "effect" (null for a failure):
//                 {"target" ("keyword"/"group"/"campaign"), "day", "before": FIGURES,
//                  "after": FIGURES, "roas" ("raised"/"lowered"/"even"/"open"),
//                  "marks": [{"mark", "text"}]}}],
//    "groups": [{"groupcode", "groupname", "raised", "lowered", "even", "open"}],
//    "total": {"applied", "failed", "raised", "lowered", "even", "open"}}
// FIGURES: {"from", "to", "days" (days counted so far), "impressioncnt", "clickcnt", "adscost",
// "adsorderq", "adsorderamount", "roas" (one decimal), "cpc" (whole won), "zero_days" (days
// without impressions)}. "open" is a change with fewer than N days after it so far. Fails on a
// bad filter (a day that is no date, a kind that does not exist, days outside 1 to 90).
// The one write of this read: figures whose days are all past the attribution window can no
// longer change, so they are kept in adchangeeffect the first time they are summed: a change's
// days before once they are (two weeks after it), with its days after once those are too (a
// store that cannot take them only means they are summed again next time); a reset of ad report
// days drops those whose days reach the deleted ones.
[[nodiscard]] Result<nlohmann::ordered_json> ad_change_history(const HistoryFilter& filter);

// Queues the inverse of applied change `id` through the queue (its usual answers and refusals):
// the value the portal showed before back, a keyword added removed, a keyword removed added
// again (with its former bid). Fails for a change that did not take, for one a later applied
// change to the same thing followed (undo that one first), and for kinds the applier never makes.
[[nodiscard]] Result<QueueAnswer> undo_change(int64_t id);

// ad_change_history by name, its arguments as the filter's fields: account, groupcode, keyword,
// from, to, kind, days.
[[nodiscard]] std::vector<Operation> history_operations();

}  // namespace plumaro::ads
