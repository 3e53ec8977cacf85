// The applier's side of the store: the pending rows of an account's ad change queue, removing a
// row that took, marking one that did not, and the campaign values read back from the portal.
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

// Removes a row that took. A row whose wanted value the user changed while the run was on stays:
// the portal shows the old wish, not the new one.
[[nodiscard]] Status remove_taken(const QueuedChange& row);
// Marks a row the portal did not take ("fail", which the change list shows); it stays queued.
[[nodiscard]] Status mark_failed(const QueuedChange& row);

// The group whose detail answer carries the campaign's values: its largest group code in the
// store; none when the store holds no group of the campaign.
[[nodiscard]] Result<std::optional<std::string>> readback_group(const std::string& campaigncode);

// Stores the campaign's name and daily budget as the portal shows them after a save.
[[nodiscard]] Status store_campaign(const std::string& campaigncode,
                                    const std::optional<std::string>& name,
                                    const std::optional<int64_t>& budget);

}  // namespace plumaro::ads
