// The product ranking page's short lists for a period and an account (or "all"): best sellers,
// largest and smallest margin, best margin rate, largest ad revenue, largest ad cost, best ROAS.
// They are one family that differs only in sort key, direction, rows summed, rows skipped, length
// and figures; rankings.cc holds that as one table.
//
// Every record: rank (1, 2, ...), prdcode, thumb, prdname (empty texts when unknown), then the
// member's figures. The placeholder product "99999999" is never listed.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"
#include "reports/period.h"

namespace plumaro::reports {

// The members, by their operation names:
//   rank_amount          largest amount (order + shipping); total_amount (F), orderq; 12 entries
//   rank_margin          largest margin, 0 included; total_margin (F), margin_rate; 12
//   rank_margin_reverse  smallest (negative) margin; as rank_margin; 12
//   rank_margin_rate     best margin rate over rows with sales, ending at the first product
//                        without margin; margin_rate, total_margin (F); 12
//   rank_adsorderamount  largest ad revenue of products with sales; amount (F), total_amount,
//                        adscost (F), roas (F), ads_rate; 10
//   rank_adscost         largest ad cost; amount, adscost (F), roas (F); 12
//   rank_roas            best ROAS over rows with ad cost; roas (F), adsorderamount (F); 12
enum class Ranking {
  rank_amount,
  rank_margin,
  rank_margin_reverse,
  rank_margin_rate,
  rank_adsorderamount,
  rank_adscost,
  rank_roas,
};

// The member's list for the period and the account ("all" for every account).
[[nodiscard]] Result<nlohmann::ordered_json> product_ranking(Ranking member, const Period& period,
                                                             const std::string& account);

[[nodiscard]] std::vector<Operation> ranking_operations();

}  // namespace plumaro::reports
