#include "common/money.h"

#include <cmath>
#include <stdexcept>

namespace plumaro::money {

namespace {
// `numerator` / `denominator` (denominator > 0) as a whole number, rounded as asked.
int64_t divide(int64_t numerator, int64_t denominator, Rounding rounding) {
  int64_t quotient = numerator / denominator;    // toward zero
  const int64_t rest = numerator % denominator;  // same sign as the numerator
  if (rounding == Rounding::kTowardZero || rest == 0) return quotient;
  const int64_t twice = 2 * (rest < 0 ? -rest : rest);
  const int64_t away = numerator < 0 ? -1 : 1;
  if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += away;
  return quotient;
}

// Amounts are held in ten-thousandths of a won; 10^13 won x 10^4 x 11 stays inside int64.
constexpr int64_t kScale = 10'000;
constexpr double kLargest = 1e13;

int64_t scaled(double amount) {
  if (!(std::fabs(amount) <= kLargest)) {
    throw std::invalid_argument("not an amount of won: " + std::to_string(amount));
  }
  return std::llround(amount * kScale);
}
}  // namespace

int64_t with_vat(int64_t won, Rounding rounding) {
  return divide(won * (100 + kVatPercent), 100, rounding);
}

int64_t with_vat(double amount, Rounding rounding) {
  return divide(scaled(amount) * (100 + kVatPercent), 100 * kScale, rounding);
}

double with_vat_unrounded(int64_t won) {
  return static_cast<double>(won * (100 + kVatPercent)) / 100.0;
}

double rate_with_vat(double percent) {
  // Millionths of a percent, times 1.1, back to millionths.
  constexpr int64_t kMillionths = 1'000'000;
  if (!(std::fabs(percent) <= 1e6)) {
    throw std::invalid_argument("not a fee rate: " + std::to_string(percent));
  }
  const int64_t m = std::llround(percent * kMillionths);
  return static_cast<double>(divide(m * (100 + kVatPercent), 100, Rounding::kHalfEven)) /
         kMillionths;
}

}  // namespace plumaro::money
