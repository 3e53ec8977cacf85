// The report period that every report page works with: the user's choice (last N days, all data,
// a custom range, one day back or forward, a month, a year) turned into days before today, and
// the months and years that the period picker offers.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace plumaro::store {

// Session values `start_date`, `end_date` (days before today, as decimal text) and `type`
// (simple, total, modal, month, year).
struct PeriodChoice {
  std::string start_date;
  std::string end_date;
  std::string type;
  bool operator==(const PeriodChoice&) const = default;
  [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// Query arguments of a page request (name -> value); absent names are absent.
using QueryArgs = std::map<std::string, std::string>;

// {"month_range": [last 6 months YYYY-MM], "year_range": [last 3 years YYYY]} from the first day
// of the daily totals (or today - 7 when there are none) up to yesterday.
[[nodiscard]] nlohmann::ordered_json get_date_ranges();

// The first day a report may start on: the later of the product's creation time (or 2020-01-01
// without a product) and the first day of the daily totals. None when the product is unknown, has
// no creation time, or there are no totals.
[[nodiscard]] std::optional<std::string> prd_begin_date(const std::string& prdcode = "");

// The period for the query arguments `type`, `start_date`, `end_date`, `month`, `year`, given the
// session's previous values (empty text when it has none). Never fails: whatever cannot be worked
// out keeps the previous choice; no previous choice gives 7, 1, simple.
[[nodiscard]] PeriodChoice date_select_confirm(const QueryArgs& query,
                                               const std::string& prev_start,
                                               const std::string& prev_end,
                                               const std::string& prev_type,
                                               const std::string& prdcode = "");

}  // namespace plumaro::store
