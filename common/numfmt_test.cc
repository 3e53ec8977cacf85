/*
 * Checks the rounding, truncation, display text and ratio functions on values where binary
 * storage, the sign or zero could change the result. The text cases compare whole strings, so
 * separators, sign and decimal point are all held fixed.
 */
#include "common/numfmt.h"

#include <gtest/gtest.h>

namespace plumaro::numfmt {
namespace {

TEST(RoundHalfEven, Table) {
  // 0.125 and 0.375 are exact in binary, so they are true halves and go to the even digit: 0.12
  // and 0.38.
  struct Case {
    double x;
    int decimals;
    double want;
  } cases[] = {
      {0.5, 0, 0.0},       {1.5, 0, 2.0},     {2.5, 0, 2.0},     {-2.5, 0, -2.0},
      {-0.5, 0, 0.0},      {2.675, 2, 2.67},  {0.125, 2, 0.12},  {0.375, 2, 0.38},
      {1234.5, 0, 1234.0}, {12.345, 1, 12.3}, {99.95, 1, 100.0}, {1e15 + 0.5, 0, 1e15},
      {7.0, 2, 7.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(round_half_even(c.x, c.decimals), c.want) << c.x << " at " << c.decimals;
  }
}

TEST(Truncate, TowardZero) {
  EXPECT_EQ(truncate(2.9), 2.0);
  EXPECT_EQ(truncate(-2.9), -2.0);
  EXPECT_EQ(truncate(-0.4), 0.0);
  EXPECT_DOUBLE_EQ(truncate(1.15, 1), 1.1);
  EXPECT_DOUBLE_EQ(truncate(-1.159, 2), -1.15);
  EXPECT_DOUBLE_EQ(truncate(3.0, 2), 3.0);
}

// The int64_t braces are needed: a plain int literal converts equally well to int64_t and double,
// so the call would be ambiguous. -100 shows that the sign is not counted as a digit, which would
// give "-,100".
TEST(DisplayText, WholeNumbers) {
  EXPECT_EQ(F(int64_t{0}), "0");
  EXPECT_EQ(F(int64_t{999}), "999");
  EXPECT_EQ(F(int64_t{1000}), "1,000");
  EXPECT_EQ(F(int64_t{1234567}), "1,234,567");
  EXPECT_EQ(F(int64_t{-1234}), "-1,234");
  EXPECT_EQ(F(int64_t{-100}), "-100");
}

TEST(DisplayText, Decimals) {
  EXPECT_EQ(F(12.5), "12.5");
  EXPECT_EQ(F(12.0), "12.0");
  EXPECT_EQ(F(1234.25), "1,234.25");
  EXPECT_EQ(F(-1234.25), "-1,234.25");
  EXPECT_EQ(F(0.1), "0.1");
  EXPECT_EQ(F(-0.0), "0.0");
  EXPECT_EQ(F(1000000.0), "1,000,000.0");
  EXPECT_EQ(shortest(0.30000000000000004), "0.30000000000000004");
}

TEST(Percent, ZeroDivisor) {
  EXPECT_EQ(percent(5, 0), 0.0);
  EXPECT_DOUBLE_EQ(percent(1, 4), 25.0);
}

}  // namespace
}  // namespace plumaro::numfmt
