/*
 * Checks the VAT arithmetic against tables of exact decimal results. Whole won and fractional
 * amounts run through both rounding modes, so one input shows where the modes part: 125 gives
 * 137.5, which is 138 to the even neighbour and 137 with the fraction dropped. Amounts out of
 * range must throw. The unrounded product and the rate are compared for equality without a
 * tolerance.
 */
#include "common/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace plumaro::money {
namespace {

// Halfway cases decide the even neighbour or drop the fraction, for whole won and for amounts a
// workbook cell holds; binary 55 * 1.1 is 60.500000000000007 and must not reach 61.
TEST(WithVat, HalfwayAndTruncatedCases) {
  struct Case {
    int64_t won;
    int64_t half_even, toward_zero;
  } cases[] = {
      {0, 0, 0},          {5, 6, 5},    {15, 16, 16},    {45, 50, 49},
      {55, 60, 60},       {65, 72, 71}, {125, 138, 137}, {135, 148, 148},
      {100, 110, 110},    {-5, -6, -5}, {-45, -50, -49}, {-55, -60, -60},
      {-135, -148, -148}, {1, 1, 1},    {9, 10, 9},      {1234567, 1358024, 1358023},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_vat(c.won, Rounding::kHalfEven), c.half_even) << c.won;
    EXPECT_EQ(with_vat(c.won, Rounding::kTowardZero), c.toward_zero) << c.won;
    // The cast selects the overload for fractional amounts, which must agree with the whole-number
    // one on each row.
    const double amount = static_cast<double>(c.won);
    EXPECT_EQ(with_vat(amount, Rounding::kHalfEven), c.half_even) << c.won;
    EXPECT_EQ(with_vat(amount, Rounding::kTowardZero), c.toward_zero) << c.won;
  }
}

TEST(WithVat, AmountsWithAFraction) {
  struct Case {
    double amount;
    int64_t half_even, toward_zero;
  } cases[] = {
      {137.5, 151, 151},         // 151.25
      {22.5, 25, 24},            // 24.75
      {33.3, 37, 36},            // 36.63
      {0.4, 0, 0},               // 0.44
      {-22.5, -25, -24},         // -24.75
      {227.27272727, 250, 249},  // taken as 227.2727, so 249.99997
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_vat(c.amount, Rounding::kHalfEven), c.half_even) << c.amount;
    EXPECT_EQ(with_vat(c.amount, Rounding::kTowardZero), c.toward_zero) << c.amount;
  }
}

TEST(WithVat, RefusesWhatIsNoAmount) {
  // The limit holds for the size of the amount, so 1e14 is refused with either sign.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e14, -1e14}) {
    EXPECT_THROW((void)with_vat(bad, Rounding::kHalfEven), std::invalid_argument) << bad;
  }
}

TEST(WithVat, UnroundedIsTheExactTenth) {
  EXPECT_EQ(with_vat_unrounded(15), 16.5);
  EXPECT_EQ(with_vat_unrounded(55), 60.5);
  // In binary, -7 * 1.1 is -7.700000000000001, which this comparison would reject.
  EXPECT_EQ(with_vat_unrounded(-7), -7.7);
}

TEST(RateWithVat, SixDecimals) {
  EXPECT_EQ(rate_with_vat(10.8), 11.88);
  EXPECT_EQ(rate_with_vat(10.0), 11.0);
  // Ties the two default rates together: 10 % before VAT must stay 11 % with it.
  EXPECT_EQ(rate_with_vat(kUnlistedCategoryFeePercent), kDefaultSellFeePercent);
  EXPECT_EQ(rate_with_vat(7.5), 8.25);
  EXPECT_EQ(rate_with_vat(0.0), 0.0);
  EXPECT_EQ(rate_with_vat(1.234567), 1.358024);  // 1.3580237
}

}  // namespace
}  // namespace plumaro::money
