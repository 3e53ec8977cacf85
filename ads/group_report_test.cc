// The report of one ad group against a small store: header records, main figures with the ad
// margin of bought options, keyword classes, options and placements.
#include "ads/group_report.h"

#include <gtest/gtest.h>

#include "ads/testing_ads.h"
#include "common/clock.h"

namespace plumaro::ads {
namespace {

using nlohmann::ordered_json;

// The arguments count days back from today, so (3, 1) is the three days ending yesterday. The
// result is unwrapped without a check, so pass only bounds that make_period accepts.
reports::Period period(int64_t start, int64_t end) {
  return *reports::make_period(start, end, "simple");
}

class GroupReport : public ::testing::Test {
 protected:
  void SetUp() override { testing::fill_ad_store(store_); }
  store::testing::TestStore store_;
  // Members are built before SetUp runs, so the store is filled with the clock already pinned, and
  // the periods asked for later fall on the same days.
  clock::ScopedPin pin_{testing::kNow};
};

TEST_F(GroupReport, Headers) {
  // ordered_json compares objects member by member in sequence, so this and the other whole-record
  // checks fix the order of the keys as well as their values.
  EXPECT_EQ(*group_info("g1"), ordered_json::parse(R"({"groupcode":"g1","groupname":"자동그룹",
      "bidtype":"자동","roastarget":300,"pricing":150,"smarttargetingpricingtype":"Off",
      "keywordtargeting":"On","smarttargetingpricing":200,"isactive":"On","isai":0})"));
  EXPECT_EQ((*group_info("g4"))["bidtype"], "매출스타트");
  EXPECT_EQ(*campaign_info("g1"), ordered_json::parse(R"({"campaignname":"봄캠페인",
      "campaigncode":"c1","isactive":"On","startdate":"2023-01-01","targettype":"자동",
      "budget":50000})"));
  EXPECT_EQ((*campaign_info("g3"))["targettype"], "수동");
  // These counts match the lists the keyword test reads for g2: two search keywords with bids and
  // one negative keyword.
  EXPECT_EQ(*keyword_cnt("g2"), ordered_json::parse(R"({"search_cnt":2,"black_cnt":1})"));
  // Unknown groups and campaigns are failures, not empty headers.
  EXPECT_FALSE(group_info("nosuch").ok());
  // The next test gets a summary of zeros for g5, so a group can have readable figures while its
  // campaign header fails.
  EXPECT_FALSE(campaign_info("g5").ok());
  EXPECT_FALSE(keyword_cnt("").ok());
}

TEST_F(GroupReport, SummaryCountsTheMarginOfBoughtOptions) {
  auto s = group_summary("g1", period(3, 1));
  // Stops the test here on failure, because the lines below unwrap the result.
  ASSERT_TRUE(s.ok()) << s.error();
  // Only o1 has a margin rate among the bought options (0.5): 10,000 of ad revenue leave 5,000
  // before ads; o9's revenue adds nothing, while its cost still counts.
  const auto& t = (*s)["total_datas"];
  // Averages divide by the three days and drop the fraction (8,900 / 3 gives 2,966), except
  // adsorderq_avg, a number rounded to one decimal. ads_margin is 5,000 - 8,900 = -3,900.
  // roas_zero is the return at which ads break even: 17,000 / 5,000 = 340 %.
  const std::vector<std::pair<std::string, ordered_json>> totals = {{"adscost", "8,900"},
                                                                    {"adscost_avg", "2,966"},
                                                                    {"adsorderamount", "17,000"},
                                                                    {"adsorderamount_avg", "5,666"},
                                                                    {"adsorderq", "2"},
                                                                    {"adsorderq_avg", 0.7},
                                                                    {"ads_margin", "-3,900"},
                                                                    {"ads_margin_avg", "-1,300"},
                                                                    {"roas", "191"},
                                                                    {"roas_zero", "340"},
                                                                    {"impressioncnt", "1,255"},
                                                                    {"impressioncnt_avg", "418"},
                                                                    {"clickcnt", "29"},
                                                                    {"clickcnt_avg", "9"},
                                                                    {"ctr", "2.31"},
                                                                    {"cpc", "306"},
                                                                    {"cvr", "6.9"},
                                                                    {"cps", "4,450"}};
  for (const auto& [key, value] : totals) EXPECT_EQ(t[key], value) << key;
  const auto& rows = (*s)["table_datas"];
  ASSERT_EQ(rows.size(), 3u);
  // The whole 5,000 of margin falls on this day: 5,000 - 1,100 = 3,900, with break-even at 10,000
  // / 5,000 = 200 %.
  EXPECT_EQ(rows[0], ordered_json::parse(R"({"adsdate":"12-31","adscost":"1,100",
      "adsorderamount":"10,000","adsorderq":"1","ads_margin":"3,900","roas":"909",
      "roas_zero":"200","impressioncnt":"100","clickcnt":"10","ctr":"10.0","cpc":"110",
      "cvr":"10.0","cps":"1,100"})"));
  // Without margin the day loses its full ad cost, and roas_zero, which would divide by that zero
  // margin, falls back to 0.
  EXPECT_EQ(rows[1]["ads_margin"], "-4,700");
  EXPECT_EQ(rows[1]["roas_zero"], "0");
  EXPECT_EQ(rows[2]["ctr"], "0.96");
  // The chart holds plain numbers where the table holds formatted text. The three days add up to
  // the total of -3,900.
  EXPECT_EQ((*s)["chart_datas"]["ads_margin"], ordered_json({3900, -4700, -3100}));
  // A group without rows: zeros and still one point per day.
  auto none = group_summary("g5", period(3, 1));
  EXPECT_EQ((*none)["total_datas"]["roas_zero"], "0");
  EXPECT_EQ((*none)["table_datas"].size(), 3u);
}

TEST_F(GroupReport, ResultKeywords) {
  auto k = table_groupreport_keyword("g1", period(3, 1));
  ASSERT_TRUE(k.ok()) << k.error();
  std::vector<std::string> order;
  for (const auto& r : *k) order.push_back(r["keyword"]);
  // The indexed checks below rely on this order: [3] is redshoes, [4] is 무클릭 and [5] is 캠핑의자.
  EXPECT_EQ(order, (std::vector<std::string>{"텀블러", "무드등", "등산양말", "redshoes", "무클릭",
                                             "캠핑의자"}));
  // cpc cannot be worked out from the other cells: 2,500 / 6 clicks would be 416, not 378. ac-or
  // is revenue minus cost, so no sales leave -2,500.
  EXPECT_EQ((*k)[0], ordered_json::parse(R"({"thumb":"http://img/p1.jpg","prdcode":"p1",
      "campaigncode":"c1","groupcode":"g1","bidtype":"auto","smart":"auto",
      "is_dup_keyword":"true","is_black":"false","another_ads":["g2"],"keyword":"텀블러",
      "search_keyword":"off","manual_cpc":0,"cpc":"378","min_cpc":"136","max_cpc":"500",
      "adscost":"2,500","roas":"0","orderamount":"0","ac-or":-2500,"orderq":"0","cvr":0.0,
      "impressioncnt":"80","clickcnt":"6","ctr":7.5})"));
  EXPECT_EQ((*k)[3]["roas"], "909");
  // With no click price to report, the lowest is null while cpc is the text 0, so readers must
  // handle both.
  EXPECT_TRUE((*k)[4]["min_cpc"].is_null());
  EXPECT_EQ((*k)[4]["cpc"], "0");
  EXPECT_EQ((*k)[5]["is_black"], "true");

  // The manual group: its own search keywords with bids, and false for a group without any.
  auto m = table_groupreport_mannual_keyword("g2", period(3, 1));
  ASSERT_TRUE(m.ok());
  // Figures here are numbers, not formatted text. redshoes had no traffic but is still listed with
  // its bid and zeros.
  EXPECT_EQ(*m, ordered_json::parse(R"([{"keyword":"텀블러","cpc":300,"real_cpc":333,
      "adscost":1100,"cvr":0.0,"roas":0,"orderamount":0,"ac-or":-1100,"orderq":0,
      "impressioncnt":60,"clickcnt":3,"ctr":5.0},{"keyword":"redshoes","cpc":500,"real_cpc":0,
      "adscost":0,"cvr":0.0,"roas":0,"orderamount":0,"ac-or":0,"orderq":0,"impressioncnt":0,
      "clickcnt":0,"ctr":0.0}])"));
  // Check for false before looping: a range-for over a JSON boolean visits the value itself once
  // instead of nothing.
  EXPECT_EQ(*table_groupreport_mannual_keyword("g1", period(3, 1)), ordered_json(false));
  EXPECT_EQ(*table_groupreport_black_keyword("g2"),
            ordered_json::parse(R"([{"black_keyword":"양말"}])"));
  // In the manual group the product's other manual group is none.
  auto own = table_groupreport_keyword("g2", period(3, 1));
  EXPECT_EQ((*own)[0]["search_keyword"], "on");
  EXPECT_EQ((*own)[0]["manual_cpc"], 300);
  // No other group gives an empty text, while g1's record above carries an array, so the type of
  // this member varies.
  EXPECT_EQ((*own)[0]["another_ads"], "");
  EXPECT_EQ((*own)[0]["smart"], "manual");
}

// Both tables split the same group totals: the options' costs of 8,400 and 500, like the
// placements' 8,300, 500 and 100, make 8,900.
TEST_F(GroupReport, OptionsAndPlacements) {
  auto o = group_option_table("g1", period(3, 1));
  ASSERT_TRUE(o.ok()) << o.error();
  ASSERT_EQ(o->size(), 2u);  // the option of the placeholder product is not listed
  EXPECT_EQ((*o)[0], ordered_json::parse(R"({"thumb":"http://img/p1.jpg","prdcode":"p1",
      "prdname":"상품1","optname":"빨강","deltype":"jet","ctr":9.41,"cvr":4.17,
      "adscost":"8,400","adsorderamount":"10,000","ads_margin":"-3,400","roas":"119",
      "impressioncnt":"255","clickcnt":"24","cpc":"350","adsorderq":"1","this_opt_q":"1",
      "other_opt_q":"0","cps":"8,400"})"));
  // Bought as o9, which has no margin rate: counted at half its revenue.
  EXPECT_EQ((*o)[1]["ads_margin"], "3,000");
  EXPECT_EQ((*o)[1]["other_opt_q"], "1");
  EXPECT_EQ((*o)[1]["deltype"], "direct");

  auto c = group_channel("g1", period(3, 1));
  ASSERT_TRUE(c.ok()) << c.error();
  // Cells are compared as exact text, including the space before a bracket, which the count rows
  // lack. Shares are of the row's total: 8,300 / 8,900 = 93.3 %. A placement without sales shows a
  // cost per sale of 0원 despite its 100원 of cost.
  EXPECT_EQ(*c, ordered_json::parse(R"j([
      ["항목","검색 영역","비검색 영역","리타켓팅 등","종합"],
      ["광고비","8,300원 (93.3 %)","500원 (5.6 %)","100원 (1.1 %)","8,900원"],
      ["광고매출","10,000원 (58.8 %)","7,000원 (41.2 %)","0원 (0.0 %)","17,000원"],
      ["광고효율","120%","1,400%","0%","191%"],
      ["노출수","245(19.5 %)","1,000(79.7 %)","10(0.8 %)","1,255"],
      ["클릭수","23(79.3 %)","5(17.2 %)","1(3.4 %)","29"],
      ["클릭율","9.39%","0.5%","10.0%","2.31%"],
      ["클릭단가","361원","100원","100원","306원"],
      ["광고판매수량","1개 (50.0 %)","1개 (50.0 %)","0개 (0.0 %)","2개"],
      ["전환율","4.35%","20.0%","0.0%","6.9%"],
      ["전환단가","8,300원","500원","0원","4,450원"]])j"));
}

}  // namespace
}  // namespace plumaro::ads
