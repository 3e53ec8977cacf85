// The dashboard's figures: the summary of this year, this month, yesterday and the last seven
// days, and yesterday's sales per product. The top-five lists and the charts are in
// dashboard_lists.h.
//
// "This year" and "this month" are those of yesterday, so on the first of a month the dashboard
// shows the previous month and on January 1 the previous year. Every operation takes an account;
// `all` stands for every account. Products of the placeholder code "99999999" never appear in a
// list.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// The reference days of the dashboard, read from the clock at the call.
struct DashboardDays {
  std::string yesterday;    // today - 1
  std::string seven;        // today - 7, the first day of the seven-day window
  std::string year;         // YYYY of yesterday
  std::string month;        // YYYY-MM of yesterday
  std::string month_first;  // YYYY-MM-01
  std::string month_last;   // the month's last day
};
[[nodiscard]] DashboardDays dashboard_days();

// The summary record, or the JSON string "NoData" when the account has no row in the current
// year. `mission` "autotask" (the scheduled run's notification) gives the figures from
// year_orderamount to delta_roas as plain numbers; the empty mission gives them as display texts
// and adds is_yesterday, latest_date, the pm_ differences, year and month. Any other mission is a
// failure.
[[nodiscard]] Result<nlohmann::ordered_json> dashboard_summary(const std::string& account,
                                                               const std::string& mission = "");

// One record per product with rows dated yesterday, in ascending product code; products without
// a name, without a thumbnail, and the placeholder product are left out.
[[nodiscard]] Result<nlohmann::ordered_json> table_dashboard_prdreport(const std::string& account);

// dashboard_summary and table_dashboard_prdreport by name, then the lists and charts.
[[nodiscard]] std::vector<Operation> dashboard_operations();

// A whole number as a JSON integer, anything else as a JSON decimal; its display text: thousands
// separators, and decimals only when it has them. Shared by the dashboard's files.
[[nodiscard]] nlohmann::ordered_json plain_number(double value);
[[nodiscard]] std::string display_text(double value);

}  // namespace plumaro::reports
