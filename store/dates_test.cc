/*
 * Pins down the date helpers at the edges where calendar code breaks: leap days, month ends,
 * malformed text and blanks outside ASCII. Only the first test fixes the clock; the others use
 * fixed dates or compare two results that count back from the same today.
 */
#include "store/dates.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "common/clock.h"

namespace plumaro::store {
namespace {

TEST(Dates, DaysBeforeToday) {
  // Half past midnight, local time, just after a leap day: a helper that took today from UTC would
  // still see 2024-02-29 in a zone an hour or more ahead.
  clock::ScopedPin pin("2024-03-01 00:30:00");
  EXPECT_EQ(cal_date(1), "2024-02-29");
  // The span from 2023-03-01 holds 2024-02-29, hence 366 and not 365; the blanks around the number
  // are accepted.
  EXPECT_EQ(cal_date(" 366 "), "2023-03-01");
  EXPECT_EQ(cal_date(0), "2024-03-01");
  EXPECT_THROW((void)cal_date("7.5"), std::invalid_argument);
  EXPECT_THROW((void)cal_date(""), std::invalid_argument);

  EXPECT_EQ(reverse_cal_date("2024-03-01"), 0);
  EXPECT_EQ(reverse_cal_date("2024-02-29"), 1);
  EXPECT_EQ(reverse_cal_date("2024-03-03"), -2);
  EXPECT_EQ(reverse_cal_date("2024-02-28 23:59:59"), 2);  // a moment counts as its day
  for (const char* bad : {"2024-02-30", "2024-13-01", "20240301", "yesterday", ""}) {
    EXPECT_THROW((void)reverse_cal_date(bad), std::invalid_argument) << bad;
  }
}

TEST(Dates, PortalDateTexts) {
  struct Case {
    const char* text;
    const char* day;  // nullptr: rejected
  };
  // The two blanks before the 1 of December separate words like one blank, so that text still has
  // six. The first rejected text has five, as its zone is missing; the Feb 30 one has the right
  // shape but names no real day.
  const Case cases[] = {
      {"Tue Mar 05 00:00:00 KST 2024", "2024-03-05"},
      {"Sat Feb 29 13:10:00 KST 2020", "2020-02-29"},
      {"Mon Dec  1 00:00:00 KST 2025", "2025-12-01"},
      {"Tue Mar 05 00:00:00 2024", nullptr},
      {"Tue Mrz 05 00:00:00 KST 2024", nullptr},
      {"Fri Feb 30 00:00:00 KST 2024", nullptr},
      {"2024-03-05", nullptr},
  };
  for (const auto& c : cases) {
    if (c.day) {
      EXPECT_EQ(str_to_date(c.text), c.day) << c.text;
    } else {
      EXPECT_THROW((void)str_to_date(c.text), std::invalid_argument) << c.text;
    }
  }
}

TEST(Dates, MillisecondsOfADayAreLocal) {
  const int64_t start = return_millisecond_start("2024-03-05");
  const int64_t end = return_millisecond_end("2024-03-05");
  EXPECT_EQ(end - start, 24 * 3600 * 1000 - 1);
  // One millisecond after the end of a day is the start of the next, so neighbouring ranges
  // neither overlap nor leave a gap.
  EXPECT_EQ(return_millisecond_start("2024-03-06"), end + 1);
  EXPECT_EQ(start, std::chrono::duration_cast<std::chrono::milliseconds>(
                       clock::parse_local("2024-03-05 00:00:00").time_since_epoch())
                       .count());
}

TEST(Dates, LastDayOfMonth) {
  struct Case {
    const char* day;
    const char* format;
    bool last;
  };
  // February 28 is the last day in 2023 but not in the leap year 2024.
  const Case cases[] = {
      {"2024-02-29", "%Y-%m-%d", true},  {"2023-02-28", "%Y-%m-%d", true},
      {"2024-02-28", "%Y-%m-%d", false}, {"2024-12-31", "%Y-%m-%d", true},
      {"2024-04-30", "%Y-%m-%d", true},  {"2024-04-15", "%Y-%m-%d", false},
      {"2024.01.31", "%Y.%m.%d", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_last_day(c.day, c.format), c.last) << c.day;
  EXPECT_THROW((void)is_last_day("31/01/2024"), std::invalid_argument);
}

TEST(Dates, KeywordNormalForm) {
  EXPECT_EQ(transform_string(" Red  Tent\t2인용\n"), "redtent2인용");
  // In UTF-8 these two blanks take two and three bytes, so a test of single bytes with isspace()
  // would not recognise them.
  EXPECT_EQ(transform_string("캠핑\u00a0의자\u3000ABC"), "캠핑의자abc");
  EXPECT_EQ(transform_string(""), "");
}

// Day counts from query strings and the session: the whole-number rule, then a bound that keeps
// them inside the calendar.
TEST(Dates, DayCountsAsText) {
  EXPECT_EQ(cal_date(" 1 "), cal_date(int64_t{1}));
  EXPECT_EQ(cal_date("-3"), cal_date(int64_t{-3}));
  // The twenty-digit number does not fit in int64_t; 1000001 does, but lies one beyond
  // kMostDaysBack.
  for (const char* bad : {"4 2", "1e3", "1.0", "", "99999999999999999999", "1000001"}) {
    EXPECT_THROW((void)cal_date(std::string(bad)), std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace plumaro::store
