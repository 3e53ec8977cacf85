// The product pages against a store on disk: every page answers with the report operations' own
// figures, bad input (unknown or foreign products, no chosen product, malformed periods and
// forms) gets a clear message and writes nothing, and portal texts stay text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "reports/period_reports.h"
#include "reports/product_detail.h"
#include "reports/testing_reports.h"
#include "store/db.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
using nlohmann::ordered_json;
using testing::AppFixture;
using testing::Browser;
using testing::Reply;

Services two_accounts() {
  Services s;
  s.account_info = []() -> Result<nlohmann::json> {
    return nlohmann::json{{"account_number", 2}, {"account_list", {"acc", "other"}}};
  };
  return s;
}

bool has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// What a bad request may not change: the costs, the thresholds, the default factors.
std::string written_state() {
  auto db = store::db_conn();
  std::string out;
  for (const char* sql :
       {"SELECT group_concat(optcode || ':' || ifnull(prdcost, '-') || ':' ||"
        " ifnull(realshipcost, '-') || ':' || ifnull(jetcost, '-'), ',') FROM optlist",
        "SELECT ifnull(group_concat(report || '=' || value, ','), '') FROM attention_value",
        "SELECT group_concat(prdcost || '/' || realshipcost || '/' || jetcost) FROM df"}) {
    SQLite::Statement q(db, sql);
    if (q.executeStep() && !q.getColumn(0).isNull()) out += q.getColumn(0).getString();
    out += "|";
  }
  return out;
}

std::string json_message(const Reply& r) {
  auto j = ordered_json::parse(r.body, nullptr, false);
  return j.is_object() ? j.value("message", "") : "";
}

// Every page of the product routes, after product 100 was chosen: it renders and shows its
// heading; the JSON endpoints answer the report operations' records.
TEST(ProductPages, EveryPageRendersAndTheEndpointsAnswerTheReports) {
  reports::testing::ReportStore store;
  AppFixture f(two_accounts());
  Browser b(f);
  ASSERT_EQ(b.get("/detail_report?prdcode=100").status, 200);
  struct Case {
    const char* path;
    const char* shows;
  };
  const Case pages[] = {
      {"/prdlist", "상품 비용 엑셀"},
      {"/product_report_main", "최근 30일 많이 팔린 상품"},
      {"/prd_rank", "불러오는 중"},
      {"/prd_rank?rank_name=roas", "data-rank-name=\"roas\""},
      {"/soldout", "data-fragment=\"/attention_stock\""},
      {"/rank_amount", "매출 TOP"},
      {"/rank_margin_reverse", "적자 상품"},
      {"/rank_roas", "ROAS TOP"},
      {"/prd_detail_report", "리포트를 볼 상품을 고르세요"},
      {"/select_prd", "리포트를 볼 상품을 고르세요"},
      {"/detail_report?prdcode=100", "옵션별 재고"},
      {"/detail_sales_report", "일별 실적"},
      {"/detail_sales_report?page_name=option", "옵션별 실적"},
      {"/detail_ads_report", "일별 광고 실적"},
      {"/detail_ads_report?page_name=option", "옵션별 광고 실적"},
      {"/opt_info", "옵션별 단위 마진"},
      {"/predict_prd", "6개월 판매 예측"},
      {"/margin_cal", "광고 계획으로 마진 계산"},
      {"/keyword_rank", "키워드 순위"},
      {"/attention", "data-fragment=\"/attention_stock\""},
      {"/prd_attention?attention_name=roas_dec", "data-fragment=\"/attention_roas_dec\""},
      {"/attention_stock", "기준 저장"},
      {"/attention_amount_inc", "attention_amount_inc_delta"},
      {"/term", "기간 전체 실적"},
      {"/term_report", "쿠팡 정산 추정"},
      {"/term_prd_performance", "상품별 실적"},
  };
  for (const Case& c : pages) {
    SCOPED_TRACE(c.path);
    Reply r = b.get(c.path);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, c.shows)) << c.shows;
    EXPECT_FALSE(has(r.body, "alert-danger")) << "a page of a good request shows an error";
  }

  // The sales page shows the summary of the operation for the session's period (7..1).
  auto summary = reports::sales_summary("100", 7, 1);
  ASSERT_TRUE(summary.ok());
  EXPECT_TRUE(has(b.get("/detail_sales_report").body,
                  "data-figure=\"amount\">" + (*summary)["amount"].get<std::string>() + "<"));

  struct Endpoint {
    const char* path;
    ordered_json expected;
  };
  const Endpoint endpoints[] = {
      {"/table_prdlist", *reports::table_prdlist("all")},
      {"/api_option_performance", *reports::api_option_performance("100", 7, 1)},
      {"/table_stock_info", *reports::table_stock_info("100")},
      {"/term_prd_performance_table", *reports::term_prd_performance_table("all", 7, 1)},
  };
  for (const Endpoint& e : endpoints) {
    SCOPED_TRACE(e.path);
    Reply r = b.get(e.path);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(ordered_json::parse(r.body)["data"].dump(), e.expected.dump());
  }
}

// A new user's empty store: every page that needs no product renders without an error.
TEST(ProductPages, AnEmptyStoreRendersEveryPageWithoutAnError) {
  store::testing::TestStore store;
  AppFixture f(Services{});
  Browser b(f);
  for (const char* path :
       {"/prdlist", "/product_report_main", "/prd_rank", "/soldout", "/rank_amount", "/rank_roas",
        "/prd_detail_report", "/select_prd", "/attention", "/prd_attention", "/attention_stock",
        "/attention_roas_dec", "/term", "/term_report", "/term_prd_performance"}) {
    SCOPED_TRACE(path);
    Reply r = b.get(path);
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(has(r.body, "alert-danger"));
  }
  for (const char* path : {"/api_ajax_prdlist", "/table_prdlist", "/term_prd_performance_table"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ordered_json::parse(b.get(path).body)["data"], ordered_json::array());
  }
}

// Bad input: a clear message (flash on the next page, or a JSON message), never a 500, and
// nothing written.
TEST(ProductPages, BadInputGetsAMessageAndWritesNothing) {
  reports::testing::ReportStore store;
  AppFixture f(two_accounts());
  const std::string before = written_state();
  struct Case {
    const char* name;
    const char* account;  // selected with the switcher first; nullptr keeps "all"
    bool choose_100;      // product 100 chosen before the request
    const char* method;
    const char* path;
    httplib::Params form;
    const char* lands_on;  // the redirect's target, or nullptr when the answer is the page
    const char* says;      // in the page shown (after the redirect) or in the JSON message
  };
  const std::vector<Case> cases = {
      {"unknown product",
       nullptr,
       false,
       "GET",
       "/detail_report?prdcode=777",
       {},
       "/prd_detail_report",
       "상품 코드 777에 해당하는 상품이 없습니다"},
      {"markup as product code",
       nullptr,
       false,
       "GET",
       "/detail_report?prdcode=%3Cb%3Ex",
       {},
       "/prd_detail_report",
       "상품 코드 &lt;b&gt;x에 해당하는"},
      {"product of another account",
       "other",
       false,
       "GET",
       "/detail_report?prdcode=100",
       {},
       "/prd_detail_report",
       "선택한 판매자 계정(other)의 상품이 아닙니다"},
      {"switched away from the chosen product",
       "other",
       true,
       "GET",
       "/detail_sales_report",
       {},
       "/prd_detail_report",
       "선택한 판매자 계정(other)의 상품이 아닙니다"},
      {"no product chosen",
       nullptr,
       false,
       "GET",
       "/detail_ads_report",
       {},
       "/prd_detail_report",
       "상품을 먼저 선택해 주세요"},
      {"no product chosen, margin calculator",
       nullptr,
       false,
       "GET",
       "/margin_cal",
       {},
       "/prd_detail_report",
       "상품을 먼저 선택해 주세요"},
      {"no product chosen, table",
       nullptr,
       false,
       "GET",
       "/table_stock_info",
       {},
       nullptr,
       "상품을 먼저 선택해 주세요"},
      {"malformed period keeps the last one",
       nullptr,
       true,
       "GET",
       "/detail_sales_report?type=modal&start_date=abc&end_date=",
       {},
       nullptr,
       "(7일)"},
      {"unknown period kind",
       nullptr,
       false,
       "GET",
       "/term_report?type=decade&start_date=9",
       {},
       nullptr,
       "(7일)"},
      {"reversed period",
       nullptr,
       false,
       "GET",
       "/term_report?type=modal&start_date=2024-01-01&end_date=2023-12-20",
       {},
       nullptr,
       "기간의 시작일이 종료일보다 늦습니다"},
      {"unknown watch list",
       nullptr,
       false,
       "GET",
       "/prd_attention?attention_name=x%3Cy",
       {},
       nullptr,
       "알 수 없는 관심 목록입니다"},
      {"threshold not a number",
       nullptr,
       false,
       "POST",
       "/change_attention_value",
       {{"attention_name", "stock"}, {"attention_stock_base_days", "many"}},
       "/prd_attention?attention_name=stock",
       "기준값을 저장하지 못했습니다"},
      {"threshold of no list",
       nullptr,
       false,
       "POST",
       "/change_attention_value",
       {{"attention_name", "stock"}, {"prdcost", "1"}},
       "/prd_attention?attention_name=stock",
       "기준값을 저장하지 못했습니다"},
      {"cost column not allowed",
       nullptr,
       false,
       "POST",
       "/api_costinfo",
       {{"fixid", "prdname_1001"}, {"costval", "1"}},
       nullptr,
       "비용을 저장하지 못했습니다"},
      {"cost of no option",
       nullptr,
       false,
       "POST",
       "/api_costinfo",
       {{"fixid", "prdcost_424242"}, {"costval", "1"}},
       nullptr,
       "비용을 저장하지 못했습니다"},
      {"cost without option code",
       nullptr,
       false,
       "POST",
       "/api_costinfo",
       {{"fixid", "prdcost"}, {"costval", "1"}},
       nullptr,
       "비용 항목과 옵션 코드가 없습니다"},
      {"cost not a number",
       nullptr,
       false,
       "POST",
       "/api_costinfo",
       {{"fixid", "prdcost_1001"}, {"costval", "abc"}},
       nullptr,
       "비용을 저장하지 못했습니다"},
      {"unit cost of another product's option",
       nullptr,
       true,
       "POST",
       "/api_cost_change_",
       {{"id", "prdcost_4001"}, {"costval", "1"}},
       nullptr,
       "이 상품의 옵션이 아닙니다"},
      {"calculator with letters",
       nullptr,
       true,
       "POST",
       "/cal_result",
       {{"set_adscost", "ten"}, {"set_roas", "300"}, {"set_adsorderamount_rate", "50"}},
       nullptr,
       "정수로 입력해 주세요"},
      {"calculator with a share of 0",
       nullptr,
       true,
       "POST",
       "/cal_result",
       {{"set_adscost", "1000"}, {"set_roas", "300"}, {"set_adsorderamount_rate", "0"}},
       nullptr,
       "data-cal-message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser b(f);
    if (c.choose_100) {
      ASSERT_EQ(b.get("/detail_report?prdcode=100").status, 200);
    }
    if (c.account) {
      ASSERT_EQ(b.post("/change_account", {{"account", c.account}}).status, 302);
    }
    Reply r = std::string(c.method) == "GET" ? b.get(c.path) : b.post(c.path, c.form);
    ASSERT_NE(r.status, 500);
    if (c.lands_on) {
      ASSERT_EQ(r.status, 302);
      EXPECT_EQ(r.location, c.lands_on);
      r = b.follow(r);
    }
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, c.says) || has(json_message(r), c.says)) << r.body.substr(0, 2000);
    EXPECT_EQ(written_state(), before);
  }
  // The JSON endpoint without a product code (the page never sends one) says so.
  Browser b(f);
  Reply r = b.post("/api_ajax_optlist", {});
  EXPECT_EQ(json_message(r), "상품 코드가 없습니다.");
  // A refused product is not kept for the next pages.
  ASSERT_EQ(b.get("/detail_report?prdcode=100").status, 200);
  ASSERT_EQ(b.get("/detail_report?prdcode=777").status, 302);
  EXPECT_TRUE(has(b.get("/opt_info").body, "data-prdcode>100<"));
}

TEST(ProductPages, CostsAreSavedThroughTheFormsAndTheWorkbookRoutesAnswerTheirTexts) {
  reports::testing::ReportStore store;
  std::vector<std::string> opened;
  Services s = two_accounts();
  s.open_with_default_app = [&opened](const std::string& path) {
    opened.push_back(path);
    return ok();
  };
  AppFixture f(s);
  Browser b(f);
  Reply r = b.post("/api_costinfo", {{"fixid", "prdcost_1001"}, {"costval", "3500"}});
  EXPECT_EQ(ordered_json::parse(r.body)["data"], ordered_json::array({"200"}));
  {
    auto db = store::db_conn();
    EXPECT_EQ(db.execAndGet("SELECT prdcost FROM optlist WHERE optcode = '1001'").getInt64(), 3500);
  }
  ASSERT_EQ(b.get("/detail_report?prdcode=100").status, 200);
  r = b.post("/api_cost_change_", {{"id", "jetcost_1001"}, {"costval", "2500"}});
  EXPECT_TRUE(ordered_json::parse(r.body)["data"].is_array()) << r.body;
  {
    auto db = store::db_conn();
    EXPECT_EQ(db.execAndGet("SELECT jetcost FROM optlist WHERE optcode = '1001'").getInt64(), 2500);
  }

  r = b.get("/openexcel");
  ASSERT_EQ(opened.size(), 1u) << r.body;
  EXPECT_EQ(r.body, opened[0] + "에 엑셀파일이 생성됐습니다.");
  r = b.follow(b.get("/updateexcel"));
  EXPECT_TRUE(has(r.body, "비용이 업데이트 완료됐습니다") ||
              has(r.body, "정보 적용에 실패했습니다"));
  // The workbook is deleted once read back: a second read-back finds nothing.
  r = b.follow(b.get("/updateexcel"));
  EXPECT_TRUE(
      has(r.body, "정보 적용에 실패했습니다. 파일위치 및 데이터 형식을 다시 확인해 주세요."));

  s.open_with_default_app = nullptr;
  AppFixture without_opener(s);
  Browser c(without_opener);
  EXPECT_EQ(c.get("/openexcel").body,
            "38번 과정에서 오류 발생 / 엑셀 파일을 모두 닫고 다시 시도해주세요.");

  r = b.post("/apt_save_defualt_value", {{"prdcost", "25"}, {"realshipcost", "3100"}});
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(has(b.get("/prdlist").body, "value=\"3100\""));
}

TEST(ProductPages, PeriodsWatchListsAndForecastFollowTheirRules) {
  reports::testing::ReportStore store;
  AppFixture f(two_accounts());
  Browser b(f);
  {
    // A product created ten days before today, with a sale.
    auto db = store::db_conn();
    db.exec(
        "INSERT INTO prdlist (account, prdcode, prdname, thumb, createat) VALUES"
        " ('acc', '700', '<script>alert(1)</script> 새 상품', 'https://img.example/7.jpg',"
        " '2023-12-23');"
        "INSERT INTO optlist (account, optcode, prdcode, optname, deltype) VALUES"
        " ('acc', '7001', '700', '<b>굵게</b>', 'direct');"
        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount,"
        " margin) VALUES ('acc', '2023-12-30', '7001', '700', 'direct', 1, 5000, 900);");
  }
  ASSERT_EQ(b.get("/detail_report?prdcode=700").status, 200);
  // The sales report is held to the product's first day, the ad report is not.
  Reply sales = b.get("/detail_sales_report?type=&start_date=30");
  EXPECT_TRUE(has(sales.body, "(10일)")) << sales.body.substr(0, 3000);
  Reply ads = b.get("/detail_ads_report?type=&start_date=30");
  EXPECT_TRUE(has(ads.body, "(30일)"));

  // Portal texts stay text, in the page and in the JSON the page embeds.
  EXPECT_FALSE(has(sales.body, "<script>alert(1)</script>"));
  EXPECT_TRUE(has(sales.body, "&lt;script&gt;alert(1)&lt;/script&gt; 새 상품"));
  auto option_json = b.get("/api_option_performance");
  EXPECT_TRUE(has(option_json.body, "<b>굵게</b>"));  // JSON data; the page's script sets text
  auto month = b.get("/detail_sales_report?type=year&year=2023");
  EXPECT_TRUE(has(month.body, "\"orderdate_c\":[\"2023-"));

  // Without a query or a stored name the sell-out list shows; a name in the query is kept.
  Browser fresh(f);
  EXPECT_TRUE(has(fresh.get("/prd_attention").body, "/attention_stock\""));
  EXPECT_TRUE(
      has(fresh.get("/attention?attention_name=margin_dec").body, "/attention_margin_dec\""));
  EXPECT_TRUE(has(fresh.get("/prd_attention").body, "/attention_margin_dec\""));
  Reply saved = fresh.post("/change_attention_value",
                           {{"attention_name", "roas_inc"}, {"attention_roas_inc_delta", "150"}});
  EXPECT_EQ(saved.location, "/prd_attention?attention_name=roas_inc");
  EXPECT_TRUE(has(fresh.get("/attention_roas_inc").body, "value=\"150\""));

  // The forecast keyword is kept without spaces and in lower case; without search counts it is
  // answered with the "small" message.
  Reply small = b.post("/predict_prd_sale", {{"target_keyword", " Big  Towel "}});
  auto answer = ordered_json::parse(small.body);
  EXPECT_EQ(answer["status"], "small");
  EXPECT_EQ(answer["data"],
            "해당 키워드의 네이버 데이터가 충분하지 않습니다. 다른 키워드를 사용하세요");
  EXPECT_TRUE(has(b.get("/predict_prd").body, "value=\"bigtowel\""));

  // Three years of daily search counts with a yearly season: the forecast page fragment comes
  // back with the product's projection.
  {
    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    SQLite::Statement ins(db,
                          "INSERT INTO naver_daily_search (keyword, last_check, period, search_cnt)"
                          " VALUES ('bigtowel', '2024-01-01', ?, ?)");
    for (int y = 2021; y <= 2023; ++y)
      for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 28; ++d) {
          char day[16];
          std::snprintf(day, sizeof day, "%04d-%02d-%02d", y, m, d);
          ins.bind(1, day);
          ins.bind(2, static_cast<int64_t>(1000 + 40 * ((m * 7) % 12) + (y - 2021) * 50 + d % 5));
          ins.exec();
          ins.reset();
        }
    tx.commit();
  }
  answer = ordered_json::parse(b.post("/predict_prd_sale", {{"target_keyword", "BIG towel"}}).body);
  ASSERT_EQ(answer["status"], "success") << answer.dump();
  EXPECT_TRUE(has(answer["data"].get<std::string>(), "이전 30일(보정값)"));
}

}  // namespace
}  // namespace plumaro::app
