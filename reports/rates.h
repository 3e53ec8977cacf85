// The rate rules of the reports, written once. Every rate is (a / b) x 100 in double precision;
// what differs is the divisor's sign, the value when the divisor is 0, and a lower bound. Round or
// truncate the result with numfmt (round_half_even, truncate) as each figure says.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

namespace plumaro::reports {

enum class WhenZero {
  kZero,              // 0
  kHundredUnlessZero  // 0 when the dividend is 0 too, else 100 (contributions, shares)
};

struct RateRule {
  bool abs_divisor = false;  // divide by |b|
  WhenZero when_zero = WhenZero::kZero;
  std::optional<double> at_least;    // lower bound (margin rates never below -100)
  bool nonpositive_as_zero = false;  // a divisor of 0 or below counts as 0 (shares of a refund day)
};

// 100 x a / b under `rule`; never NaN or infinite.
[[nodiscard]] inline double rate(double a, double b, const RateRule& rule = {}) {
  if (b == 0 || (rule.nonpositive_as_zero && b < 0)) {
    if (rule.when_zero == WhenZero::kHundredUnlessZero && a != 0) return 100.0;
    return 0.0;
  }
  double r = a / (rule.abs_divisor ? std::fabs(b) : b) * 100.0;
  if (rule.at_least) r = std::max(r, *rule.at_least);
  return r;
}

// Common rules by name.
inline constexpr RateRule kShare{false, WhenZero::kHundredUnlessZero, std::nullopt};
inline constexpr RateRule kContribution{true, WhenZero::kHundredUnlessZero, std::nullopt};
inline constexpr RateRule kMarginRate{true, WhenZero::kZero, -100.0};
// Over the divisor's size, unbounded (margin rates of the period reports, ROAS over ad cost).
inline constexpr RateRule kOverAbs{true, WhenZero::kZero, std::nullopt};
// A share of a positive whole: a day whose amount is 0 or below (only refunds) gives 0 or 100.
inline constexpr RateRule kShareOfPositive{false, WhenZero::kHundredUnlessZero, std::nullopt, true};

// a / b, 0 when b is 0 (averages and unit figures).
[[nodiscard]] inline double per(double a, double b) { return b == 0 ? 0.0 : a / b; }

}  // namespace plumaro::reports
