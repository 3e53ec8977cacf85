/*
 * Checks the clock's readings under a pin, day arithmetic across month, year and leap-day borders,
 * and the refusal of bad texts.
 */
#include "common/clock.h"

#include <gtest/gtest.h>

namespace plumaro::clock {
namespace {

TEST(Clock, PinnedMomentIsToday) {
  ScopedPin pin("2026-03-01 08:30:00");
  EXPECT_EQ(today(), "2026-03-01");
  EXPECT_EQ(now_text(), "2026-03-01 08:30:00");
  // 2026 is not a leap year, so the day before March 1 is February 28.
  EXPECT_EQ(days_before_today(1), "2026-02-28");
  EXPECT_EQ(days_before_today(-1), "2026-03-02");
}

TEST(Clock, DayArithmetic) {
  struct Case {
    const char* day;
    int delta;
    const char* want;
  } cases[] = {{"2024-02-28", 1, "2024-02-29"},
               {"2023-02-28", 1, "2023-03-01"},
               {"2026-01-01", -1, "2025-12-31"},
               {"2026-12-15", 30, "2027-01-14"}};
  for (const auto& c : cases) {
    EXPECT_EQ(add_days(c.day, c.delta), c.want);
    // The same row read backwards: the distance between the two days must be the delta, sign
    // included.
    EXPECT_EQ(days_between(c.day, c.want), c.delta);
  }
  EXPECT_THROW((void)add_days("2026-13-01", 1), std::invalid_argument);
  EXPECT_THROW((void)add_days("nonsense", 1), std::invalid_argument);
}

TEST(Clock, BadPinIsRejected) { EXPECT_THROW(pin(std::string("tomorrow")), std::invalid_argument); }

}  // namespace
}  // namespace plumaro::clock
