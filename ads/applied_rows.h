// The applier's side of the store: the pending rows of an account's ad change queue, removing a
// row that took, marking one that did not (each kept in the change history in the same
// transaction), and the campaign values read back from the portal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace plumaro::ads {

struct QueuedChange {
  std::string account, campaigncode, groupcode, settype, applied, keyword, prev, toward;
};

// The account's rows whose wanted value differs from the value in effect, in queue order.
[[nodiscard]] Result<std::vector<QueuedChange>> pending_changes(const std::string& account);

// What the run knew of one attempt, for the change history.
struct Attempt {
  std::string run_id;
  // The value in effect as the portal showed it before the change, in the queue's form; none
  // when the portal was not read (a row refused before its page was opened, or a visit that broke
  // off before the read): the history then has the queue's `prev` only.
  std::optional<std::string> shown;
  // A keyword's bid as the portal showed it before (a search keyword only): what an undo of its
  // removal puts back.
  std::optional<int64_t> shown_bid;
  std::string reason;  // why it did not take; empty when it took
};

// Removes a row that took and keeps it in the change history, in one transaction: a process
// killed on the way leaves both or neither. A row whose wanted value the user changed while the
// run was on stays queued (the portal shows the old wish, not the new one); the history still
// keeps what the portal now holds.
[[nodiscard]] Status remove_taken(const QueuedChange& row, const Attempt& attempt);
// Marks a row the portal did not take ("fail", which the change list shows; it stays queued) and
// keeps the attempt with its reason in the history, in one transaction.
[[nodiscard]] Status mark_failed(const QueuedChange& row, const Attempt& attempt);

// The group whose detail answer carries the campaign's values: its largest group code in the
// store; none when the store holds no group of the campaign.
[[nodiscard]] Result<std::optional<std::string>> readback_group(const std::string& campaigncode);

// Stores the campaign's name and daily budget as the portal shows them after a save.
[[nodiscard]] Status store_campaign(const std::string& campaigncode,
                                    const std::optional<std::string>& name,
                                    const std::optional<int64_t>& budget);

}  // namespace plumaro::ads
