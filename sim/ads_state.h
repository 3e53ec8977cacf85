// What the advertising portal holds now: the generated campaigns and ad groups with every edit the
// portal saved since (kept in the world's values, so a reset forgets them), the group detail JSON
// the portal answers, and the checks a save must pass: the portal's own limits.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/world.h"

namespace plumaro::sim::ads_state {

// A group's settings and keywords as the portal stores them (keywords as they were typed).
struct GroupState {
  std::string name;
  std::optional<int64_t> roas_target;
  int64_t price = 0;                // non-search bid
  std::string target_keyword_type;  // "manual" or "automatic" (smart targeting on)
  int64_t smart_targeting_price = 0;
  struct Keyword {
    std::string keyword, type;  // type "manual" (search keyword) or "blacklist" (negative)
    int64_t pricing = 0;
  };
  std::vector<Keyword> keywords;
  int64_t saves = 0;  // how often the portal saved it (raises the version the listing shows)
};

struct CampaignState {
  std::string name;
  int64_t budget = 0;
};

inline constexpr int kKeywordLimit = 500;  // search keywords, and as many negative ones, a group
inline constexpr int64_t kMinNonSearchBid = 100;

using market::keyword_key;

// The world's value holding every search keyword bid the portal saved: [{group, keyword, day,
// bid}].
inline constexpr const char* kBidsKey = "ads.bids";

// Bids of search keywords saved so far (for the market's bid rule), in the order saved.
std::vector<market::BidChange> bid_changes(const nlohmann::json& saved);

CampaignState campaign(World& world, const market::Campaign& c);
GroupState group(World& world, const market::Group& g);

// The group detail answer: {"campaign": {id, name, calculatedBudget}, "adGroup": {...}}.
nlohmann::json group_detail(World& world, const market::Campaign& c, const market::Group& g);

// Checks and stores a save; the portal's message when it refuses (nothing changes then).
std::optional<std::string> save_campaign(World& world, const market::Campaign& c,
                                         const nlohmann::json& edit);
std::optional<std::string> save_group(World& world, const market::Group& g,
                                      const nlohmann::json& edit);

// Every campaign of the account with its groups as the portal holds them now, for tests:
// [{"campaigncode", "name", "budget", "groups": [group detail's adGroup]}].
nlohmann::json account_state(World& world, const std::string& login);

}  // namespace plumaro::sim::ads_state
