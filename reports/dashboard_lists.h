// The dashboard's top-five product lists and its charts, over the current month (the month of
// yesterday) and the current year (the year of yesterday). Every operation takes an account; `all`
// stands for every account.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// The thumbnail shown for a product that has none.
inline constexpr const char* kNoThumb = "/static/img/no_thumb.svg";

// Up to five entries {rank, prdcode, thumb, value}, ranks 1 to 5; the placeholder product is
// skipped without using up a rank.
// - sales: ordered by the sum of orderamount (shipping fees take no part in the order); value =
//   sales with shipping fees / 1,000, rounded, as text.
// - margin: ordered by margin, largest first; value = margin / 1,000, rounded, as text.
// - margin_reverse: the loss makers, smallest margin first; the walk ends at the first product
//   whose value is above -1.
// - roas: ordered by the product's ROAS, largest first; value = ROAS, rounded, as text without
//   separators.
[[nodiscard]] Result<nlohmann::ordered_json> month_sales(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> month_margin(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> month_margin_reverse(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> month_roas(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> year_sales(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> year_margin(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> year_margin_reverse(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> year_roas(const std::string& account);
// The eight lists above in one record keyed by their names (year_sales .. year_roas, then
// month_sales .. month_roas), each as its own operation answers it. The dashboard page shows all
// eight, and reads each span's product sums once for its four lists.
[[nodiscard]] Result<nlohmann::ordered_json> dashboard_top_lists(const std::string& account);

// {labels, <series>} for the charts, values as plain numbers, 0 where there are no rows. Daily:
// every day of the current month (also the days after yesterday), labelled "01".."31". Monthly:
// the twelve months of the current year, labelled "1월".."12월". The series is `orderamount`
// (sales with shipping fees), `margin` or `roas` (ROAS rounded, 0 without ad cost).
[[nodiscard]] Result<nlohmann::ordered_json> chart_dashboard_daily_sales(
    const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> chart_dashboard_daily_margin(
    const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> chart_dashboard_daily_roas(const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> chart_dashboard_monthly_sales(
    const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> chart_dashboard_monthly_margin(
    const std::string& account);
[[nodiscard]] Result<nlohmann::ordered_json> chart_dashboard_monthly_roas(
    const std::string& account);

// The lists and charts by name, each with the argument `account` (default `all`).
[[nodiscard]] std::vector<Operation> dashboard_list_operations();

}  // namespace plumaro::reports
