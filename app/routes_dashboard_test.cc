// The dashboard and its endpoints against a store on disk: the figures are the report
// operations' own, the account follows the switcher, a new user's empty store is not an error,
// and the entries of later pages say what they wait for.
#include <gtest/gtest.h>

#include <string>

#include "app/app_test_support.h"
#include "reports/dashboard.h"
#include "reports/dashboard_lists.h"
#include "reports/testing_reports.h"
#include "reports/today.h"
#include "store/db.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
using nlohmann::ordered_json;
using testing::AppFixture;
using testing::Browser;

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

// The shown figure of the element marked data-figure="key", up to its unit.
std::string shown(const std::string& body, const std::string& key) {
  // The mark ends with the closing quote and bracket, so the key matches whole and data-figure has
  // to be the last attribute of its tag. For data-figure="month_margin">1,200원 the figure starts
  // right after the bracket.
  const std::string mark = "data-figure=\"" + key + "\">";
  auto at = body.find(mark);
  // The key is named in the returned text, so a dropped element fails the comparison with a
  // readable value and cannot pass as an empty figure.
  if (at == std::string::npos) return "<missing " + key + ">";
  at += mark.size();
  // The set is searched byte by byte, so in UTF-8 the first byte of 원 already ends the figure:
  // 12,000원< gives 12,000. Digits, commas and signs are ASCII and cannot collide with those bytes.
  return body.substr(at, body.find_first_of("<원%", at) - at);
}

TEST(Dashboard, ShowsTheReportFiguresOfTheSelectedAccount) {
  reports::testing::ReportStore store;
  AppFixture f(two_accounts());
  Browser b(f);
  // The order matters: the chosen account stays in the browser's session from pass to pass, and
  // the checks after the loop rely on "other" being the last one selected.
  for (const std::string account : {"all", "acc", "other"}) {
    SCOPED_TRACE(account);
    // Nothing is posted for "all", so the first pass checks what a session that has chosen no
    // account sees.
    if (account != "all") {
      ASSERT_EQ(b.post("/change_account", {{"account", account}}).status, 302);
    }
    auto page = b.get("/dashboard");
    ASSERT_EQ(page.status, 200);
    // The expected values come from the same operation on the same store, so this test covers the
    // choice of account and the display, not the arithmetic of the reports.
    auto summary = reports::dashboard_summary(account);
    ASSERT_TRUE(summary.ok());
    ASSERT_TRUE(summary->is_object());
    for (const char* key : {"year_orderamount", "month_margin", "yesterday_orderamount",
                            "seven_margin", "delta_orderamount", "yesterday_roas"})
      EXPECT_EQ(shown(page.body, key), (*summary)[key].get<std::string>()) << key;
    EXPECT_FALSE(has(page.body, "data-empty-note"));

    auto table = b.get("/api_table_dashboard_prdreport");
    // The comparison is on dumped text, and ordered_json keeps insertion order, so a changed key
    // order fails too. An answer without "data" dumps as null and fails here without throwing.
    EXPECT_EQ(ordered_json::parse(table.body)["data"].dump(),
              reports::table_dashboard_prdreport(account)->dump());
    auto chart = b.get("/api_chart_dashboard_monthly_sales");
    EXPECT_EQ(ordered_json::parse(chart.body)["data"].dump(),
              reports::chart_dashboard_monthly_sales(account)->dump());
  }
  // The switcher's summary is refreshed on every view.
  auto page = b.get("/dashboard");
  EXPECT_TRUE(has(page.body, "등록된 계정 2개"));
  // No account has been posted since the last pass, so the selection must have outlived the page
  // and endpoint requests in between.
  EXPECT_TRUE(has(page.body, "<option value=\"other\" selected>"));
}

TEST(Dashboard, EmptyStoreShowsZerosEmptyChartsAndTheFirstCollectionLine) {
  store::testing::TestStore store;
  AppFixture f(Services{});
  Browser b(f);
  auto page = b.get("/dashboard");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "data-empty-note"));
  EXPECT_TRUE(has(page.body, "첫 데이터 수집이 끝나면"));
  // An exact "0" also proves that the element is still drawn without data, since a missing one
  // would give the "<missing" text.
  EXPECT_EQ(shown(page.body, "year_orderamount"), "0");
  EXPECT_EQ(shown(page.body, "delta_roas"), "0");
  // This element carries data-watch, which shown() does not look for. The brackets on both sides
  // pin the whole value, so 10 would not match.
  EXPECT_TRUE(has(page.body, "data-watch=\"attention_stock_cnt\">0<"));

  for (const char* path :
       {"/api_table_dashboard_prdreport", "/api_chart_dashboard_daily_sales",
        "/api_chart_dashboard_daily_margin", "/api_chart_dashboard_daily_roas",
        "/api_chart_dashboard_monthly_sales", "/api_chart_dashboard_monthly_margin",
        "/api_chart_dashboard_monthly_roas"}) {
    SCOPED_TRACE(path);
    auto r = b.get(path);
    ASSERT_EQ(r.status, 200);
    auto answer = ordered_json::parse(r.body);
    ASSERT_TRUE(answer.contains("data"));
    // The absence of a message is what separates an empty store from an unreadable one, for which
    // the daily sales chart is expected to carry a message.
    EXPECT_FALSE(answer.contains("message"));
  }
}

TEST(Dashboard, AStoreThatCannotBeReadGivesAPageWithAMessageNotAnError) {
  store::testing::TestStore store;
  // The file is overwritten before the app fixture exists, so its requests meet the bad file.
  // SQLite checks the header when it first reads, not on opening, so the error can surface as late
  // as inside a report's query.
  plumaro::testing::write_file(store.settings().db_path(), std::string(4096, 'x'));  // not SQLite
  AppFixture f(Services{});
  Browser b(f);
  auto page = b.get("/dashboard");
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "일부 수치를 불러오지 못했습니다"));
  auto r = b.get("/api_chart_dashboard_daily_sales");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(ordered_json::parse(r.body).contains("message"));
}

TEST(Dashboard, NoticeIsEscapedAndNeverSeeAgainNeedsTheAppsOwnPage) {
  reports::testing::ReportStore store;
  {
    // The inner block closes this connection before the app starts to use the store.
    auto db = store::db_conn();
    // Title and text both hold markup, so each is checked for escaping on its own.
    db.exec(
        "INSERT INTO notice VALUES ('5', '1', '2023-12-01', '2024-12-31', "
        "'<b>점검</b> 안내', '<script>alert(1)</script>', 0)");
  }
  AppFixture f(Services{});
  Browser b(f);
  auto page = b.get("/dashboard");
  EXPECT_TRUE(has(page.body, "&lt;b&gt;점검&lt;/b&gt; 안내"));
  // The search includes the alert call because the page may have script tags of its own.
  EXPECT_FALSE(has(page.body, "<script>alert(1)"));
  EXPECT_TRUE(has(page.body, "data-never-see-again=\"5\""));

  // Bad input and a request from elsewhere change nothing.
  EXPECT_EQ(b.get("/request_never_see_again?notice_id=5", {{"Sec-Fetch-Site", "cross-site"}}, false)
                .status,
            403);
  auto missing = b.get("/request_never_see_again");
  EXPECT_EQ(missing.status, 200);
  EXPECT_TRUE(has(missing.body, "message"));
  // The page is loaded again because the answers alone would not show whether one of the two
  // requests had hidden the notice all the same.
  EXPECT_TRUE(has(b.get("/dashboard").body, "data-never-see-again=\"5\""));

  // This is the address refused above, now sent without the cross-site header. Success is an empty
  // body, while the missing id was answered with a message.
  auto hidden = b.get("/request_never_see_again?notice_id=5");
  EXPECT_EQ(hidden.status, 200);
  EXPECT_EQ(hidden.body, "");
  // The search leaves out the id, so no notice at all may still offer the button.
  EXPECT_FALSE(has(b.get("/dashboard").body, "data-never-see-again"));
}

TEST(TodayPage, ShowsTheStoresFiguresOfToday) {
  reports::testing::ReportStore store;
  {
    auto db = store::db_conn();
    // The row gives the day an order to report; its amounts are not repeated below, where the page
    // is compared with the report operations.
    db.exec(
        "INSERT INTO today_orders (account, prdcode, optcode, orderamount, margin, timestamp)"
        " VALUES ('acc', '100', '1001', 12000, 3000, '2024-01-02 08:00:00')");
  }
  AppFixture f(Services{});
  Browser b(f);
  auto page = b.get("/today_render");
  ASSERT_EQ(page.status, 200);
  auto summary = reports::today_render_summary();
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(shown(page.body, "orderamount"), (*summary)["orderamount"].get<std::string>());
  EXPECT_EQ(shown(page.body, "margin"), (*summary)["margin"].get<std::string>());
  auto rows = ordered_json::parse(b.get("/api_table_today_soldprd").body);
  EXPECT_EQ(rows["data"].dump(), reports::table_today_soldprd()->dump());
  auto campaigns = ordered_json::parse(b.get("/api_table_today_campaign").body);
  EXPECT_EQ(campaigns["data"].dump(), reports::table_today_campaign()->dump());
}

TEST(Dashboard, EntriesOfLaterPagesSayWhatTheyWaitFor) {
  store::testing::TestStore store;
  AppFixture f(Services{});
  Browser b(f);
  struct Case {
    const char* path;
    const char* says;
  } cases[] = {
      {"/today_loading", "변경작업 중입니다. 최대한 이른 시간안에 복구하겠습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = b.get(c.path);
    // The entry answers with a redirect and its text appears on the page reached by following it,
    // so the text is looked for there and not in this response.
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location, "/dashboard");
    auto page = b.follow(r);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, c.says));
  }
}

}  // namespace
}  // namespace plumaro::app
