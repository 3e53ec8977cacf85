// The product pages' figures over a small seller around a year end, reached by operation name.
#include "reports/product_detail.h"

#include <gtest/gtest.h>

#include "reports/testing_reports.h"

namespace plumaro::reports::testing {
namespace {

using ProductDetail = ReportTest;

// The expected values keep texts such as "90" apart from numbers such as 6, because the operations
// differ in which of the two they send. The figures also tie in with each other: December's
// 119,000 and the 30,000 of 01-01 in daily_sales add up to the 149,000 of product 100 in
// ajax_prdlist.
TEST_F(ProductDetail, Figures) {
  // Without start and end the operations fall back to their default period. The expected days run
  // from 2023-12-26 to 2024-01-01, which puts today at 2024-01-02 for these rows.
  const Args p100 = {{"prdcode", "100"}};
  // Each row gives the operation, its arguments, a path into the answer and the expected value.
  // The first option record can be checked by hand: 1 order plus 3 returns is total_orderq 4, 3 /
  // 4 is cancel_rate 75.0, 4 less 2 ad orders is normal_orderq 2, 20,000 / 5,000 is roas 400, and
  // 3,000 / 16,000 = 18.75 shows as 18.8. The daily record works alike: 6,000 / 30,000 is 20, and
  // 1 return of 4 is 25.
  expect_figures({
      // Best sellers of 30 days by order amount; the placeholder product is never listed.
      {"prdlist", {{"account", "acc"}}, "/0/amount", "146,000"},
      {"prdlist", {{"account", "acc"}}, "/0/prdname", "Alpha"},
      {"prdlist", {{"account", "acc"}}, "/1/prdcode", "200"},
      {"prdlist", {{"account", "acc"}}, "/1/thumb", ""},
      {"prdlist", {{"account", "acc"}}, "/3/prdcode", "500"},
      {"prdlist", {}, "/2/prdcode", "400"},
      // Products with an option on the storefront, newest first; empty texts sent as 0.
      {"ajax_prdlist",
       {{"account", "acc"}},
       "/0",
       Json{{"prdcode", "300"},
            {"prdname", 0},
            {"thumb", 0},
            {"orderq", "0"},
            {"amount", "0"},
            {"margin", "0"},
            {"adscost", "0"},
            {"roas", "0"},
            {"onsale", 0},
            {"createat", "2023-10-01"}}},
      {"ajax_prdlist",
       {{"account", "acc"}},
       "/1",
       Json{{"prdcode", "100"},
            {"prdname", "Alpha"},
            {"thumb", "t100"},
            {"orderq", "21"},
            {"amount", "149,000"},
            {"margin", "7,000"},
            {"adscost", "6,800"},
            {"roas", "294"},
            {"onsale", "Y"},
            {"createat", "2023-06-01"}}},
      // Header: option counts, 3-day against 21-day averages, links from the settings.
      {"prdinfo", p100, "/optcnt", 4},
      {"prdinfo", p100, "/optcnt_with_auto", 5},
      {"prdinfo", p100, "/delta_amount_i", 3905},
      {"prdinfo", p100, "/delta_margin", "-5,666"},
      {"prdinfo", p100, "/prd_coupang_link", "https://shop.example/vp/products/9001"},
      {"prdinfo", p100, "/prd_wing_link",
       "https://wing.example/tenants/seller-web/vendor-inventory/modify?vendorInventoryId=100"
       "&searchKeywordType=ALL&searchKeywords=&salesMethod=ALL&productStatus=ALL"
       "&stockSearchType=ALL&shippingFeeSearchType=ALL&displayCategoryCodes="
       "&listingStartTime=null&listingEndTime=null&saleEndDateSearchType=ALL"
       "&bundledShippingSearchType=ALL&upBundling=ALL&displayDeletedProduct=false"
       "&shippingMethod=ALL&exposureStatus=ALL&locale=ko_KR"
       "&sortMethod=SORT_BY_REGISTRATION_DATE&countPerPage=50&page=1"},
      // Summary of 2023-12-26..2024-01-01 against the account.
      {"sales_summary", p100, "/adscost_rate", 6},
      {"sales_summary", p100, "/adsorderq_rate", 10},
      {"sales_summary", p100, "/ads_cvr", 4.17},
      {"sales_summary", p100, "/ctr", 2.67},
      {"sales_summary", p100, "/valid_opt_cnt", 4},
      {"sales_summary", p100, "/account", "acc"},
      {"sales_summary", p100, "/normal_orderq", "17"},
      {"sales_summary", p100, "/account_amount", "110,000"},
      {"sales_summary", p100, "/amount_contribute", "90"},
      {"sales_summary", p100, "/margin_contribute", "-113"},
      {"sales_summary", p100, "/total_cvr", "5.43"},
      {"sales_summary", p100, "/returncnt", "3"},
      {"sales_summary", p100, "/cancel_rate", "15"},
      {"sales_summary", p100, "/margin_rate", "-3"},
      {"sales_summary", p100, "/roas", "294"},
      {"sales_summary", p100, "/pure_orderq_avg", "2.3"},
      {"sales_summary", p100, "/amount_avg", "14,142"},
      {"sales_summary", p100, "/margin_avg", "-428"},
      {"sales_summary", p100, "/margin_per", "-187"},
      // Per option; the ad quantity is what the product's ads sold of the option.
      {"api_option_performance", p100, "/0",
       Json{{"thumb", "ot1001"},
            {"optname", "A-red"},
            {"deltype", "jet"},
            {"optcode", "1001"},
            {"orderamount", "16,000"},
            {"margin", "3,000"},
            {"marginrate", "18.8"},
            {"orderq", "1"},
            {"returncnt", "3"},
            {"total_orderq", "4"},
            {"cancel_rate", "75.0"},
            {"adsorderq", "2"},
            {"normal_orderq", 2},
            {"adscost", "5,000"},
            {"adsorderamount", "20,000"},
            {"roas", "400"},
            {"marginper", "3,000"}}},
      {"api_option_performance", p100, "/1/marginrate", "-100.0"},
      {"api_option_performance", p100, "/1/cancel_rate", "0.0"},
      {"api_option_performance", p100, "/1/adsorderq", "1"},
      {"api_option_performance", p100, "/1/thumb", "static/assets/img/direct_product.png"},
      {"api_option_performance", p100, "/2/optcode", "1003"},
      {"api_option_performance", p100, "/2/cancel_rate", "0"},
      {"api_option_performance", p100, "/3/optcode", "1004"},
      // Days across the year end; contributions over a day the account nets to 0 read 100.
      {"daily_sales", p100, "/orderdate_c",
       Json{"12-26", "12-27", "12-28", "12-29", "12-30", "12-31", "01-01"}},
      {"daily_sales", p100, "/margin_rate_c", Json{0, -25, 20, 0, -20, -100, 20}},
      {"daily_sales", p100, "/amount_contribute_c", Json{0, 100, 100, 0, -100, 61, 96}},
      {"daily_sales", p100, "/table_datas/6",
       Json{{"orderdate", "01-01"},
            {"amount", "30,000"},
            {"margin", "6,000"},
            {"margin_rate", "20"},
            {"orderq", "3"},
            {"returncnt", "1"},
            {"total_orderq", "4"},
            {"return_rate", "25"},
            {"adsorderq", "2"},
            {"adsorderq_rate", "50"},
            {"normal_orderq", "2"},
            {"normal_orderq_rate", "50"},
            {"ads_cvr", 5.0}}},
      // A year: the months from the first to the last with the product's sales.
      {"daily_sales",
       {{"prdcode", "100"}, {"start", "366"}, {"end", "2"}, {"type", "year"}},
       "/orderdate_c",
       Json{"2023-11", "2023-12"}},
      {"daily_sales",
       {{"prdcode", "100"}, {"start", "366"}, {"end", "2"}, {"type", "year"}},
       "/amount_c",
       Json{90000, 119000}},
  });
  // Index 3 above is product 500, so a size of 4 shows that nothing follows it. The list's limit
  // of 11 is not reached by this data.
  EXPECT_EQ(run("prdlist", {{"account", "acc"}}).size(), 4u);
  // The two rows are 300 and 100. Products 200 and 500 are among the best sellers but missing
  // here, since this table needs an option on the storefront.
  EXPECT_EQ(run("ajax_prdlist", {{"account", "acc"}}).size(), 2u);
  // Counted back from 2024-01-02, 366 days is 2023-01-01 and 2 days is 2023-12-31, so the period
  // is exactly one calendar year. Product 300 has no sales to mark a first and last month and
  // keeps all twelve points, whereas product 100 above is cut to November and December.
  const auto year300 =
      run("daily_sales", {{"prdcode", "300"}, {"start", "366"}, {"end", "2"}, {"type", "year"}});
  EXPECT_EQ(year300["orderdate_c"].size(), 12u);
}

TEST_F(ProductDetail, StockTable) {
  const auto rows = run("table_stock_info", {{"prdcode", "100"}});
  // Auto-generated options are left out; a negative day does not lower the week's sales.
  const std::vector<std::tuple<std::string, double, Json>> want = {
      {"1001", 0.4, 25},
      {"1002", 0.1, "품절"},
      {"1004", 2.0, "1개월 이상"},
      {"1005", 0.0, "판매기록 없음"},
  };
  // This has to end the test on a mismatch: rows is const, and operator[] on a const nlohmann
  // array does not check the index, so the loop could read past the end.
  ASSERT_EQ(rows.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // The estimate is held as Json because the column is a number for some options and a text for
    // others.
    const auto& [optcode, soldperday, estimate] = want[i];
    EXPECT_EQ(rows[i]["optcode"], optcode);
    // The comparison with the double is exact, so the operation itself must round to one decimal.
    // One piece in seven days is 0.142..., which would not equal 0.1.
    EXPECT_EQ(rows[i]["soldperday"], soldperday) << optcode;
    EXPECT_EQ(rows[i]["estimatesoldout"], estimate) << optcode;
  }
  // Option 1002 still sold 0.1 a day, so its sold-out text follows from the stock of 0 and goes
  // before any estimate in days.
  EXPECT_EQ(rows[1]["stock"], 0);
}

// Failures are recognised by a piece of their message, so the wording may change as long as the
// reason or the offending value stays in it.
TEST_F(ProductDetail, RefusalsAndEmptyPeriods) {
  // Days count backwards from today, so start 1 with end 7 begins after it ends. It must fail, not
  // be swapped or summed as an empty period.
  EXPECT_NE(failure_of("sales_summary", {{"prdcode", "100"}, {"start", "1"}, {"end", "7"}})
                .find("reversed"),
            std::string::npos);
  EXPECT_NE(failure_of("daily_sales", {{"prdcode", "100"}, {"type", "weekly"}}).find("weekly"),
            std::string::npos);
  EXPECT_NE(failure_of("prdinfo", {}).find("prdcode"), std::string::npos);
  // Product 777 has no catalogue entry and therefore no account to compare with. Product 300 below
  // has an entry but no sales, and that succeeds.
  EXPECT_NE(failure_of("sales_summary", {{"prdcode", "777"}}).find("777"), std::string::npos);
  // A product without rows divides by zero everywhere: fallbacks, never NaN.
  for (const char* op : {"sales_summary", "daily_sales", "prdinfo"})
    expect_finite(op, {{"prdcode", "300"}});
  // The fallback texts differ by figure: total_cvr keeps its decimal, margin_per does not.
  const auto empty = run("sales_summary", {{"prdcode", "300"}});
  EXPECT_EQ(empty["margin_per"], "0");
  EXPECT_EQ(empty["total_cvr"], "0.0");
  EXPECT_EQ(empty["amount_contribute"], "0");
}

}  // namespace
}  // namespace plumaro::reports::testing
