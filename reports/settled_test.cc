// The settled and estimated parts of the figures and the billed-against-expected report, by
// operation name as the pages and plumaroctl reach them, on a small store recomputed as a
// collection run recomputes it (daily totals, then the split).
#include "reports/settled.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "importers/settled.h"
#include "importers/totals.h"
#include "reports/testing_reports.h"
#include "store/setting.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

using testing::failure_of;
using testing::run;

// Today is 2025-06-20: the totals recompute from 2025-06-06 on; yesterday is 2025-06-19.
//
// Jet option J (product P1): on 06-18 a sale of 2 units whose cost is still the estimate (3000)
// and one unit billed 1800 against an estimate of 1500; on 06-10 one unit billed 2000 against
// 1500. Seller-shipped option D (product P2, fee rate 10 %): one sale of 10000 on 06-18, whose
// fee (1000) nothing settles, with 500 of ad cost and 4000 of ad revenue. The warehousing and
// shipping reports of the weeks 06-09..06-15 and 06-16..06-22 are imported.
class SettledTest : public ::testing::Test {
 protected:
  clock::ScopedPin pin_{"2025-06-20 10:00:00"};
  store::testing::TestStore store_;

  void SetUp() override {
    store_.exec(
        "INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES"
        " ('acc', 'P1', 'Jet one', 10), ('acc', 'P2', 'Own one', 10);"
        "INSERT INTO optlist (account, optcode, prdcode, optname, deltype, prdcost, jetcost)"
        " VALUES ('acc', 'J', 'P1', 'red', 'jet', 1000, 1500),"
        " ('acc', 'D', 'P2', 'blue', 'direct', 2000, NULL);"
        "INSERT INTO jet_order (account, orderdate, ordernum, status, prdcode, optcode, orderq,"
        " orderamount, sellfee, jetcost, jetinoutcost, jetshipcost, jetcost_est) VALUES"
        " ('acc', '2025-06-18', 'j1', 'sold', 'P1', 'J', 2, 20000, 2000, 3000, NULL, NULL, 3000),"
        " ('acc', '2025-06-18', 'j2', 'sold', 'P1', 'J', 1, 10000, 1000, 1800, 1000, 800, 1500),"
        " ('acc', '2025-06-10', 'j3', 'sold', 'P1', 'J', 1, 10000, 1000, 2000, 1200, 800, 1500);"
        "INSERT INTO \"order\" VALUES ('acc', '2025-06-18', 'd1', 'order', 'P2', 'D', 1, 10000,"
        " 0, 1, NULL);"
        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, adscost,"
        " adsorderamount) VALUES ('acc', '2025-06-18', 'D', 'P2', 'direct', 500, 4000);"
        "INSERT INTO log (account, actionname, context, logdate) VALUES"
        " ('acc', 'acc_jet_2025-06-09~2025-06-15_jetcost', '', '2025-06-17'),"
        " ('acc', 'acc_jet_2025-06-16~2025-06-22_jetcost', '', '2025-06-20'),"
        " ('acc', 'acc_jet_2025-06-16~2025-06-22_sellfee', '', '2025-06-20');");
    recompute();
  }

  void recompute() {
    ASSERT_TRUE(importers::totalUpdate("acc").ok());
    ASSERT_TRUE(importers::settledUpdate("acc").ok());
  }

  static nlohmann::ordered_json day(const std::string& d) {
    for (const auto& r : run("settled_daily", {{"account", "acc"}}))
      if (r["day"] == d) return r;
    ADD_FAILURE() << "no day " << d;
    return {};
  }
};

TEST_F(SettledTest, EachDayKnowsItsEstimatedPart) {
  const auto d = day("2025-06-18");
  EXPECT_EQ(d["jetcost_est"], 3000);
  EXPECT_EQ(d["jetcost_billed"], 1800);
  EXPECT_EQ(d["sellfee_est"], 1000);
  EXPECT_EQ(d["estimated"], 4000);
  // Charges: fees 3000 + 1000, ad cost 500, jet cost 4800.
  EXPECT_EQ(d["charges"], 9300);
  EXPECT_EQ(d["estimated_share"], 43.0);
  EXPECT_EQ(d["ads_provisional"], 4000);
  EXPECT_EQ(d["moving"], true);
  EXPECT_EQ(day("2025-06-10")["estimated"], 0);
  EXPECT_EQ(day("2025-06-10")["jetcost_billed"], 2000);
  EXPECT_EQ(run("settled_daily", {{"account", "acc"}}).size(), 19u);  // 06-01 .. 06-19

  const auto sum = run("settled_summary", {{"account", "all"}});
  for (const char* span : {"year", "month", "seven"}) {
    EXPECT_EQ(sum[span]["estimated"], 4000) << span;
    EXPECT_EQ(sum[span]["jetcost_billed"], span == std::string("seven") ? 1800 : 3800) << span;
  }
  EXPECT_EQ(sum["yesterday"]["estimated"], 0);
  EXPECT_EQ(sum["yesterday"]["final"], false);  // inside both windows, though empty

  const auto product = run("settled_product", {{"prdcode", "P1"}, {"start", "14"}, {"end", "1"}});
  EXPECT_EQ(product["total"]["estimated"], 3000);
  EXPECT_EQ(product["total"]["jetcost_billed"], 3800);
  EXPECT_EQ(product["days"].size(), 14u);
}

TEST_F(SettledTest, BillingTheRestLeavesOnlyTheFeeNothingSettles) {
  store_.exec(
      "UPDATE jet_order SET jetinoutcost = 1700, jetshipcost = 1300, jetcost = 3000 "
      "WHERE ordernum = 'j1'");
  recompute();
  const auto d = day("2025-06-18");
  EXPECT_EQ(d["jetcost_est"], 0);
  EXPECT_EQ(d["estimated"], 1000);
  EXPECT_EQ(d["estimated_share"], 10.8);  // 1000 of 9300
  EXPECT_EQ(run("settled_summary", {{"account", "acc"}})["month"]["estimated"], 1000);
}

TEST_F(SettledTest, DaysStillMovingFollowTheWindows) {
  struct Case {
    std::string ads, returns, day;
    bool moving;
  };
  const std::vector<Case> cases = {
      {"14", "7", "2025-06-10", true},  // inside the attribution window
      {"3", "2", "2025-06-10", false},  // all billed, both windows past: final
      {"3", "2", "2025-06-18", true},   // unbilled jet cost (and the ad window)
      {"0", "0", "2025-06-18", true},   // unbilled jet cost alone
      {"0", "5", "2025-06-15", true},   // returns may still arrive
      {"0", "0", "2025-06-15", false},  // nothing at all that day
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(change_estimate_setting(kAdsWindowSetting, c.ads).ok());
    ASSERT_TRUE(change_estimate_setting(kReturnWindowSetting, c.returns).ok());
    EXPECT_EQ(day(c.day)["moving"], c.moving) << c.ads << "/" << c.returns << " " << c.day;
  }
  // The ad revenue of a day outside the attribution window is no longer provisional.
  EXPECT_EQ(day("2025-06-18")["ads_provisional"], 0);
  // An old day is final whatever stays estimated: the totals no longer change it.
  store_.exec(
      "INSERT INTO total_estimate VALUES ('acc', '2025-05-01', 'J', 'P1', 700, 0, 0);"
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, jetcost) VALUES"
      " ('acc', '2025-05-01', 'J', 'P1', 'jet', 700)");
  const auto old = run("settled_product", {{"prdcode", "P1"}, {"start", "50"}, {"end", "50"}});
  EXPECT_EQ(old["days"][0]["estimated"], 700);
  EXPECT_EQ(old["days"][0]["moving"], false);
}

TEST_F(SettledTest, BilledAgainstExpectedNamesTheOverBilledOptions) {
  struct Case {
    std::string threshold;
    std::vector<std::string> over_last_week, over_this_week;
  };
  // 06-09..06-15: 2000 billed against 1500 (+33.3 %); 06-16..06-22: 1800 against 1500 (+20 %),
  // the unbilled line left out.
  const std::vector<Case> cases = {{"10", {"J"}, {"J"}}, {"25", {"J"}, {}}, {"40", {}, {}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(change_estimate_setting(kOverbillSetting, c.threshold).ok());
    const auto r = run("billed_vs_expected", {{"account", "acc"}});
    EXPECT_EQ(r["threshold"], std::stoi(c.threshold));
    ASSERT_EQ(r["periods"].size(), 2u);
    const auto& now = r["periods"][0];
    const auto& before = r["periods"][1];
    EXPECT_EQ(now["start"], "2025-06-16");
    EXPECT_EQ(now["options"][0]["estimated"], 1500);
    EXPECT_EQ(now["options"][0]["billed"], 1800);
    EXPECT_EQ(now["options"][0]["difference_rate"], 20.0);
    EXPECT_EQ(now["options"][0]["prdname"], "Jet one");
    EXPECT_EQ(before["difference"], 500);
    EXPECT_EQ(before["over"], nlohmann::ordered_json(c.over_last_week)) << c.threshold;
    EXPECT_EQ(now["over"], nlohmann::ordered_json(c.over_this_week)) << c.threshold;
  }
  EXPECT_EQ(run("billed_vs_expected", {{"account", "other"}})["periods"].size(), 0u);
}

TEST_F(SettledTest, BadInputIsRefusedAndKeepsTheSetting) {
  ASSERT_TRUE(change_estimate_setting(kOverbillSetting, "25").ok());
  for (const char* bad : {"-1", "abc", "1001", ""})
    EXPECT_FALSE(change_estimate_setting(kOverbillSetting, bad).ok()) << bad;
  EXPECT_FALSE(change_estimate_setting("headless", "1").ok());
  EXPECT_EQ(estimate_settings().overbill_pct, 25);
  EXPECT_FALSE(failure_of("settled_product", {{"prdcode", ""}}).empty());
  EXPECT_FALSE(
      failure_of("settled_product", {{"prdcode", "P1"}, {"start", "1"}, {"end", "3"}}).empty());
}

}  // namespace
}  // namespace plumaro::reports
