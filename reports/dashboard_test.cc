// The dashboard's figures, lists and charts against a small store, by operation name as the pages
// and plumaroctl reach them, with the clock pinned on the first of a month and on January 1.
#include "reports/dashboard.h"

#include "reports/dashboard_lists.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "reports/operations.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

using Json = nlohmann::ordered_json;

// Account a: product 100 (direct, ads in January), 200 (jet, ads, a loss), 300 (no thumbnail, lost
// 400 won), 400 (empty name), 600 (lost 600 won) and the placeholder product, which lost most.
// Account b: product 500. The seven days before 2024-03-01 have rows on their last three only.
void fill(const store::testing::TestStore& store) {
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, thumb) VALUES"
      " ('a', '100', '상품100', 't100'), ('a', '200', '상품200', 't200'),"
      " ('a', '300', '상품300', NULL), ('a', '400', '', 't400'), ('a', '600', '상품600', 't600'),"
      " ('b', '500', '상품500', 't500');"
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount,"
      " shipamount, returncnt, sellfee, jetcost, storagefee, returnfee, compensation, adscost,"
      " adsorderamount, margin, pageview, visitor, cart) VALUES"
      " ('a', '2023-12-31', 'o1', '100', 'direct', 2, 50000, 0, 0, 5500, 0, 0, 0, 0, 0, 0, 7000,"
      "  NULL, NULL, NULL),"
      " ('a', '2024-01-15', 'o1', '100', 'direct', 4, 100000, 5000, 0, 11000, 0, 0, 0, 0, 10000,"
      "  30000, 20000, NULL, NULL, NULL),"
      " ('a', '2024-02-27', 'o1', '100', 'direct', 2, 30000, 0, 0, 3300, 0, 0, 0, 0, 0, 0, 6000,"
      "  NULL, NULL, NULL),"
      " ('a', '2024-02-28', 'o2', '200', 'jet', 4, 60000, 0, 0, 6600, 4500, 100, 0, 500, 3000,"
      "  9000, -2600, NULL, NULL, NULL),"
      " ('a', '2024-02-28', 'o6', '600', 'direct', 1, 1000, NULL, NULL, NULL, NULL, NULL, NULL,"
      "  NULL, NULL, NULL, -600, NULL, NULL, NULL),"
      " ('a', '2024-02-29', 'o1', '100', 'direct', 3, 45000, 2500, -1, 4950, 0, 0, 0, 0, 0, 0,"
      "  9000, 1234, 100, 5),"
      " ('a', '2024-02-29', 'o9', '99999999', 'direct', 1, 7000, 0, 0, 0, 0, 0, 0, 0, 0, 0,"
      "  -9000, NULL, NULL, NULL),"
      " ('a', '2024-02-29', 'o3', '300', 'direct', 1, 5000, 0, 0, 0, 0, 0, 0, 0, 0, 0, -400,"
      "  NULL, NULL, NULL),"
      " ('a', '2024-02-29', 'o7', '400', 'direct', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, NULL,"
      "  NULL, NULL),"
      " ('b', '2024-02-29', 'o5', '500', 'direct', 9, 999000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000,"
      "  NULL, NULL, NULL);");
}

Json run(const std::string& name, const std::map<std::string, std::string>& args) {
  for (const auto& op : report_operations()) {
    if (op.name != name) continue;
    auto r = run_operation(op, args);
    if (!r) return Json("failed: " + r.error());
    return *r;
  }
  return Json("no operation " + name);
}

Json entry(int rank, const char* prdcode, const char* thumb, const char* value) {
  return {{"rank", rank}, {"prdcode", prdcode}, {"thumb", thumb}, {"value", value}};
}

TEST(Dashboard, FiguresListsAndChartsByOperation) {
  store::testing::TestStore store;
  fill(store);
  struct Case {
    const char* now;
    const char* operation;
    std::map<std::string, std::string> args;
    const char* pointer;  // into the result; "" for the whole result
    Json expected;
  };
  const char* mar1 = "2024-03-01 10:00:00";  // the dashboard shows February 2024
  const char* jan1 = "2024-01-01 10:00:00";  // the dashboard shows December and the year 2023
  const std::map<std::string, std::string> a = {{"account", "a"}};
  const std::map<std::string, std::string> a_auto = {{"account", "a"}, {"mission", "autotask"}};
  const std::vector<Case> cases = {
      // Year 2024: sales 255,500; fees 25,850, ads 13,000, jet 4,500, storage 100; +500.
      {mar1, "dashboard_summary", a, "/year_orderamount", "255,500"},
      {mar1, "dashboard_summary", a, "/year_margin", "22,400"},
      {mar1, "dashboard_summary", a, "/year_roas", "300"},
      {mar1, "dashboard_summary", a, "/year_coupang_chumuk", "212,550"},
      {mar1, "dashboard_summary", a, "/month_orderamount", "150,500"},
      {mar1, "dashboard_summary", a, "/month_coupang_chumuk", "128,550"},
      {mar1, "dashboard_summary", a, "/month_adscost", "3,000"},
      // Yesterday without ad cost: ROAS 0; margin rate -400 / 59,500 rounds to -1.
      {mar1, "dashboard_summary", a, "/yesterday_orderamount", "59,500"},
      {mar1, "dashboard_summary", a, "/yesterday_margin_rate", "-1"},
      {mar1, "dashboard_summary", a, "/yesterday_roas", "0"},
      // Rows on three of the seven days: averages over 3 days.
      {mar1, "dashboard_summary", a, "/seven_orderamount", "50,167"},
      {mar1, "dashboard_summary", a, "/seven_margin", "800"},
      {mar1, "dashboard_summary", a, "/seven_margin_rate", "2"},
      {mar1, "dashboard_summary", a, "/seven_roas", "300"},
      {mar1, "dashboard_summary", a, "/delta_margin", "-1,200"},
      {mar1, "dashboard_summary", a, "/is_yesterday", 1},
      {mar1, "dashboard_summary", a, "/latest_date", "2024-02-29"},
      {mar1, "dashboard_summary", a, "/pm_orderamount", 9333},
      {mar1, "dashboard_summary", a, "/pm_roas", -300},
      {mar1, "dashboard_summary", a, "/year", "2024"},
      {mar1, "dashboard_summary", a, "/month", "02"},
      {mar1, "dashboard_summary", a_auto, "/delta_orderamount", 9333},
      {mar1, "dashboard_summary", a_auto, "/year_orderamount", 255500},
      {mar1, "dashboard_summary", a_auto, "/is_yesterday", nullptr},
      {mar1, "dashboard_summary", {{"account", "c"}}, "", "NoData"},
      {mar1,
       "dashboard_summary",
       {{"mission", "daily"}},
       "",
       "failed: mission must be empty or "
       "autotask, not \"daily\""},
      {jan1, "dashboard_summary", a, "/year_orderamount", "50,000"},
      {jan1, "dashboard_summary", a, "/month", "12"},
      {jan1, "dashboard_summary", a, "/yesterday_margin", "7,000"},

      // Yesterday's products: the placeholder, 300 (no thumbnail) and 400 (no name) left out.
      {mar1, "table_dashboard_prdreport", a, "",
       Json::array({{{"prdcode", "100"},
                     {"prdname", "상품100"},
                     {"thumb", "t100"},
                     {"orderamount", "47,500"},
                     {"pure_orderq", 3},
                     {"returncnt", 1},
                     {"total_orderq", 4},
                     {"margin", "9,000"},
                     {"adscost", "0"},
                     {"roas", "0"},
                     {"pageview", "1,234"},
                     {"visitor", "100"},
                     {"cart", "5"}}})},

      // Sales ordered without shipping fees, shown with them: 77,500 / 1,000 rounds to 78.
      {mar1, "month_sales", a, "",
       Json::array({entry(1, "100", "t100", "78"), entry(2, "200", "t200", "60"),
                    entry(3, "300", kNoThumb, "5"), entry(4, "600", "t600", "1"),
                    entry(5, "400", "t400", "0")})},
      {mar1, "month_margin", a, "",
       Json::array({entry(1, "100", "t100", "15"), entry(2, "400", "t400", "0"),
                    entry(3, "300", kNoThumb, "0"), entry(4, "600", "t600", "-1"),
                    entry(5, "200", "t200", "-3")})},
      // A loss of 600 won is listed as -1, one of 400 won is not; the placeholder's loss is not.
      {mar1, "month_margin_reverse", a, "",
       Json::array({entry(1, "200", "t200", "-3"), entry(2, "600", "t600", "-1")})},
      {mar1, "month_roas", a, "/0", entry(1, "200", "t200", "300")},
      // 182,500 / 1,000 = 182.5 rounds to the even 182.
      {mar1, "year_sales", a, "/0", entry(1, "100", "t100", "182")},
      {mar1, "year_roas", a, "/1", entry(2, "200", "t200", "300")},
      // Every account: five ranks at most.
      {mar1, "month_sales", {}, "/0", entry(1, "500", "t500", "999")},
      {mar1, "month_sales", {}, "/5", nullptr},
      {jan1, "year_sales", a, "", Json::array({entry(1, "100", "t100", "50")})},
      {jan1, "month_margin_reverse", a, "", Json::array()},

      // February 2024 has 29 days; days without rows hold 0.
      {mar1, "chart_dashboard_daily_sales", a, "/labels/0", "01"},
      {mar1, "chart_dashboard_daily_sales", a, "/labels/28", "29"},
      {mar1, "chart_dashboard_daily_sales", a, "/labels/29", nullptr},
      {mar1, "chart_dashboard_daily_sales", a, "/orderamount/26", 30000},
      {mar1, "chart_dashboard_daily_sales", a, "/orderamount/27", 61000},
      {mar1, "chart_dashboard_daily_sales", a, "/orderamount/0", 0},
      {mar1, "chart_dashboard_daily_margin", a, "/margin/28", -400},
      {mar1, "chart_dashboard_daily_roas", a, "/roas/27", 300},
      {mar1, "chart_dashboard_daily_roas", a, "/roas/28", 0},
      {mar1, "chart_dashboard_monthly_sales", a, "/labels/11", "12월"},
      {mar1, "chart_dashboard_monthly_sales", a, "/orderamount",
       Json::array({105000, 150500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {mar1, "chart_dashboard_monthly_margin", a, "/margin/1", 2400},
      {mar1, "chart_dashboard_monthly_roas", a, "/roas/0", 300},
      {jan1, "chart_dashboard_daily_sales", a, "/labels/30", "31"},
      {jan1, "chart_dashboard_daily_sales", a, "/orderamount/30", 50000},
      {jan1, "chart_dashboard_monthly_sales", a, "/orderamount/11", 50000},
  };
  for (const auto& c : cases) {
    clock::ScopedPin pin(c.now);
    const Json result = run(c.operation, c.args);
    const auto pointer = Json::json_pointer(c.pointer);
    const Json got = result.contains(pointer) ? result[pointer] : Json(nullptr);
    EXPECT_EQ(got, c.expected) << c.now << " " << c.operation << " " << c.pointer << "\n"
                               << result.dump();
  }
}

}  // namespace
}  // namespace plumaro::reports
