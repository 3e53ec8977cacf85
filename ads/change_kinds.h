// The vocabulary of the ad change queue (table changegroupset): the kinds of change, their level
// and their label in the change list, and the fixed texts that fill the key of rows that are not
// about a group or a keyword. The queue operations, the change list and the applier share it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumaro::ads {

// `groupcode` of a campaign's row and `keyword` of a row that is not about a keyword.
inline constexpr const char* kCampaignChange = "campaign_change";
inline constexpr const char* kNotKeyword = "notkeyword";

// A group holds at most this many search keywords, and as many negative keywords.
inline constexpr int kKeywordLimit = 500;
// The portal refuses a non-search bid below this.
inline constexpr int kMinNonSearchBid = 100;

enum class ChangeLevel { kCampaign, kGroup, kKeyword };

struct ChangeKind {
  std::string_view settype;
  ChangeLevel level;
  std::string_view label;
};

// Every kind, in the order of the change list's legend.
[[nodiscard]] const std::vector<ChangeKind>& change_kinds();
// The kind of a settype or of a change-list label; none when unknown.
[[nodiscard]] std::optional<ChangeKind> kind_of_settype(std::string_view settype);
[[nodiscard]] std::optional<ChangeKind> kind_of_label(std::string_view label);

}  // namespace plumaro::ads
