// The product ad report over a small seller around a year end.
#include "reports/product_ads.h"

#include <gtest/gtest.h>

#include "reports/testing_reports.h"

namespace plumaro::reports::testing {
namespace {

using ProductAds = ReportTest;

TEST_F(ProductAds, Figures) {
  const Args p100 = {{"prdcode", "100"}};
  const Args p200 = {{"prdcode", "200"}};
  expect_figures({
      // Groups of the product over the last 7 days; the unknown group is never listed.
      {"rel_ads_info", p100, "",
       Json::array({Json{{"campaigncode", "71"},
                         {"campaignname", "C-one"},
                         {"groupcode", "501"},
                         {"groupname", "G-one"},
                         {"roas", "300"},
                         {"adscost", "3,000"},
                         {"adsorderamount", "9,000"}},
                    Json{{"campaigncode", "72"},
                         {"campaignname", ""},
                         {"groupcode", "502"},
                         {"groupname", "미상"},
                         {"roas", "0"},
                         {"adscost", "0"},
                         {"adsorderamount", "0"}}})},
      // Unit cost of 1001 without ads: 3,000 + 2,000 jet + 1,080 fee; B = 20,000 - 2 x 6,080.
      {"prd_ads_summary", p100, "",
       Json{{"amount", "99,000"},
            {"adscost", "6,800"},
            {"adscost_avg", "971"},
            {"adscost_rate", 6},
            {"adsorderamount", "20,000"},
            {"adsorderamount_avg", "2,857"},
            {"adsorderamount_rate", 20},
            {"margin", "-3,000"},
            {"ads_margin", "1,040"},
            {"roas", "294"},
            {"roas_total", "1,455"},
            {"roas_zero", "255"},
            {"impressioncnt", "1"},
            {"impressioncnt_avg", "257"},
            {"clickcnt", "48"},
            {"clickcnt_avg", "6"},
            {"adsorderq", "2"},
            {"adsorderq_avg", 0},
            {"ctr", 2.67},
            {"cvr", 4.17},
            {"cps", "3,400"},
            {"valid_opt_cnt", 4}}},
      // Without ad cost ROAS is the plain number 0, the rest stay display texts.
      {"prd_ads_summary", p200, "/roas", 0},
      {"prd_ads_summary", p200, "/roas_total", 0},
      {"prd_ads_summary", p200, "/roas_zero", "0"},
      {"prd_ads_summary", p200, "/adscost", "0"},
      // A refund day with ad revenue shows an ad share of 100, not a negative share.
      {"daily_ads", p100, "/adsorderamount_rate_c", Json{0, 0, 0, 0, 100, 0, 61}},
      {"daily_ads", p100, "/ctr_c", Json{0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 4.0}},
      {"daily_ads", p100, "/table_datas/6",
       Json{{"orderdate", "01-01"},
            {"amount", "30,000"},
            {"adscost", "5,000"},
            {"adscost_rate", "16"},
            {"adsorderamount", "18,500"},
            {"adsorderamount_rate", "61"},
            {"roas", "370"},
            {"roas_total", "600"},
            {"impressioncnt", "1,000"},
            {"clickcnt", "40"},
            {"ctr", "4.0"},
            {"adsorderq", "2"},
            {"cvr", "5.0"},
            {"cps", "2,500"}}},
      {"daily_ads",
       {{"prdcode", "100"}, {"start", "366"}, {"end", "2"}, {"type", "year"}},
       "/orderdate_c",
       Json{"2023-11", "2023-12"}},
      // Options with ad cost, auto-generated ones left out.
      {"option_ads_performance", p100, "",
       Json::array({Json{{"optname", "A-red"},
                         {"deltype", "jet"},
                         {"optcode", "1001"},
                         {"adscost", "5,000"},
                         {"adsorderamount", "20,000"},
                         {"roas", "400"},
                         {"impressioncnt", "1,000"},
                         {"clickcnt", "40"},
                         {"ctr", 4.0},
                         {"adsorderq", "2"},
                         {"cvr", 5.0},
                         {"cps", "2,500"}},
                    Json{{"optname", "A-big"},
                         {"deltype", "direct"},
                         {"optcode", "1004"},
                         {"adscost", "1,000"},
                         {"adsorderamount", "0"},
                         {"roas", "0"},
                         {"impressioncnt", "500"},
                         {"clickcnt", "5"},
                         {"ctr", 1.0},
                         {"adsorderq", "0"},
                         {"cvr", 0.0},
                         {"cps", "0"}}})},
  });
}

TEST_F(ProductAds, AdMarginBelowZero) {
  // Option 3001 has no price: its unit cost is the default shipping cost, 3,000, above the
  // revenue of its one ad order.
  store_.add({{.orderdate = "2024-01-01",
               .optcode = "3001",
               .prdcode = "300",
               .adscost = 500,
               .adsorderamount = 2000,
               .adsorderq = 1}});
  const auto summary = run("prd_ads_summary", {{"prdcode", "300"}});
  EXPECT_EQ(summary["ads_margin"], "-1,500");
  EXPECT_EQ(summary["roas_zero"], "-200");
  // No amount but ad revenue: the share is 100.
  EXPECT_EQ(summary["adsorderamount_rate"], 100);
}

TEST_F(ProductAds, RefusalsAndEmptyPeriods) {
  for (const char* op : {"prd_ads_summary", "daily_ads", "option_ads_performance"}) {
    EXPECT_NE(failure_of(op, {{"prdcode", "100"}, {"start", "1"}, {"end", "7"}}).find("reversed"),
              std::string::npos)
        << op;
    expect_finite(op, {{"prdcode", "300"}});
  }
  EXPECT_NE(failure_of("rel_ads_info", {}).find("prdcode"), std::string::npos);
  EXPECT_TRUE(run("rel_ads_info", {{"prdcode", "300"}}).empty());
}

}  // namespace
}  // namespace plumaro::reports::testing
