/*
 * Checks which texts count as whole numbers, and how the three readers answer the rest: with a
 * failure, an exception or a fallback.
 */
#include "common/parse.h"

#include <gtest/gtest.h>

namespace plumaro::parse {
namespace {

TEST(Whole, ReadsDecimalDigitsWithASignAndBlanksAround) {
  // Leading zeros do not mean octal, and both ends of the 64-bit range are still accepted.
  struct Case {
    const char* text;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {" 12\t", 12},
      {"\r\n30\n", 30},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
  };
  for (const auto& c : cases) {
    auto v = whole(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(*v, c.want) << c.text;
  }
}

// 9223372036854775808 is one above the largest value, and the full-width digits are multi-byte
// characters, not ASCII digits.
TEST(Whole, RefusesEverythingElse) {
  for (const char* text :
       {"", " ", "+", "-", "1.0", "1e3", "1,234", "12a", "a12", "1 2", "+-1", "--1", "++1", "4 2",
        "9223372036854775808", "99999999999999999999", "0x10", "１２"}) {
    auto v = whole(text);
    EXPECT_FALSE(v.ok()) << text;
  }
  EXPECT_EQ(whole("1,234").error(), "not a whole number: \"1,234\"");
  EXPECT_EQ(whole_or_throw(" 12 "), 12);
  EXPECT_THROW((void)whole_or_throw("1,234"), std::invalid_argument);
}

// No text in the table holds 7, so a result of 7 can only be the fallback.
TEST(Whole, OrTheFallbackOutsideTheRange) {
  struct Case {
    const char* text;
    int64_t low, high, want;
  } cases[] = {
      {"30", INT64_MIN, INT64_MAX, 30},
      {"-11", INT64_MIN, INT64_MAX, -11},
      {"abc", INT64_MIN, INT64_MAX, 7},
      {"", INT64_MIN, INT64_MAX, 7},
      {"0", 1, 1000, 7},  // below the range
      {"1", 1, 1000, 1},  // the bounds belong to it
      {"1000", 1, 1000, 1000},
      {"1001", 1, 1000, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(whole_or(c.text, 7, c.low, c.high), c.want) << c.text;
}

}  // namespace
}  // namespace plumaro::parse
