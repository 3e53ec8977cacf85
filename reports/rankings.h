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

// Largest amount (order + shipping); figures total_amount (F), orderq. 12 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_amount(const Period& period,
                                                         const std::string& account);
// Largest margin, 0 included; figures total_margin (F), margin_rate. 12 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_margin(const Period& period,
                                                         const std::string& account);
// Smallest (negative) margin; figures as rank_margin. 12 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_margin_reverse(const Period& period,
                                                                 const std::string& account);
// Best margin rate over rows with sales, ending at the first product without margin; figures
// margin_rate, total_margin (F). 12 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_margin_rate(const Period& period,
                                                              const std::string& account);
// Largest ad revenue of products with sales; figures amount (F), total_amount, adscost (F),
// roas (F), ads_rate. 10 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_adsorderamount(const Period& period,
                                                                 const std::string& account);
// Largest ad cost; figures amount, adscost (F), roas (F). 12 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_adscost(const Period& period,
                                                          const std::string& account);
// Best ROAS over rows with ad cost; figures roas (F), adsorderamount (F). 12 entries.
[[nodiscard]] Result<nlohmann::ordered_json> rank_roas(const Period& period,
                                                       const std::string& account);

[[nodiscard]] std::vector<Operation> ranking_operations();

}  // namespace plumaro::reports
