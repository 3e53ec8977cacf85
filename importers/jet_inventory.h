// The jet inventory page, read into six collections: refreshes thumbnails and prices of known jet
// options, registers items the catalogue does not know by matching them to an existing option of
// the seller (their root option), and stores per option an estimated fulfilment cost (jetcost)
// and return fee (returnfee).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace plumaro::importers {

struct JetInventory {
  // 1: (expected fulfilment cost per unit in won, option code).
  std::vector<std::pair<int64_t, std::string>> costs;
  // 2: option code -> sale price, won.
  std::map<std::string, int64_t> prices;
  // 3: (option code, item title "product part, option part"), in page order.
  std::vector<std::pair<std::string, std::string>> titles;
  // 4: option code -> thumbnail address as shown on the page.
  std::map<std::string, std::string> thumbs;
  // 5: option code -> storefront product ID (display code).
  std::map<std::string, std::string> dispcodes;
  // 6: option code -> registered product ID as shown on the page.
  std::map<std::string, std::string> prdcodes;
};

// Reads the JSON form of the six collections (see the README):
//   {"costs": [[4500, "opt"], ...], "prices": {"opt": 12900}, "titles": [["opt", "A, Red"]],
//    "thumbs": {"opt": "https://.../image/..."}, "dispcodes": {"opt": "123"}, "prdcodes": {"opt":
//    "77"}}
// Codes may be given as numbers or texts. A failure's detail says what is wrong.
[[nodiscard]] Result<JetInventory> jet_inventory_from_json(const nlohmann::json& j);

// Prefix of the option name of an item matched to a root option.
inline constexpr const char* kAutoCreated = "(자동생성)";
// Prefix of the names of an item that matched no option.
inline constexpr const char* kAutoCreatedUnmatched = "(자동생성, 매칭실패)";
// Text sent to the maker's service for every unmatched item.
inline constexpr const char* kUnmatchedReport = "중고상품 최후 등록절차 진입";

// Imports the collections for the account. Fails on any error outside the per-option estimates
// (an error there skips that option only); writes already committed stay. A known option takes
// the capture's price and thumbnail, none when the capture shows none.
//
// An unknown item whose title has no comma has no option part: only the whole-title lookups can
// match it, and otherwise it is registered as unmatched with the whole title as product part and
// as option part.
Status jetCostUpdate(const JetInventory& inventory, const std::string& account);

// Price-band charge added to the estimated return fee, by sale price.
[[nodiscard]] int64_t price_band_charge(int64_t price);

}  // namespace plumaro::importers
