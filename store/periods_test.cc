/*
 * Runs the period functions against a small store under a pinned clock, so that each expected day
 * count is a fixed number. The fixture seeds two daily totals and two products for each test anew,
 * and a test may then change those rows without affecting the next. Selection is checked by one
 * table of query, previous choice and expected choice; the first allowed day, the picker's months
 * and years, and the store without totals have tests of their own.
 */
#include "store/periods.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::store {
namespace {

using testing::TestStore;

// Today is 2025-06-20; the first daily total is 2025-01-10 (161 days back); product P was created
// 2025-03-01 (111 days back), product Q has no creation time.
class Periods : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.exec(R"sql(
      INSERT INTO total (account, orderdate, optcode) VALUES ('a', '2025-01-10', '1'), ('a', '2025-05-01', '1');
      INSERT INTO prdlist (account, prdcode, createat) VALUES ('a', 'P', '2025-03-01'), ('a', 'Q', NULL);
    )sql");
  }
  // Declared before the store, so the clock is already pinned while the store is built and stays
  // so until the store is gone.
  clock::ScopedPin pin_{"2025-06-20 10:00:00"};
  TestStore store_;
};

struct Case {
  const char* name;
  QueryArgs query;
  PeriodChoice previous;
  const char* prdcode;
  PeriodChoice expected;
};

// Equal to the choice given on a first visit; the cases that start from 5, 3, modal are the ones
// that tell a kept choice from that default.
const PeriodChoice kPrev{"7", "1", "simple"};

TEST_F(Periods, SelectionCases) {
  // Counts run backwards, so the start is normally the larger number: 2025-06-01 is 19 and
  // 2025-06-10 is 10. A move gives a single day next to the old range: from 5..3, forward is 3 - 1
  // = 2 and back is 5 + 1 = 6. Days after yesterday become 1, as for the end of 2025-06 and both
  // ends of 2025-08. Months and years may start before the first total: 2024-02 runs from 505 to
  // 477, its 29th day.
  const Case cases[] = {
      {"first visit ignores the query",
       {{"type", "month"}, {"month", "2025-05"}},
       {"", "", ""},
       "",
       {"7", "1", "simple"}},
      {"last 30 days", {{"type", ""}, {"start_date", "30"}}, kPrev, "", {"30", "1", "simple"}},
      {"last N days stops at the first data",
       {{"type", ""}, {"start_date", "400"}},
       kPrev,
       "",
       {"161", "1", "simple"}},
      {"all data", {{"type", "total"}, {"start_date", "100000"}}, kPrev, "", {"161", "1", "total"}},
      {"all data of a product starts at its creation",
       {{"type", "total"}, {"start_date", "100000"}},
       kPrev,
       "P",
       {"111", "1", "total"}},
      {"move forward",
       {{"type", "move"}, {"start_date", "1"}},
       {"5", "3", "modal"},
       "",
       {"2", "2", "modal"}},
      {"move back",
       {{"type", "move"}, {"start_date", "0"}},
       {"5", "3", "modal"},
       "",
       {"6", "6", "modal"}},
      {"move forward from yesterday stays",
       {{"type", "move"}, {"start_date", "1"}},
       {"1", "1", "modal"},
       "",
       {"1", "1", "modal"}},
      {"custom range",
       {{"type", "modal"}, {"start_date", "2025-06-01"}, {"end_date", "2025-06-10"}},
       kPrev,
       "",
       {"19", "10", "modal"}},
      {"custom range before the product existed",
       {{"type", "modal"}, {"start_date", "2025-02-01"}, {"end_date", "2025-03-05"}},
       kPrev,
       "P",
       {"111", "107", "modal"}},
      {"custom range in reverse order is kept",
       {{"type", "modal"}, {"start_date", "2025-06-10"}, {"end_date", "2025-06-01"}},
       kPrev,
       "",
       {"10", "19", "modal"}},
      {"current month ends yesterday",
       {{"type", "month"}, {"month", "2025-06"}},
       kPrev,
       "",
       {"19", "1", "month"}},
      {"future month", {{"type", "month"}, {"month", "2025-08"}}, kPrev, "", {"1", "1", "month"}},
      {"leap February, no first-day limit",
       {{"type", "month"}, {"month", "2024-02"}},
       kPrev,
       "",
       {"505", "477", "month"}},
      {"year", {{"type", "year"}, {"year", "2024"}}, kPrev, "", {"536", "171", "year"}},
      {"unknown kind keeps the previous",
       {{"type", "week"}},
       {"5", "3", "modal"},
       "",
       {"5", "3", "modal"}},
      {"no kind keeps the previous", {{"start_date", "30"}}, kPrev, "", kPrev},
      {"not a number", {{"type", ""}, {"start_date", "30일"}}, kPrev, "", kPrev},
      {"missing days", {{"type", "total"}}, kPrev, "", kPrev},
      {"not a day",
       {{"type", "modal"}, {"start_date", "2025-02-30"}, {"end_date", "2025-03-05"}},
       kPrev,
       "",
       kPrev},
      {"not a month", {{"type", "month"}, {"month", "2025-13"}}, kPrev, "", kPrev},
      {"unknown product", {{"type", ""}, {"start_date", "30"}}, kPrev, "nosuch", kPrev},
      {"product without creation time",
       {{"type", "modal"}, {"start_date", "2025-06-01"}, {"end_date", "2025-06-10"}},
       kPrev,
       "Q",
       kPrev},
      {"move without a previous end",
       {{"type", "move"}, {"start_date", "1"}},
       {"5", "", "modal"},
       "",
       {"5", "", "modal"}},
  };
  for (const auto& c : cases) {
    auto got = date_select_confirm(c.query, c.previous.start_date, c.previous.end_date,
                                   c.previous.type, c.prdcode);
    // The case name and the JSON text identify the failing row; EXPECT lets the remaining rows
    // run.
    EXPECT_EQ(got, c.expected) << c.name << ": got " << got.to_json().dump();
  }
}

TEST_F(Periods, FirstAllowedDay) {
  EXPECT_EQ(prd_begin_date(), "2025-01-10");
  EXPECT_EQ(prd_begin_date("P"), "2025-03-01");
  EXPECT_EQ(prd_begin_date("nosuch"), std::nullopt);
  // Creation now precedes the first total, so the later day, 2025-01-10, wins, and the time of day
  // does not show in the result.
  store_.exec("UPDATE prdlist SET createat = '2024-12-01 09:30:00' WHERE prdcode = 'P'");
  EXPECT_EQ(prd_begin_date("P"), "2025-01-10");
}

TEST_F(Periods, PickerRanges) {
  EXPECT_EQ(
      get_date_ranges().dump(),
      R"({"month_range":["2025-01","2025-02","2025-03","2025-04","2025-05","2025-06"],"year_range":["2025"]})");
  // The older row belongs to another account and still moves the first day to 2022. Four years are
  // then available and the oldest is dropped; the months stay at the last six.
  store_.exec("INSERT INTO total (account, orderdate, optcode) VALUES ('b', '2022-03-05', '9')");
  EXPECT_EQ(get_date_ranges().dump(),
            R"({"month_range":["2025-01","2025-02","2025-03","2025-04","2025-05","2025-06"],)"
            R"("year_range":["2023","2024","2025"]})");
}

TEST_F(Periods, EmptyTotalsOfferLastWeekAndKeepThePeriod) {
  store_.exec("DELETE FROM total");
  // With no totals the range is 2025-06-13 to 2025-06-19, inside one month.
  EXPECT_EQ(get_date_ranges().dump(), R"({"month_range":["2025-06"],"year_range":["2025"]})");
  {
    // Seven days back is 2024-12-27 and yesterday is 2025-01-02, so the fallback week spans two
    // months and two years.
    clock::ScopedPin new_year("2025-01-03 08:00:00");
    EXPECT_EQ(get_date_ranges().dump(),
              R"({"month_range":["2024-12","2025-01"],"year_range":["2024","2025"]})");
  }
  // Pins the fixture's day again, so the counts below do not depend on what the inner pin leaves
  // behind.
  clock::pin("2025-06-20 10:00:00");
  // Last N days and custom ranges need a first allowed day; without totals there is none, and the
  // previous choice stays.
  EXPECT_EQ(date_select_confirm({{"type", ""}, {"start_date", "30"}}, "5", "3", "modal"),
            (PeriodChoice{"5", "3", "modal"}));
  EXPECT_EQ(date_select_confirm(
                {{"type", "modal"}, {"start_date", "2025-06-01"}, {"end_date", "2025-06-10"}}, "5",
                "3", "modal"),
            (PeriodChoice{"5", "3", "modal"}));
  // A year needs only the calendar: 2025-01-01 is 170 days back, and its end, still to come,
  // becomes yesterday.
  EXPECT_EQ(date_select_confirm({{"type", "year"}, {"year", "2025"}}, "5", "3", "modal"),
            (PeriodChoice{"170", "1", "year"}));
}

}  // namespace
}  // namespace plumaro::store
