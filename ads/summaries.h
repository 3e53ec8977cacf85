// The ads overview of an account and period: the performance summary with its series, the ad
// group table, the per-product ad table, the group picker and the wasted keywords (search
// keywords that cost money and clicks but sold nothing), in full and in the dashboard's short form.
//
// `account` is a seller account, or `all` (or empty) for every account. Periods are days before
// today (start >= end >= 1) and a period kind; a reversed period fails with a message. Zero
// divisors give each figure's stated fallback, never NaN. The placeholder product and group
// "99999999" are never listed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"
#include "reports/period.h"

namespace plumaro::ads {

// `total_datas` (period totals and daily averages), `table_datas` (display texts per point of the
// period series) and `chart_datas` (the same figures as plain lists), from the daily totals.
[[nodiscard]] Result<nlohmann::ordered_json> ads_summary(const std::string& account,
                                                         const reports::Period& period);

// One record per ad group of the account, in table order, with its daily averages over the days
// between its first and last ad row of the period.
[[nodiscard]] Result<nlohmann::ordered_json> table_grouplist(const std::string& account,
                                                             const reports::Period& period);

// One record per product with ad cost in the period, by product code.
[[nodiscard]] Result<nlohmann::ordered_json> ads_prd_performance_table(
    const std::string& account, const reports::Period& period);

// The groups that are on, in campaigns that are on: `groupcode` and "[campaign]group" names.
[[nodiscard]] Result<nlohmann::ordered_json> return_grouplist(const std::string& account);

// What a wasted keyword must have cost to be listed.
struct WasteFilter {
  std::string groupcode = "all";  // one group, or `all`
  int64_t total_waste = 1000;     // minimum ad cost (won)
  int64_t clickcnt = 2;           // minimum clicks
};

// Wasted keywords of the search placement per (group, product, keyword), with what the page
// needs to exclude them or to bid on them in a manual group. Ordered by product code and group
// code descending, then ad cost descending.
[[nodiscard]] Result<nlohmann::ordered_json> attention_keyword(const std::string& account,
                                                               const WasteFilter& filter,
                                                               const reports::Period& period);

// The dashboard's ten costliest wasted keywords: `keyword`, `click`, `adscost` (display text).
[[nodiscard]] Result<nlohmann::ordered_json> dashboard_attention_keyword(
    const std::string& account, const WasteFilter& filter, const reports::Period& period);

[[nodiscard]] std::vector<Operation> summaries_operations();

}  // namespace plumaro::ads
