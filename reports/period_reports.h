// The period report of a whole account (or of every account, `all`): the summary with averages
// and the settlement amount, the daily or monthly series, and each product's share of sales and
// margin.
//
// Periods are days before today (start, end; start >= end); a reversed period or an unknown
// period type is a failure with a message. Zero divisors give each figure's fallback, never NaN
// or infinity. The placeholder product "99999999" is never listed (its rows still count in the
// account's totals).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// The account's figures of the period: sums, rates, averages per day and the settlement amount
// (amount + compensation - ad cost - sales fee - jet cost - storage fee - return fee).
[[nodiscard]] Result<nlohmann::ordered_json> term_sales_summary(const std::string& account,
                                                                int64_t start, int64_t end = 1);

// The account's period series: `table_datas` (display texts per point) and the chart lists. The
// settlement amount of a point is amount - sales fee - jet cost - ad cost.
[[nodiscard]] Result<nlohmann::ordered_json> term_daily_sales(const std::string& account,
                                                              int64_t start = 7, int64_t end = 1,
                                                              const std::string& type = "simple");

// The period page's records from one read of the period's days: {"summary": as
// term_sales_summary, "daily_datas": as term_daily_sales, "model": as margin_model of the
// account}, each the same record as its own operation gives.
[[nodiscard]] Result<nlohmann::ordered_json> term_report(const std::string& account, int64_t start,
                                                         int64_t end,
                                                         const std::string& type = "simple");

// One record per product with sales or ad cost in the period, largest amount first.
[[nodiscard]] Result<nlohmann::ordered_json> term_prd_performance_table(const std::string& account,
                                                                        int64_t start = 7,
                                                                        int64_t end = 1);

[[nodiscard]] std::vector<Operation> period_report_operations();

}  // namespace plumaro::reports
