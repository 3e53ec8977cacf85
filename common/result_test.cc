/*
 * Checks both forms of Result, with a value and without, through two small operations that fail on
 * chosen input.
 */
#include "common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace plumaro {
namespace {

// Half of an even number: 8 gives 4, while 7 gives a failure with the detail "n = 7". The test is
// against 0 because -3 % 2 is -1 in C++, so negative odd numbers fail too.
Result<int> half(int n) {
  if (n % 2 != 0) return fail("not even", {"n = " + std::to_string(n)});
  return n / 2;
}

Status positive(int n) {
  if (n <= 0) return fail("not positive");
  return ok();
}

TEST(Result, CarriesTheValueOrTheFailure) {
  const auto good = half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_TRUE(static_cast<bool>(good));
  EXPECT_EQ(*good, 4);
  EXPECT_EQ(good.error(), "");

  const auto bad = half(7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not even");
  EXPECT_EQ(bad.failure().message, "not even");
  EXPECT_EQ(bad.failure().details, std::vector<std::string>{"n = 7"});
}

TEST(Result, FailureAsOneLine) {
  EXPECT_EQ(fail("not even", {"n = 7", "in half()"}).text(), "not even; n = 7; in half()");
  EXPECT_EQ(fail("not positive").text(), "not positive");
  // With an empty message the first detail gets no "; " in front of it.
  EXPECT_EQ(fail("", {"n = 7"}).text(), "n = 7");
}

TEST(Result, StatusHasNoValue) {
  // 1 is the smallest number accepted and 0, below, the largest refused, so the two cover the
  // boundary.
  EXPECT_TRUE(positive(1).ok());
  EXPECT_EQ(positive(1).error(), "");
  const auto bad = positive(0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not positive");
  EXPECT_TRUE(bad.failure().details.empty());
}

// A value that can only be moved must still come out whole.
TEST(Result, MovesTheValueOut) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  ASSERT_TRUE(r.ok());
  std::unique_ptr<int> taken = std::move(r).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 5);
}

// A failure passes unchanged from one operation's result into its caller's of another type.
TEST(Result, FailurePassesToAnotherValueType) {
  auto twice_half = [](int n) -> Result<std::string> {
    const auto h = half(n);
    // Failure converts implicitly into Result<std::string>, which carries message and details
    // across together.
    if (!h) return h.failure();
    return std::to_string(*h * 2);
  };
  EXPECT_EQ(*twice_half(6), "6");
  const auto bad = twice_half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not even");
  EXPECT_EQ(bad.failure().details, std::vector<std::string>{"n = 3"});
}

}  // namespace
}  // namespace plumaro
