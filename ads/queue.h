// The ad change queue: every change the ads pages make (campaign and group settings, bids, search
// and negative keywords) is written as a row of changegroupset, which the applier later makes in
// the advertising portal. One pending row per (campaign, group, kind, keyword): a later edit of
// the same thing replaces only the wanted value (`toward`), keeping the value first seen (`prev`)
// and a failure mark; every row whose wanted value equals the value in effect is withdrawn.
//
// Each operation takes the submitted form (names as the pages send them), binds every value as a
// parameter and writes in one transaction. Answers:
// - a failure with a message when nothing was queued because the input can never take (an
//   unknown campaign or group, a value that is no whole number, a non-search bid below 100, a
//   campaign without any group, a keyword class already full) or because the store could not be
//   written; never a success when the write failed;
// - otherwise the operation's word: "true", or a refusal the page shows ("before", "before_black",
//   "before_search", "cnt_over", "no") or the outcome of a move ("cancel", "complete_all",
//   "complete_one"). Refusals leave the queue unchanged, except that "before" withdraws a pending
//   removal.
//
// Keywords are kept in their normal form (lower case, no white space), the form the store's
// keyword table holds, so "Red Shoes" and "redshoes" are one keyword.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"

namespace plumaro::ads {

using Form = std::map<std::string, std::string>;

// What one queue call did to the pending rows, counted by the queue in its own transaction: rows
// it added, rows whose wanted value it changed, rows it removed (a change back to the value in
// effect, a cancel, a withdrawn removal).
struct QueueTally {
  int added = 0;
  int replaced = 0;
  int withdrawn = 0;
};
// Every operation below takes an optional tally (nullptr: not counted) that it fills when it
// succeeds.

// Campaign properties: campaigncode with campaignname, onoff ("on"/"off") or budget.
[[nodiscard]] Status campaign_name(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status campaign_onoff(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status campaign_budget(const Form& form, QueueTally* tally = nullptr);
// Group properties: groupcode with groupname, onoff, roas or pricing.
[[nodiscard]] Status group_name(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status group_onoff(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status group_roas(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status smarttargeting_onoff(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status smarttargeting_pricing(const Form& form, QueueTally* tally = nullptr);
[[nodiscard]] Status nonkeyword_pricing(const Form& form, QueueTally* tally = nullptr);

// Bids of the group's search keywords: `groupcode` and one member per keyword holding its bid
// (other members are ignored). Fails when the group has no search keyword.
[[nodiscard]] Status many_groupreport_cpc_change(const nlohmann::json& body,
                                                 QueueTally* tally = nullptr);
// One bid: groupcode, keyword, cpc, and campaigncode when the keyword is a search keyword of the
// group ("true"; a failure when it is not). Without campaigncode the keyword is one queued for
// addition: "no" when it has no queued first bid, else "true".
[[nodiscard]] Result<std::string> groupreport_cpc_change(const Form& form,
                                                         QueueTally* tally = nullptr);
// Withdraws every queued bid of the group (groupcode), first bids of keywords being added too.
[[nodiscard]] Status cancel_cpc_change(const Form& form, QueueTally* tally = nullptr);
// A bid for a result keyword (form keyword, cpc) of `groupcode`; the keyword must be a search
// keyword of the group or be queued for addition.
[[nodiscard]] Status groupreport_resultkeyword_change_cpc(const std::string& groupcode,
                                                          const Form& form,
                                                          QueueTally* tally = nullptr);

// Adds (onoff "on") or removes ("off") a negative keyword: onoff, keyword, groupcode.
// "true", "cnt_over" or "before_search".
[[nodiscard]] Result<std::string> add_blacklist(const Form& form, QueueTally* tally = nullptr);
// Adds or removes a search keyword of `groupcode` (empty: the form's groupcode): onoff, keyword,
// cpc (the first bid, for an addition). "true", "before_black", "cnt_over" or "before".
[[nodiscard]] Result<std::string> add_search_list(const std::string& groupcode, const Form& form,
                                                  QueueTally* tally = nullptr);
// Moves a wasted keyword from an automatic group (black_groupcode) to a manual one (groupcode):
// a search keyword there with bid cpc, a negative keyword here. isChecked "false" (any value
// but "true") withdraws that. "cancel", "before", "cnt_over", "complete_all" or "complete_one".
[[nodiscard]] Result<std::string> add_search_list_to_another(const Form& form,
                                                             QueueTally* tally = nullptr);

// A queue operation by the name the pages post to, answering its word ("true" for the ones
// that answer nothing).
struct QueueOperation {
  using Run = std::function<Result<std::string>(const Form&, QueueTally*)>;
  std::string name;
  Run run;
};
[[nodiscard]] const std::vector<QueueOperation>& queue_operations();

// What became of a queued change, as the pages and `plumaroctl ads queue` say it.
enum class QueueOutcome { queued, replaced, withdrawn, unchanged, refused };
[[nodiscard]] const char* outcome_text(QueueOutcome outcome);

struct QueueAnswer {
  QueueOutcome outcome = QueueOutcome::unchanged;
  std::string word;  // the operation's word: "true", the refusal, the move's outcome
  QueueTally tally;
  std::string message;  // for the seller
};

// The seller's message of a refusal word ("cnt_over", "before", ...), or nullptr for a word that
// is no refusal.
[[nodiscard]] const char* refusal_message(const std::string& word);

// The answer of a call that answered `word` and did `tally`: refused for a refusal word (whatever
// else it did, such as withdrawing a pending removal, which the message adds), else queued when it
// added a row, replaced when it changed one, withdrawn when it only removed, unchanged otherwise.
[[nodiscard]] QueueAnswer answer_of(const std::string& word, const QueueTally& tally);

// Runs the queue operation of that name and answers what it did. A failure queued nothing.
[[nodiscard]] Result<QueueAnswer> queue(const std::string& name, const Form& form);

// The answer as JSON, the same for the pages and plumaroctl: {"answer", "word", "message"} with
// "added", "replaced" and "withdrawn" unless refused; a failure is {"answer": "fail", "word":
// "fail", "message": "변경하지 않았습니다: <why>"}.
[[nodiscard]] nlohmann::ordered_json answer_json(const Result<QueueAnswer>& answer);

}  // namespace plumaro::ads
