// The change list: the pending rows of the ad change queue as the change-list page shows them,
// and dropping an entry from it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "ads/queue.h"
#include "common/result.h"

namespace plumaro::ads {

// Every pending row (wanted value differs from the value in effect), in table order: account,
// campaigncode, campaignname, groupcode, groupname, settype (its label), applied ("적용실패" for a
// row the applier could not make), keyword, prev, toward. Campaign rows show no group code and
// rows of a setting no keyword; an empty value is sent as 0.
[[nodiscard]] Result<nlohmann::ordered_json> table_changeset_list();

// Drops the entries of the kind named by its label (`settype`): a campaign kind by campaigncode,
// a group setting by groupcode, a keyword kind by groupcode and keyword. An unknown label fails.
[[nodiscard]] Status delete_change_list(const Form& form);

}  // namespace plumaro::ads
