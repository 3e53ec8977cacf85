// The watch lists over windows that cross a year end, their thresholds and the thresholds form.
#include "reports/watch_lists.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

using nlohmann::ordered_json;

// Today 2024-01-02: the 21-day window starts 2023-12-12, the 3-day window 2023-12-30.
constexpr const char* kToday = "2024-01-02 10:00:00";

// Ends in VALUES so that a test can append its rows to it. The columns after prdcode are, in
// order, quantity, sales amount, margin, advertising cost and revenue from advertising; NULL marks
// a figure the row does not have.
const char* kTotalColumns =
    "INSERT INTO total (account, orderdate, optcode, prdcode, orderq, orderamount, margin,"
    " adscost, adsorderamount) VALUES ";

// Each product sits on one side of a limit. The base average is over 21 days and contains the 3
// target days: up sold 6,000 + 36,000 = 42,000, so 2,000 a day against 36,000 / 3 = 12,000, a rise
// of 10,000. up2 sold 42,021, so 2,001 a day against 12,000, a rise of 9,999. The 999,999 on
// 2023-12-11 lies one day before the window and would ruin the average of up if it were counted.
// Changing one figure here changes the expected texts and counts of two tests.
void trend_fixture(const store::testing::TestStore& store) {
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, thumb) VALUES"
      " ('A', 'up', '우산', 'http://t/up');" +
      std::string(kTotalColumns) +
      // sales: +10,000 a day (listed) and +9,999 (not); margin +5,000 a day
      "('A', '2023-12-20', 'u1', 'up', 1, 6000, 3000, NULL, NULL),"
      "('A', '2024-01-01', 'u1', 'up', 1, 36000, 18000, NULL, NULL),"
      "('A', '2023-12-11', 'u1', 'up', 1, 999999, 999999, NULL, NULL),"
      "('A', '2023-12-20', 'v1', 'up2', 1, 6021, 0, NULL, NULL),"
      "('A', '2024-01-01', 'v1', 'up2', 1, 36000, 0, NULL, NULL),"
      "('A', '2023-12-15', 'w1', 'down', 1, 420000, 210000, NULL, NULL),"
      "('A', '2023-12-31', 'w1', 'down', 1, 3000, -3000, NULL, NULL),"
      // advertising: stopped in the last 3 days; started; cut back with better ROAS
      "('A', '2023-12-20', 'a1', 'ad_stop', NULL, NULL, NULL, 420000, 840000),"
      "('A', '2024-01-01', 'b1', 'ad_up', NULL, NULL, NULL, 60000, 60000),"
      "('A', '2023-12-15', 'c1', 'ad_down', NULL, NULL, NULL, 420000, 420000),"
      "('A', '2023-12-30', 'c1', 'ad_down', NULL, NULL, NULL, 3000, 30000),"
      // ROAS down; today's revenue without cost counts only for the falling list
      "('A', '2023-12-13', 'd1', 'roas_dn', NULL, NULL, NULL, 10000, 50000),"
      "('A', '2023-12-31', 'd1', 'roas_dn', NULL, NULL, NULL, 10000, 10000),"
      "('A', '2024-01-02', 'd1', 'roas_dn', NULL, NULL, NULL, 0, 5000),"
      "('A', '2024-01-01', 'x1', '99999999', 1, 9999999, 9999999, 999999, 9),"
      "('B', '2024-01-01', 'e1', 'bup', 1, 90000, NULL, NULL, NULL)");
}

// Averages are cut, not rounded: down has 423,000 / 21 = 20,142.86, expected as 20,142. ROAS is
// revenue over cost in percent, taken from the window's sums: ad_down has 450,000 / 423,000 = 106
// in the base and 30,000 / 3,000 = 1,000 in the target. For roas_dn, today's 5,000 joins both
// windows: 65,000 / 20,000 = 325 and 15,000 / 10,000 = 150. ad_stop and product 99999999 must
// appear in no list.
TEST(WatchLists, TrendListsAndCounts) {
  store::testing::TestStore store;
  clock::ScopedPin pin(kToday);
  trend_fixture(store);
  struct Case {
    std::string member, account;
    std::string expected;  // prdcode base target delta, per record
  };
  // The record with the larger delta is expected first, so for all accounts bup (25,715) stands
  // before up (10,000). Account B has no advertising figures and must give an empty list, not an
  // error.
  const std::vector<Case> cases = {
      {"attention_amount_inc", "A", "up 2,000 12,000 10,000"},
      {"attention_amount_inc", "all", "bup 4,285 30,000 25,715|up 2,000 12,000 10,000"},
      {"attention_amount_dec", "A", "down 20,142 1,000 19,142"},
      {"attention_margin_inc", "A", "up 1,000 6,000 5,000"},
      {"attention_margin_dec", "A", "down 9,857 -1,000 10,857"},
      {"attention_adscost_inc", "A", "ad_up 2,857 20,000 17,143"},
      {"attention_adscost_dec", "A", "ad_down 20,142 1,000 19,142"},
      {"attention_roas_inc", "A", "ad_down 106 1,000 894"},
      {"attention_roas_dec", "A", "roas_dn 325 150 175"},
      {"attention_roas_dec", "B", ""},
  };
  const auto ops = watch_list_operations();
  // Returns a reference into ops, which therefore has to outlive each use of it. A name that is
  // not registered throws and so fails the test at once.
  auto op = [&](const std::string& name) -> const Operation& {
    for (const auto& o : ops)
      if (o.name == name) return o;
    throw std::logic_error(name);
  };
  for (const auto& c : cases) {
    auto list = run_operation(op(c.member), {{"account", c.account}});
    ASSERT_TRUE(list.ok()) << c.member << ": " << list.error();
    std::string got;
    // Joins the records as "prdcode base target delta" with a bar between them, so that one
    // comparison checks values, order and number of records. The figures must be strings with
    // thousands separators; get throws on a JSON number.
    for (const auto& r : *list)
      got += std::string(got.empty() ? "" : "|") + r["prdcode"].get<std::string>() + " " +
             r["base_value"].get<std::string>() + " " + r["target_value"].get<std::string>() + " " +
             r["delta_value"].get<std::string>();
    EXPECT_EQ(got, c.expected) << c.member << " " << c.account;
    // The count mode must agree with the length of the list, so both have to apply the same
    // threshold.
    auto count = run_operation(op(c.member), {{"account", c.account}, {"mode", "count"}});
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(*count, list->size()) << c.member;
  }
  // Name and picture come from prdlist, where up alone has a row. down, without one, is still
  // expected in its lists.
  auto up = attention_trend(TrendList::attention_amount_inc, "A", "");
  EXPECT_EQ((*up)[0]["thumb"], "http://t/up");
  EXPECT_EQ((*up)[0]["prdname"], "우산");

  // The summary holds one count per list. The stock count is 0 because this fixture fills no
  // optlist.
  EXPECT_EQ(*attention_prd("A"), ordered_json::parse(R"({
    "attention_stock_cnt":0,"attention_amount_inc_cnt":1,"attention_amount_dec_cnt":1,
    "attention_margin_inc_cnt":1,"attention_margin_dec_cnt":1,"attention_adscost_inc_cnt":1,
    "attention_adscost_dec_cnt":1,"attention_roas_inc_cnt":1,"attention_roas_dec_cnt":1})"));
  // A mode other than the empty one and count is refused instead of being read as a list.
  EXPECT_FALSE(attention_trend(TrendList::attention_margin_inc, "A", "sum").ok());
}

// The daily average is what was sold in the 21 days divided by 21 and cut to two decimals: 30 / 21
// gives 1.42 for s8 and 1 / 21 gives 0.04 for s2. If the returned 5 pieces of s1 counted, its
// average would be 16 / 21 = 0.76 instead of 1.00. s3 has stock for 100 days and is not listed. s4
// (a name beginning with the bracketed mark), s5 (no name), s6 (a product without a thumb) and x1
// are not listed either, though each sold 5 and has no stock.
TEST(WatchLists, SellOut) {
  store::testing::TestStore store;
  clock::ScopedPin pin(kToday);
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, thumb) VALUES"
      " ('A', 'sp', '양말', 'http://t/sp'), ('A', 'np', '장갑', NULL);"
      "INSERT INTO optlist (account, optcode, prdcode, optname, deltype, stock) VALUES"
      " ('A', 's1', 'sp', '빨강', 'jet', 5), ('A', 's2', 'sp', '파랑', 'direct', 0),"
      " ('A', 's3', 'sp', '노랑', 'jet', 100), ('A', 's4', 'sp', '(자동생성)초록', 'jet', 0),"
      " ('A', 's5', 'sp', NULL, 'jet', 0), ('A', 's6', 'np', '검정', 'jet', 0),"
      " ('A', 's7', 'sp', '흰색', 'jet', 3), ('A', 's8', 'sp', '보라', 'jet', 7),"
      " ('A', 'x1', '99999999', '미상', 'jet', 0);" +
      std::string(kTotalColumns) +
      "('A', '2023-12-31', 's1', 'sp', 21, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-30', 's1', 'sp', -5, NULL, NULL, NULL, NULL),"  // returns do not count
      "('A', '2023-12-31', 's2', 'sp', 1, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-31', 's3', 'sp', 21, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-31', 's4', 'sp', 5, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-31', 's5', 'sp', 5, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-31', 's6', 'np', 5, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-12', 's8', 'sp', 30, NULL, NULL, NULL, NULL),"
      "('A', '2023-12-11', 's7', 'sp', 99, NULL, NULL, NULL, NULL),"  // before the window
      "('A', '2023-12-31', 'x1', '99999999', 5, NULL, NULL, NULL, NULL)");
  // s2 sells out now (no stock); s1 lasts 5 days at 1.00 a day, s8 5 at 1.42 (7 / 1.42 = 4.93).
  const ordered_json expected = ordered_json::parse(R"([
    {"prdcode":"sp","prdname":"양말","thumb":"http://t/sp","deltype":"direct","optname":"파랑",
     "stock":0,"avg_orderq":0.04,"estimatesoldout":0},
    {"prdcode":"sp","prdname":"양말","thumb":"http://t/sp","deltype":"jet","optname":"빨강",
     "stock":5,"avg_orderq":1.0,"estimatesoldout":5},
    {"prdcode":"sp","prdname":"양말","thumb":"http://t/sp","deltype":"jet","optname":"보라",
     "stock":7,"avg_orderq":1.42,"estimatesoldout":5}])");
  // Compares the order as well, soonest sell-out first. The averages are compared as exact
  // doubles, so a value such as 1.4285 would fail.
  EXPECT_EQ(*attention_stock("A", ""), expected);
  EXPECT_EQ(*attention_stock("all", "count"), 3);
  EXPECT_EQ(*attention_stock("B", "count"), 0);
  EXPECT_EQ((*attention_prd("A"))["attention_stock_cnt"], 3);
}

// Follows thresholds from the table through the form to the list they steer. The rows added here
// are put in directly, past the form's checks, to show what reading does with values the form
// would refuse.
TEST(WatchLists, ThresholdsForm) {
  store::testing::TestStore store;
  clock::ScopedPin pin(kToday);
  trend_fixture(store);
  // Rows written before the form was checked: not whole, or a window of 0 days.
  store.exec(
      "INSERT INTO attention_value VALUES ('attention_margin_inc_delta', 'abc'),"
      " ('attention_margin_inc_base_days', 0), ('attention_stock_target_days', 12)");
  // The full set of thresholds comes back although the table holds three rows; what is not stored
  // is filled from the defaults.
  auto values = attention_prd_value();
  ASSERT_TRUE(values.ok());
  ASSERT_EQ(values->size(), 26u);
  EXPECT_EQ(values->begin().key(), "attention_stock_base_days");
  EXPECT_EQ((*values)["attention_stock_target_days"], 12);
  // The stored abc and the 0 days below are both passed over in favour of the defaults, 5,000 and
  // 21, while the valid 12 above is used.
  EXPECT_EQ((*values)["attention_margin_inc_delta"], 5000);
  EXPECT_EQ((*values)["attention_margin_inc_base_days"], 21);
  EXPECT_EQ((*values)["attention_roas_dec_delta"], 100);

  using Form = std::map<std::string, std::string>;
  struct Case {
    Form form;
    std::string refusal_has;  // empty: accepted
  };
  // The forms run in this order against one store, and the accepted first one stays in force for
  // the checks after the loop. In the second form and the one with x, the good 9999 sorts before
  // the bad entry in the map, so code that saved while it checked would leave it behind. The last
  // two show that the list's name is needed and has to be a known one.
  const std::vector<Case> cases = {
      {{{"attention_name", "stock"}, {"attention_stock_base_days", "20"}}, ""},
      {{{"attention_name", "amount_inc"},
        {"attention_amount_inc_delta", "9999"},
        {"attention_stock_base_days", "abc"}},
       "whole number"},
      {{{"attention_name", "amount_inc"}, {"attention_amount_inc_delta", "1.5"}}, "whole number"},
      {{{"attention_name", "amount_inc"}, {"attention_amount_inc_target_days", "0"}}, "days"},
      {{{"attention_name", "amount_inc"}, {"attention_amount_inc_delta", "-1"}}, "0 or more"},
      {{{"attention_name", "amount_inc"}, {"attention_amount_inc_delta", "9999"}, {"x", "1"}},
       "\"x\""},
      {{{"attention_name", "amount_inc"}, {"report); DROP TABLE total; --", "1"}}, "threshold"},
      {{{"attention_name", "../admin"}, {"attention_amount_inc_delta", "9999"}}, "watch list"},
      {{{"attention_amount_inc_delta", "9999"}}, "watch list"},
  };
  // Takes the whole table as one text, sorted by key, so that two snapshots can be compared
  // directly.
  auto stored = [&] {
    auto db = store.db();
    SQLite::Statement q(db,
                        "SELECT group_concat(report || '=' || value, ' ') FROM"
                        " (SELECT * FROM attention_value ORDER BY report)");
    q.executeStep();
    return q.getColumn(0).getString();
  };
  for (const auto& c : cases) {
    const std::string before = stored();
    auto name = change_attention_vals(c.form);
    if (c.refusal_has.empty()) {
      ASSERT_TRUE(name.ok()) << name.error();
      EXPECT_EQ(*name, c.form.at("attention_name"));
    } else {
      ASSERT_FALSE(name.ok()) << c.refusal_has;
      EXPECT_NE(name.error().find(c.refusal_has), std::string::npos) << name.error();
      // A refused form must leave the table exactly as it was, including the keys that were valid
      // on their own.
      EXPECT_EQ(stored(), before);
    }
  }
  EXPECT_EQ((*attention_prd_value())["attention_stock_base_days"], 20);
  // Still 1: none of the refused forms with 9999 lowered the limit, so up2 with its 9,999 stays
  // out.
  EXPECT_EQ(*attention_trend(TrendList::attention_amount_inc, "A", "count"), 1);

  // A saved threshold moves the list: at 9,999 a day, up2 is listed too. Only the form's key
  // changes.
  const std::string before = stored();
  ASSERT_TRUE(change_attention_vals(
                  {{"attention_name", "amount_inc"}, {"attention_amount_inc_delta", "9999"}})
                  .ok());
  // The new key sorts before the margin and stock keys already stored, so it must appear at the
  // front with the rest unchanged.
  EXPECT_EQ(stored(), "attention_amount_inc_delta=9999 " + before);
  EXPECT_EQ(*attention_trend(TrendList::attention_amount_inc, "A", "count"), 2);
}

}  // namespace
}  // namespace plumaro::reports
