// The ads overview against a small store: figures and display texts of each operation, zero
// divisors, the skips of the wasted-keyword list and the placeholder codes.
#include "ads/summaries.h"

#include <gtest/gtest.h>

#include "ads/testing_ads.h"
#include "common/clock.h"

namespace plumaro::ads {
namespace {

using nlohmann::ordered_json;

reports::Period period(int64_t start, int64_t end, const std::string& type = "simple") {
  return *reports::make_period(start, end, type);
}

class AdsSummaries : public ::testing::Test {
 protected:
  void SetUp() override { testing::fill_ad_store(store_); }
  store::testing::TestStore store_;
  clock::ScopedPin pin_{testing::kNow};
};

TEST_F(AdsSummaries, SummaryTotalsAndSeries) {
  auto s = ads_summary("acc1", period(3, 1));
  ASSERT_TRUE(s.ok()) << s.error();
  const auto& t = (*s)["total_datas"];
  const std::vector<std::pair<std::string, std::string>> totals = {{"amount", "154,000"},
                                                                   {"adscost", "15,700"},
                                                                   {"adscost_avg", "5,233"},
                                                                   {"adsorderamount", "30,000"},
                                                                   {"adsorderamount_avg", "10,000"},
                                                                   {"adsorderamount_rate", "19"},
                                                                   {"adsorderq", "3"},
                                                                   {"adsorderq_avg", "1"},
                                                                   {"roas", "191"},
                                                                   {"roas_total", "980"},
                                                                   {"roas_zero", "375"},
                                                                   {"impressioncnt", "1,200"},
                                                                   {"impressioncnt_avg", "400"},
                                                                   {"clickcnt", "60"},
                                                                   {"clickcnt_avg", "20"},
                                                                   {"ctr", "5.0"},
                                                                   {"cvr", "5.0"},
                                                                   {"cps", "5,233"}};
  for (const auto& [key, text] : totals) EXPECT_EQ(t[key], text) << key;

  // One point per day across the year end; a day without ad revenue has no share, a day without
  // margin before ads no break-even ROAS.
  const auto& rows = (*s)["table_datas"];
  ASSERT_EQ(rows.size(), 3u);
  struct Point {
    std::string label, share, roas, roas_total, roas_zero, ctr, cvr, cps;
  };
  const std::vector<Point> points = {{"12-31", "30", "300", "1,000", "333", "5.0", "6.0", "3,333"},
                                     {"01-01", "0", "0", "0", "0", "5.0", "0.0", "0"},
                                     {"01-02", "0", "0", "7,714", "490", "0.0", "0.0", "0"}};
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    EXPECT_EQ(rows[i]["orderdate"], p.label);
    EXPECT_EQ(rows[i]["adsorderamount_rate"], p.share) << p.label;
    EXPECT_EQ(rows[i]["roas"], p.roas) << p.label;
    EXPECT_EQ(rows[i]["roas_total"], p.roas_total) << p.label;
    EXPECT_EQ(rows[i]["roas_zero"], p.roas_zero) << p.label;
    EXPECT_EQ(rows[i]["ctr"], p.ctr) << p.label;
    EXPECT_EQ(rows[i]["cvr"], p.cvr) << p.label;
    EXPECT_EQ(rows[i]["cps"], p.cps) << p.label;
  }
  const auto& chart = (*s)["chart_datas"];
  EXPECT_EQ(chart["orderdate"], ordered_json({"12-31", "01-01", "01-02"}));
  EXPECT_EQ(chart["roas_total"], ordered_json({1000, 0, 7714}));
  EXPECT_EQ(chart["ctr"][0], 5.0);

  // Every account, an account without rows, and a year's months.
  EXPECT_EQ((*ads_summary("all", period(3, 1)))["total_datas"]["amount"], "194,000");
  auto none = ads_summary("nobody", period(3, 1));
  EXPECT_EQ((*none)["total_datas"]["roas"], "0");
  EXPECT_EQ((*none)["total_datas"]["ctr"], "0.0");
  EXPECT_EQ((*none)["table_datas"].size(), 3u);
  auto year = ads_summary("acc1", period(3, 1, "year"));
  ASSERT_EQ((*year)["table_datas"].size(), 1u);
  EXPECT_EQ((*year)["table_datas"][0]["orderdate"], "2023-12");
  EXPECT_EQ((*year)["table_datas"][0]["adscost"], "11,000");
}

TEST_F(AdsSummaries, GroupTableAveragesOverTheDaysWithRows) {
  auto t = table_grouplist("acc1", period(30, 1));
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ(t->size(), 4u);  // g1, g2, g3, g5; g4 is another account's
  // g1: first row 2023-12-30, last 2024-01-02: four days.
  EXPECT_EQ((*t)[0], ordered_json::parse(R"({"groupcode":"g1","groupname":"자동그룹",
      "campaign_name":"봄캠페인","isactive":1,"bidtype":"자동","adsorderamount":4250,
      "roastarget":300,"roas":102,"adscost":4169,"smarttargeting":"on",
      "smarttargetingpricing":200,"nonkeywordpricing":150})"));
  // One day of rows in a 30-day period: that day's figures; empty values as 0.
  EXPECT_EQ((*t)[1]["adscost"], 1100);
  EXPECT_EQ((*t)[1]["bidtype"], "수동");
  EXPECT_EQ((*t)[1]["nonkeywordpricing"], 0);
  EXPECT_EQ((*t)[1]["smarttargeting"], "off");
  // A group that is on in a campaign that is off, and a group of an unknown campaign.
  EXPECT_EQ((*t)[2]["isactive"], 0);
  EXPECT_EQ((*t)[3]["campaign_name"], "");
  EXPECT_EQ((*t)[3]["isactive"], 0);
  EXPECT_EQ((*t)[3]["adscost"], 0);
}

TEST_F(AdsSummaries, ProductTableAndGroupPicker) {
  auto t = ads_prd_performance_table("acc1", period(3, 1));
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ(t->size(), 2u);  // the placeholder product is never listed
  EXPECT_EQ((*t)[0], ordered_json::parse(R"({"thumb":"http://img/p1.jpg","prdname":"상품1",
      "prdcode":"p1","adscost":"3,333","adsorderamount":"10,000","adsorderamount_rate":"20",
      "roas":"300","ctr":"5.0","cpc":"200","cvr":"6.0","cps":"3,333"})"));
  EXPECT_EQ((*t)[1]["adsorderamount_rate"], "0");
  EXPECT_EQ((*t)[1]["cps"], "0");

  auto g = return_grouplist("acc1");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(*g, ordered_json::parse(R"([{"groupcode":"g1","groupname":"[봄캠페인]자동그룹"},
      {"groupcode":"g2","groupname":"[봄캠페인]수동그룹"}])"));
  EXPECT_EQ(return_grouplist("all")->size(), 3u);
}

TEST_F(AdsSummaries, WastedKeywords) {
  auto w = attention_keyword("acc1", {"all", 1000, 2}, period(3, 1));
  ASSERT_TRUE(w.ok()) << w.error();
  // Left out: revenue on either window, a negative keyword of its group, no impressions, a
  // campaign that is off, a row without keyword, the placeholder group, another account.
  ASSERT_EQ(w->size(), 2u);
  EXPECT_EQ((*w)[0], ordered_json::parse(R"({"prdcode":"p1","thumb":"http://img/p1.jpg",
      "groupcode":"g2","groupname":"수동그룹","campaignname":"봄캠페인","campaigncode":"c1",
      "bidtype":"manual","smart":"","keyword":"텀블러","impression":60,"click":3,"ctr":5.0,
      "adscost":1100,"cpc":366,"max_cpc":366,"min_cpc":366,"manual_cpc":300,"is_black":0,
      "is_dup_keyword":"false","another_ads":""})"));
  // The automatic group's row points to the manual group of the product, which bids on it.
  EXPECT_EQ((*w)[1]["groupcode"], "g1");
  EXPECT_EQ((*w)[1]["smart"], "auto");
  EXPECT_EQ((*w)[1]["another_ads"], "g2");
  EXPECT_EQ((*w)[1]["is_dup_keyword"], "true");
  EXPECT_EQ((*w)[1]["cpc"], 416);
  EXPECT_EQ((*w)[1]["max_cpc"], 550);
  EXPECT_EQ((*w)[1]["min_cpc"], 150);
  EXPECT_EQ((*w)[1]["ctr"], 7.5);

  // One group; minimums as bound values; no clicks at a minimum of 0 gives no cost per click.
  EXPECT_EQ(attention_keyword("acc1", {"g2", 1000, 2}, period(3, 1))->size(), 1u);
  EXPECT_EQ(attention_keyword("acc1", {"all", 2000, 2}, period(3, 1))->size(), 1u);
  auto zero = attention_keyword("acc1", {"g1", 1000, 0}, period(3, 1));
  ASSERT_EQ(zero->size(), 2u);
  EXPECT_EQ((*zero)[1]["keyword"], "무클릭");
  EXPECT_TRUE((*zero)[1]["cpc"].is_null());
  EXPECT_TRUE((*zero)[1]["max_cpc"].is_null());

  // The dashboard applies none of the skips, costliest first.
  auto d = dashboard_attention_keyword("acc1", {"all", 1000, 1}, period(15, 1));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, ordered_json::parse(R"([{"keyword":"주방장갑","click":5,"adscost":"5,000"},
      {"keyword":"텀블러","click":6,"adscost":"2,500"},
      {"keyword":"등산양말","click":2,"adscost":"1,200"},
      {"keyword":"텀블러","click":3,"adscost":"1,100"},
      {"keyword":"캠핑의자","click":2,"adscost":"1,000"}])"));
}

TEST_F(AdsSummaries, OperationsByName) {
  std::map<std::string, const Operation*> ops;
  const auto all = summaries_operations();
  for (const auto& op : all) ops[op.name] = &op;
  auto w = run_operation(*ops.at("attention_keyword"), {{"account", "acc1"}, {"start", "3"}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(w->size(), 2u);
  EXPECT_EQ(run_operation(*ops.at("dashboard_attention_keyword"), {{"account", "acc1"}})->size(),
            5u);
  EXPECT_FALSE(run_operation(*ops.at("ads_summary"), {{"start", "1"}, {"end", "3"}}).ok());
  EXPECT_FALSE(run_operation(*ops.at("attention_keyword"), {{"total_waste", "many"}}).ok());
}

}  // namespace
}  // namespace plumaro::ads
