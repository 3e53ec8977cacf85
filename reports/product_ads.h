// The ad side of the product pages: the ad groups that advertise the product and their last
// week, the product's ad summary with its ad margin and break-even ROAS, the daily or monthly ad
// series and the per-option ad table.
//
// Periods are days before today (start, end; start >= end); a reversed period or an unknown
// period type is a failure with a message. Zero divisors give each figure's fallback, never NaN
// or infinity. The placeholder group "99999999" is never listed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// One record per ad group holding the product, with its ad cost, revenue and ROAS of the last
// 7 days (whatever period the page shows), by group code.
[[nodiscard]] Result<nlohmann::ordered_json> rel_ads_info(const std::string& prdcode);

// The product's ad figures of the period. `ads_margin` is what the ad orders left after the
// options' unit costs without ads and the ad cost; `roas_zero` the break-even ROAS. An option
// no longer in the catalogue has no unit cost and adds nothing to the basic margin.
[[nodiscard]] Result<nlohmann::ordered_json> prd_ads_summary(const std::string& prdcode,
                                                             int64_t start = 7, int64_t end = 1);

// The product's ad series: `table_datas` (display texts per point) and the chart lists.
[[nodiscard]] Result<nlohmann::ordered_json> daily_ads(const std::string& prdcode,
                                                       int64_t start = 7, int64_t end = 1,
                                                       const std::string& type = "simple");

// One record per option with ad cost in the period (auto-generated options left out), by option
// code.
[[nodiscard]] Result<nlohmann::ordered_json> option_ads_performance(const std::string& prdcode,
                                                                    int64_t start = 7,
                                                                    int64_t end = 1);

[[nodiscard]] std::vector<Operation> product_ads_operations();

}  // namespace plumaro::reports
