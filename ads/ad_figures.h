// Pieces the ad summaries, the group report and the change queue share: the placement names as
// the ad report words them, the placeholder code, the account filter, the bid-type labels, the
// ad report's summed figures and the step from a computed figure to its truncated or rounded value.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "common/numfmt.h"
#include "reports/figures.h"
#include "reports/rates.h"

namespace plumaro::ads {

inline constexpr const char* kSearchPlacement = "검색 영역";
inline constexpr const char* kNonSearchPlacement = "비검색 영역";
// The placeholder code, the rounding steps and the text reader are the product reports' own.
using reports::kUnknownCode;
using reports::rounded;
using reports::text_of;
using reports::truncated;

// The account rule and filter are the reports' own.
using reports::account_filter;
using reports::bind_account;
using reports::every_account;

// A figure rounded half to even to a whole number.
[[nodiscard]] inline int64_t rounded_whole(double x) { return static_cast<int64_t>(rounded(x, 0)); }

// A whole-number column; NULL and an empty text read as 0.
[[nodiscard]] inline int64_t whole_of(const SQLite::Column& c) {
  if (c.isNull()) return 0;
  if (c.isText()) {
    const auto s = c.getString();
    return s.empty() ? 0 : static_cast<int64_t>(std::llround(std::atof(s.c_str())));
  }
  return c.getInt64();
}

// The ad report's own figures summed over some of its rows.
struct AdSums {
  double impressions = 0, clicks = 0, cost = 0, quantity = 0, revenue = 0;

  void add(const AdSums& o) {
    impressions += o.impressions;
    clicks += o.clicks;
    cost += o.cost;
    quantity += o.quantity;
    revenue += o.revenue;
  }
  // Click and conversion rates in percent, to two places wherever they are shown.
  [[nodiscard]] double ctr() const { return rounded(reports::rate(clicks, impressions), 2); }
  [[nodiscard]] double cvr() const { return rounded(reports::rate(quantity, clicks), 2); }
};

// The select list that sums them, in the order read_ad_sums reads them.
inline constexpr const char* kAdSumsSql =
    "SUM(impressioncnt), SUM(clickcnt), SUM(adscost), SUM(adsorderq), SUM(adsorderamount)";

// Reads kAdSumsSql's five columns from column `first` on; NULL reads as 0.
[[nodiscard]] inline AdSums read_ad_sums(const SQLite::Statement& q, int first) {
  auto at = [&](int i) { return static_cast<double>(whole_of(q.getColumn(first + i))); };
  return AdSums{at(0), at(1), at(2), at(3), at(4)};
}

// The label of a group's bid type in the overview's group table and the wasted-keyword list.
[[nodiscard]] inline std::string bidtype_label(const std::string& bidtype) {
  if (bidtype == "AUTO_BID") return "자동";
  if (bidtype == "TARGET_SPEND") return "매출스타트";
  return "수동";
}

}  // namespace plumaro::ads
