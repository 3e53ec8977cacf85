// The trend lists when each list has windows of its own: the counts for the dashboard read every
// list in one pass, so a list's figures must not depend on the other lists' windows (a target
// window wider than its base, both windows starting on the same day).
#include <gtest/gtest.h>

#include "common/clock.h"
#include "reports/watch_lists.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

// Today 2024-01-02: a window of 1 day starts 2024-01-01, of 3 days 2023-12-30, of 8 days
// 2023-12-25, of 23 days 2023-12-10.
constexpr const char* kToday = "2024-01-02 10:00:00";

// Product p, per window: amount 1,000 / 3,000 / 7,000 / 15,000; margin 100 / 300 / 700 / 1,500;
// ad cost 10 / 30 / 30 / 70; ad revenue 50 / 70 / 110 / 190 (the 2023-12-25 row has revenue
// without cost).
void fixture(const store::testing::TestStore& store) {
  store.exec(
      "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount, shipamount, margin,"
      " adscost, adsorderamount) VALUES"
      " ('A', '2024-01-01', 'p1', 'p', 900, 100, 100, 10, 50),"
      " ('A', '2023-12-30', 'p2', 'p', 2000, NULL, 200, 20, 20),"
      " ('A', '2023-12-25', 'p1', 'p', 4000, 0, 400, 0, 40),"
      " ('A', '2023-12-10', 'p1', 'p', 8000, 0, 800, 40, 80),"
      " ('A', '2023-12-09', 'p1', 'p', 99999, 0, 99999, 9999, 99999);"
      "INSERT INTO attention_value (report, value) VALUES"
      " ('attention_amount_inc_base_days', 23), ('attention_amount_inc_target_days', 3),"
      " ('attention_amount_inc_delta', 0),"
      " ('attention_amount_dec_base_days', 8), ('attention_amount_dec_target_days', 23),"
      " ('attention_amount_dec_delta', 0),"
      " ('attention_margin_inc_base_days', 3), ('attention_margin_inc_target_days', 1),"
      " ('attention_margin_inc_delta', 0),"
      " ('attention_margin_dec_base_days', 1), ('attention_margin_dec_target_days', 1),"
      " ('attention_margin_dec_delta', 0),"
      " ('attention_adscost_inc_base_days', 23), ('attention_adscost_inc_target_days', 3),"
      " ('attention_adscost_inc_delta', 0),"
      " ('attention_adscost_dec_base_days', 3), ('attention_adscost_dec_target_days', 8),"
      " ('attention_adscost_dec_delta', 0),"
      " ('attention_roas_inc_base_days', 23), ('attention_roas_inc_target_days', 1),"
      " ('attention_roas_inc_delta', 0),"
      " ('attention_roas_dec_base_days', 8), ('attention_roas_dec_target_days', 23),"
      " ('attention_roas_dec_delta', 0)");
}

TEST(WatchListWindows, EachListReadsItsOwnWindows) {
  store::testing::TestStore store;
  clock::ScopedPin pin(kToday);
  fixture(store);
  struct Case {
    TrendList list;
    const char* name;
    std::string expected;  // base target delta of p; empty: not listed
  };
  const std::vector<Case> cases = {
      {TrendList::attention_amount_inc, "amount_inc", "652 1,000 348"},  // 15,000/23, 3,000/3
      {TrendList::attention_amount_dec, "amount_dec", "875 652 223"},    // target wider than base
      {TrendList::attention_margin_inc, "margin_inc", "100 100 0"},
      {TrendList::attention_margin_dec, "margin_dec", "100 100 0"},  // one window start
      {TrendList::attention_adscost_inc, "adscost_inc", "3 10 7"},
      {TrendList::attention_adscost_dec, "adscost_dec", "10 3 7"},
      {TrendList::attention_roas_inc, "roas_inc", "271 500 229"},  // 190/70; paid rows 50/10
      {TrendList::attention_roas_dec, "roas_dec", "366 271 95"},   // 110/30 with the unpaid row
  };
  auto counts = attention_prd("A");
  ASSERT_TRUE(counts.ok()) << counts.error();
  for (const auto& c : cases) {
    auto list = attention_trend(c.list, "A", "");
    ASSERT_TRUE(list.ok()) << c.name << ": " << list.error();
    std::string got;
    for (const auto& r : *list)
      got += r["base_value"].get<std::string>() + " " + r["target_value"].get<std::string>() + " " +
             r["delta_value"].get<std::string>();
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ((*counts)[std::string("attention_") + c.name + "_cnt"], list->size()) << c.name;
  }
}

}  // namespace
}  // namespace plumaro::reports
