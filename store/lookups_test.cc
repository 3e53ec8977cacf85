/*
 * Fills a store with a small fixed catalogue, campaigns and ad groups, then compares the maps the
 * lookups return with exact expected contents. The lookups take no database argument, so the
 * fixture's store has to be in place before the first call. Much of the data exists for one edge
 * case: NULL cells, a product without a row, repeated group names, switched-off campaigns. Tests
 * that depend on the date pin the clock, and tests that need other rows change the store
 * themselves.
 */
#include "store/lookups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/db.h"
#include "store/testing_store.h"

namespace plumaro::store {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using testing::TestStore;
using ::testing::UnorderedElementsAre;

// Two accounts; account "a" sells products 10 (direct), 20 (jet, with a created option) and 30
// (jet, product without a row in prdlist); account "b" one option.
class Lookups : public ::testing::Test {
 protected:
  // Several rows work as pairs, so editing one can empty a test of its meaning. Options 201 and
  // 202 share a display name and differ by the created mark; 202 has the mark in front and 203 at
  // the end; groups g1 and g2 share a name; campaign c2 has a second group that is inactive.
  void SetUp() override {
    store_.exec(R"sql(
      INSERT INTO prdlist (account, prdcode, prdname, catcode, sellfee, thumb) VALUES
        ('a', '10', '티셔츠', '69182', 11.88, 'http://img/10.jpg'),
        ('a', '20', '물티슈', '62188', NULL, ''),
        ('b', '40', '텐트', '65830', 11.88, NULL);
      INSERT INTO optlist (account, optcode, prdcode, dispcode, dispname, optname, deltype, delprice,
                           price, prdcost, realshipcost, jetcost, stock, thumb) VALUES
        ('a', '101', '10', 'd10', '티셔츠 빨강', '빨강 XL', 'direct', 2500, 10000, NULL, NULL, NULL, 5, 't1'),
        ('a', '102', '10', 'd10', '티셔츠 파랑', '파랑 XL', 'direct', NULL, NULL, 4000, 2800, NULL, NULL, 't1'),
        ('a', '201', '20', 'd20', '물티슈 100매', '100매', 'jet', NULL, 8000, 2000, NULL, 0, 3, 't2'),
        ('a', '202', '20', 'd20', '물티슈 100매', '(자동생성)100매', 'jet', NULL, 8000, 2000, NULL, 900, 3, 't2'),
        ('a', '203', '20', 'd20', '물티슈 200매', '200 매(자동생성)', 'jet', NULL, 9000, NULL, NULL, NULL, 3, 't2'),
        ('a', '301', '30', 'd30', '컵', '컵 1개', 'jet', NULL, 3000, NULL, NULL, 1200, 9, 't2'),
        ('b', '401', '40', 'd40', '텐트 2인', '2인용', 'direct', 3000, 50000, 20000, 3500, NULL, 1, 't4');
      INSERT INTO campaign (account, campaigncode, campaignname, isactive, budget) VALUES
        ('a', 'c1', '캠페인1', 1, 50000), ('a', 'c2', '캠페인2', 1, NULL), ('a', 'c3', '꺼진 캠페인', 0, 1000),
        ('b', 'c9', '다른 계정', 1, 7000);
      INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, isactive) VALUES
        ('a', 'c1', 'g1', '그룹', 'MANUAL_BID', 1),
        ('a', 'c1', 'g2', '그룹', 'MANUAL_BID', 1),
        ('a', 'c1', 'g3', '자동', 'AI_BID', 1),
        ('a', 'c2', 'g4', '하나뿐', 'MANUAL_BID', 1),
        ('a', 'c3', 'g5', '꺼짐', 'MANUAL_BID', 1),
        ('a', 'c2', 'g6', '비활성', 'MANUAL_BID', 0),
        ('b', 'c9', 'g9', '남의 그룹', 'MANUAL_BID', 1);
      INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) VALUES
        ('a', 'c1', 'g1', '10', '101'), ('a', 'c1', 'g2', '10', '101'), ('a', 'c1', 'g2', '10', '102'),
        ('a', 'c1', 'g3', '10', '101'), ('a', 'c2', 'g4', '20', '201'), ('a', 'c3', 'g5', '10', '101'),
        ('a', 'c2', 'g6', '10', '101'), ('b', 'c9', 'g9', '10', '101');
    )sql");
  }
  // GoogleTest builds a new fixture object for each test, so rows inserted, updated or deleted in
  // one test do not reach the next.
  TestStore store_;
};

// Account "a" has six options and "b" has one, so a call without an account must give 7 entries
// and a call for "b" exactly one.
TEST_F(Lookups, OptionMapsFollowTheirAccountFilter) {
  EXPECT_EQ(prdCodeByOpt().size(), 7u);
  EXPECT_EQ(prdCodeByOpt("b"), (TextByKey{{"401", "40"}}));
  EXPECT_EQ(delTypeByOpt().size(), 7u);  // "all"
  EXPECT_EQ(delTypeByOpt("b"), (TextByKey{{"401", "direct"}}));
  EXPECT_EQ(dispnameByOpt("b"), (TextByKey{{"401", "텐트 2인"}}));
  EXPECT_EQ(stockByOpt("b"), (NumberByKey{{"401", 1}}));
  EXPECT_EQ(optNameByOpt("40"), (TextByKey{{"401", "2인용"}}));
  EXPECT_EQ(optNameByOpt().size(), 7u);
  EXPECT_EQ(dict_thumb_by_opt("10"), (TextByKey{{"101", "t1"}, {"102", "t1"}}));
}

TEST_F(Lookups, StoredNullIsNoValueUnlessEmptyReadsAsZero) {
  // A NULL price keeps its key with an empty value, which lets a caller tell "no price stored"
  // (102) from "no such option in this account" (401).
  auto price = priceByOpt("a");
  ASSERT_TRUE(price.count("102"));
  EXPECT_EQ(price["102"], std::nullopt);
  EXPECT_EQ(price["101"], 10000);
  EXPECT_FALSE(priceByOpt("a").count("401"));

  // The cost maps read NULL as 0 instead, so a caller cannot tell a missing cost from a stored
  // zero.
  EXPECT_EQ(prdCostByOpt("a").at("101"), 0);  // never entered
  EXPECT_EQ(prdCostByOpt("a").at("102"), 4000);
  EXPECT_FALSE(prdCostByOpt("a").count("401"));  // required account
  EXPECT_EQ(realShipCostByOpt("a").at("101"), 0);
  EXPECT_EQ(jetCostByOpt("a").at("301"), 1200);
  EXPECT_EQ(delpriceByOpt("a").at("102"), 0);
  EXPECT_EQ(delpriceByOpt("b").at("401"), 3000);

  auto cat = catcodeByOpt();
  EXPECT_EQ(cat.at("101"), "69182");
  ASSERT_TRUE(cat.count("301"));
  EXPECT_EQ(cat.at("301"), std::nullopt);  // product 30 has no row
}

TEST_F(Lookups, ProductMaps) {
  // A product with a NULL rate gets 11, while a product without a row gets no entry at all.
  // Callers choose their own rate for the second case, so the two must stay distinct.
  auto fee = sellFeeByPrd();
  EXPECT_DOUBLE_EQ(fee.at("10"), 11.88);
  EXPECT_DOUBLE_EQ(fee.at("20"), 11.0);  // NULL rate
  EXPECT_FALSE(fee.count("30"));         // not in prdlist
  EXPECT_EQ(sellFeeByPrd("b").size(), 1u);
  EXPECT_EQ(thumbByPrd(), (CodeByKey{{"10", "http://img/10.jpg"}}));  // empty and NULL left out
  EXPECT_EQ(prdNameByPrd("a"), (TextByKey{{"10", "티셔츠"}, {"20", "물티슈"}}));
}

TEST_F(Lookups, CampaignsAndGroups) {
  // The switched-off campaign c3 is listed too: this map does not filter on isactive.
  EXPECT_EQ(campBudgetByCampCode("a"),
            (NumberByKey{{"c1", 50000}, {"c2", std::nullopt}, {"c3", 1000}}));
  EXPECT_EQ(campnameByCampCode().size(), 4u);
  EXPECT_EQ(groupnameByGroupCode().at("g4"), "하나뿐");
  // The key is the campaign code directly followed by the group name, with no separator. A name
  // used twice in a campaign is left out, since either code could be the wrong one.
  auto by_name = groupcodeByCampcodeGroupname();
  EXPECT_FALSE(by_name.count("c1그룹"));  // two groups of that name
  EXPECT_EQ(by_name.at("c1자동"), "g3");
  // A campaign has an entry here when it holds a single group. Inactive groups count: g6 is off,
  // yet it is enough to remove c2.
  auto single = groupcodeByCampcode();
  EXPECT_FALSE(single.count("c1"));
  EXPECT_FALSE(single.count("c2"));  // g4 and g6
  EXPECT_EQ(single.at("c3"), "g5");
  EXPECT_EQ(single.at("c9"), "g9");
}

TEST_F(Lookups, OtherManualGroupsOfTheSameAccount) {
  // Group g2 advertises product 10 through two options, 101 and 102, but must be listed once.
  auto other = manual_gcode_exept_me_by_prdcode("g1");
  // g2 only: g3 is AI, g5's campaign is off, g6 is off, g9 belongs to another account.
  EXPECT_THAT(other,
              UnorderedElementsAre(Pair("10", ElementsAre("g2")), Pair("20", ElementsAre("g4"))));
  // Product 20 disappears from the result because g4, the group left out, was the one group
  // advertising it.
  EXPECT_THAT(manual_gcode_exept_me_by_prdcode("g4"),
              UnorderedElementsAre(Pair("10", UnorderedElementsAre("g1", "g2"))));
  // The account is known through the group code alone, so an unknown code gives an empty map and
  // not the groups of all accounts.
  EXPECT_TRUE(manual_gcode_exept_me_by_prdcode("nosuch").empty());
}

TEST_F(Lookups, MatchingLookupsLeaveOutCreatedOptions) {
  // Options 201 and 202 have the same display name. Without the filter on created options they
  // would compete for one key.
  auto by_disp = optcodeBydispname("a");
  EXPECT_EQ(by_disp.at("물티슈 100매"), "201");  // 202 begins with the mark
  EXPECT_EQ(by_disp.at("물티슈 200매"), "203");  // the mark elsewhere does not count here
  EXPECT_FALSE(by_disp.count("티셔츠 빨강"));    // direct
  // The key is product name, comma, blank, option name. Option 301 is absent because product 30
  // has no row to take a name from, and 101 and 102 are absent because they are direct.
  auto by_names = optcodeByprdnameplusoptname("a");
  EXPECT_EQ(by_names, (CodeByKey{{"물티슈, 100매", "201"}, {"물티슈, 200 매(자동생성)", "203"}}));
  // Containment anywhere excludes here; blanks are removed from the names.
  EXPECT_EQ(optnamelistByprdcode("20"), (std::vector<OptionNameCode>{{"100매", "201"}}));
  // Three options of product 20 carry thumb t2, yet the product appears once in the list. Thumb t1
  // belongs to direct options and has no entry.
  EXPECT_THAT(prdcodelistBythumb("a"), UnorderedElementsAre(Pair("t2", ElementsAre("20", "30"))));
  EXPECT_THAT(prdcodelistByDisp("a"),
              UnorderedElementsAre(Pair("d20", ElementsAre("20")), Pair("d30", ElementsAre("30"))));
}

TEST_F(Lookups, DiscountWindows) {
  // The discount rows below are placed around this day: 16 and 15 days before it, the day itself
  // and the day after.
  clock::ScopedPin pin("2025-06-20 10:00:00");
  store_.exec(R"sql(
    INSERT INTO discount VALUES
      ('2025-06-04101', 'a', '101', '2025-06-04', 9000),
      ('2025-06-05101', 'a', '101', '2025-06-05', 9100),
      ('2025-06-20101', 'a', '101', '2025-06-20', 9200.5),
      ('2025-06-21101', 'a', '101', '2025-06-21', 9300),
      ('2025-06-20401', 'b', '401', '2025-06-20', 45000);
  )sql");
  // The window opens 15 days back, so June 5 is in and June 4 is out, and it still takes in
  // tomorrow, June 21. Keys are the day followed directly by the option code.
  auto d = discountPrice("a");
  EXPECT_FALSE(d.count("2025-06-04101"));
  EXPECT_EQ(d.at("2025-06-05101"), 9100);
  EXPECT_EQ(d.at("2025-06-20101"), 9200.5);  // fractional stays fractional
  EXPECT_EQ(d.size(), 3u);
  // Option 101 has a price for today (9200.5) and for tomorrow (9300). Keys here are bare option
  // codes, so the later day replaces the earlier one.
  auto today = today_promotion_price();
  EXPECT_EQ(today.at("101"), 9300);  // the day read last
  EXPECT_EQ(today.at("401"), 45000);
}

TEST_F(Lookups, DefaultFactorsAndCostWithoutAds) {
  auto df = default_cost_factor();
  EXPECT_EQ(df.sellfee, 11);
  EXPECT_EQ(df.prdcost, 30);
  EXPECT_EQ(df.realshipcost, 3000);
  EXPECT_EQ(df.jetcost, 4500);

  struct Case {
    const char* optcode;
    int64_t cost;
    const char* why;
  };
  // Fee and default purchase cost are taken from the price alone. Option 101 also has a delivery
  // charge of 2500; adding it would make the fee 1485 instead of 1188. The expected margin rates
  // do add that charge, so the two calculations differ on purchase cost and fee for such options.
  const Case cases[] = {
      {"101", 3000 + 3000 + 1188,
       "direct, nothing entered: 30 % of 10000, default shipping, fee 11.88 %"},
      {"102", 4000 + 2800 + 0, "direct, own costs, no price"},
      {"201", 2000 + 4500 + 880, "jet, jet cost 0 takes the default, NULL fee rate reads 11"},
      {"202", 2000 + 900 + 880, "jet with its own jet cost"},
      {"301", 900 + 1200 + 330, "product without a row: fee 11 %"},
  };
  auto cost = costexcepadscostbyopt();
  for (const auto& c : cases) EXPECT_EQ(cost.at(c.optcode), c.cost) << c.why;

  store_.exec("UPDATE df SET sellfee = 10.9, prdcost = 25.7");
  EXPECT_EQ(default_cost_factor().prdcost, 25);  // truncated
  store_.exec("DELETE FROM df");
  // Without a row of default factors the lookup throws and does not invent values, so costs are
  // never built on made-up factors.
  EXPECT_THROW((void)default_cost_factor(), std::runtime_error);
}

TEST_F(Lookups, CategoryFeesComeFromTheShippedReadOnlyFile) {
  auto fees = categoryfee();
  // Stops the test here on an empty map, since at() below would throw.
  ASSERT_FALSE(fees.empty());
  EXPECT_EQ(fees.at("69182"), 10.5);
  auto db = db_cat();
  EXPECT_THROW(db.exec("DELETE FROM coupangfee"), SQLite::Exception);
  SQLite::Statement fashion(db, "SELECT count(*) FROM coupangfee WHERE first = '패션의류잡화'");
  ASSERT_TRUE(fashion.executeStep());
  EXPECT_GT(fashion.getColumn(0).getInt(), 0);
  SQLite::Statement terms(db, "SELECT group_concat(DISTINCT term) FROM jetreturnfee");
  ASSERT_TRUE(terms.executeStep());
  EXPECT_EQ(terms.getColumn(0).getString(), "1,2");
}

}  // namespace
}  // namespace plumaro::store
