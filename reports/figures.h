// Small pieces the product, period and ad reports share: the amount as SQL, the account filter,
// and the step from a computed figure to its truncated whole number or rounded decimal.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "common/numfmt.h"
#include "common/result.h"
#include "store/lookups.h"

namespace plumaro::reports {

// Amount = order amount + shipping fees; a day without shipping fees still counts its orders.
inline constexpr const char* kAmountSql =
    "IFNULL(SUM(orderamount), 0) + IFNULL(SUM(shipamount), 0)";

// Series queries of `total` group by the stored day, not by the point key: the indexes on
// (account or prdcode, orderdate) then hand the rows over in group order without a sort (half the
// time over 90 days of 5,000 options), and the series builder adds up the days of a month point.
inline constexpr const char* kGroupByDay = " GROUP BY orderdate";

// The placeholder code of a product or ad group not yet known; never listed.
inline constexpr const char* kUnknownCode = "99999999";

// The one account rule of every report (product, period, dashboard and ads): the word "all", or
// no account given, stands for every account of the user; anything else is one seller account.
// (An empty account once filtered on '' in some reports and answered nothing, which no caller
// wants.)
[[nodiscard]] inline bool every_account(const std::string& account) {
  return account.empty() || account == "all";
}

// " AND <column> = ?" unless `account` means every account, or " = ?N" for a statement that
// numbers its parameters (`parameter` N > 0); bind with bind_account at that index.
[[nodiscard]] inline std::string account_filter(const std::string& account,
                                                const char* column = "account", int parameter = 0) {
  if (every_account(account)) return std::string();
  return std::string(" AND ") + column + " = ?" +
         (parameter > 0 ? std::to_string(parameter) : std::string());
}
// Binds the account at `index` when account_filter asked for it; returns the next free index.
inline int bind_account(SQLite::Statement& q, int index, const std::string& account) {
  if (every_account(account)) return index;
  q.bind(index, account);
  return index + 1;
}

// A figure truncated toward zero as a whole number (rates come from rate(), never NaN).
[[nodiscard]] inline int64_t truncated(double x) {
  return std::isfinite(x) ? static_cast<int64_t>(std::trunc(x)) : 0;
}
// A figure rounded half to even to `decimals` places.
[[nodiscard]] inline double rounded(double x, int decimals) {
  return std::isfinite(x) ? numfmt::round_half_even(x, decimals) : 0.0;
}

// The one "text or empty" reader of the reports: a text column, empty when NULL.
[[nodiscard]] inline std::string text_of(const SQLite::Column& c) {
  return c.isNull() ? std::string() : c.getString();
}

// The value a lookup holds for `key`, else `fallback` (no entry, or a stored NULL).
[[nodiscard]] inline std::string value_or(const store::TextByKey& map, const std::string& key,
                                          const std::string& fallback) {
  auto it = map.find(key);
  return it != map.end() && it->second ? *it->second : fallback;
}

// The product pages always name a product; a call without one is refused rather than answered
// with an empty report.
[[nodiscard]] inline Status need_product(const std::string& prdcode) {
  if (prdcode.empty()) return fail("no product chosen: give a product code (prdcode)");
  return ok();
}

}  // namespace plumaro::reports
