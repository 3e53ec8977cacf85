// The period reports of a whole account over a small seller around a year end.
#include "reports/period_reports.h"

#include <gtest/gtest.h>

#include <numeric>

#include "common/numfmt.h"
#include "reports/testing_reports.h"
#include "store/db.h"

namespace plumaro::reports::testing {
namespace {

using PeriodReports = ReportTest;

TEST_F(PeriodReports, Figures) {
  const Args acc = {{"account", "acc"}};
  expect_figures({
      {"term_sales_summary", acc, "",
       Json{{"account", "acc"},
            {"amount", "110,000"},
            {"margin", "-2,644"},
            {"orderq", "19"},
            {"margin_rate", "-2"},
            {"coupang_chumuk", "87,470"},
            {"adscost", "6,800"},
            {"adscost_rate", 6},
            {"adscost_avg", "971"},
            {"adsorderamount", "20,000"},
            {"adsorderamount_avg", "2,857"},
            {"adsorderamount_rate", "18"},
            {"roas", "294"},
            {"roas_total", "1,617"},
            {"orderq_avg", "2.7"},
            {"amount_avg", "15,714"},
            {"margin_avg", "-377"},
            {"margin_per", "-139"}}},
      {"term_sales_summary", {}, "/amount", "117,000"},
      // A seller-shipped day without jet cost still settles amount - fee - ad cost.
      {"term_daily_sales", acc, "/table_datas/2/coupang_chumuk", "61,300"},
      {"term_daily_sales", acc, "/coupang_chumuk_c",
       Json{0, 0, 61300, -2000, -10000, 18770, 18200}},
      {"term_daily_sales", acc, "/margin_rate_c", Json{0, 0, 20, -60, -20, -90, 19}},
      {"term_daily_sales", acc, "/roas_c", Json{0, 0, 0, 0, 0, 0, 370}},
      {"term_daily_sales", acc, "/table_datas/6",
       Json{{"orderdate", "01-01"},
            {"amount", "31,000"},
            {"orderq", "4"},
            {"margin", "6,000"},
            {"margin_rate", "19"},
            {"coupang_chumuk", "18,200"},
            {"adscost", "5,000"},
            {"adscost_rate", "16"},
            {"adsorderamount", "18,500"},
            {"adsorderamount_rate", "59"},
            {"roas", "370"},
            {"roas_total", "620"}}},
      {"term_daily_sales",
       {{"account", "acc"}, {"start", "366"}, {"end", "2"}, {"type", "year"}},
       "/orderdate_c",
       Json{"2023-11", "2023-12"}},
      // Products by amount; shares of the whole period, placeholder and cost-only rows included.
      {"term_prd_performance_table", acc, "/0",
       Json{{"thumb", "t100"},
            {"prdname", "Alpha"},
            {"prdcode", "100"},
            {"returncnt", 3},
            {"total_cvr", 5.43},
            {"cancelrate", 15},
            {"ads_cvr", 4.17},
            {"ctr", 2.67},
            {"amount", "99,000"},
            {"amount_contribute", "90"},
            {"pure_orderq", "16"},
            {"total_orderq", "19"},
            {"normal_orderq", "17"},
            {"margin", "-3,000"},
            {"margin_contribute", "-113"},
            {"margin_rate", "-3"},
            {"adscost", "6,800"},
            {"adsorderq", "2"},
            {"adscost_rate", "6"},
            {"roas", "294"},
            {"pageview", "350"},
            {"visitor", "0"},
            {"cart", "0"}}},
      // 12.97 % rounds to 13.0 before it is truncated.
      {"term_prd_performance_table", acc, "/1/margin_rate", "13"},
      {"term_prd_performance_table", acc, "/1/margin_contribute", "58"},
      {"term_prd_performance_table", acc, "/1/thumb", ""},
      {"term_prd_performance_table", acc, "/2/prdcode", "500"},
      {"term_prd_performance_table", acc, "/2/amount_contribute", "-1"},
      {"term_prd_performance_table", acc, "/2/cancelrate", 0},
  });
  EXPECT_EQ(run("term_prd_performance_table", acc).size(), 3u);

  // The summary's settlement is the series' plus compensation less storage and return fees.
  const auto series = run("term_daily_sales", acc)["coupang_chumuk_c"];
  const int64_t sum =
      std::accumulate(series.begin(), series.end(), int64_t{0},
                      [](int64_t a, const Json& v) { return a + v.get<int64_t>(); });
  EXPECT_EQ(sum + 2000 - 500 - 300, 87470);
}

// The period page reads its days once: its three records are those of their own operations, for
// one account or all, a short or long period (read in two halves), a year, and stored figures
// that are not whole numbers or day texts with a time (summed by SQL itself then).
TEST_F(PeriodReports, PageRecordsAreTheOperationsRecords) {
  const std::vector<Args> periods = {
      {{"account", "acc"}},
      {{"account", "all"}},
      {{"account", "acc"}, {"start", "40"}, {"end", "1"}},
      {{"account", "acc"}, {"start", "366"}, {"end", "2"}, {"type", "year"}},
      {{"account", "acc"}, {"start", "30"}, {"end", "1"}, {"type", "month"}},
  };
  auto expect_same = [&](const std::string& when) {
    for (const auto& args : periods) {
      const auto page = run("term_report", args);
      EXPECT_EQ(page["summary"], run("term_sales_summary", args)) << when;
      EXPECT_EQ(page["daily_datas"], run("term_daily_sales", args)) << when;
      EXPECT_EQ(page["model"], run("margin_model", args)) << when;
    }
  };
  expect_same("whole numbers");
  {
    auto db = store::db_conn();
    db.exec("UPDATE total SET orderdate = orderdate || ' 09:00' WHERE orderdate = '2024-01-01'");
  }
  expect_same("a day with a time");
  {
    auto db = store::db_conn();
    db.exec(
        "UPDATE total SET margin = margin + 0.5, adscost = 7.25 WHERE rowid IN "
        "(SELECT MIN(rowid) FROM total)");
  }
  expect_same("decimal figures");
  EXPECT_NE(failure_of("term_report", {{"start", "1"}, {"end", "7"}}).find("reversed"),
            std::string::npos);
}

// A period of two weeks or more is summed in two halves side by side: the product table is SQL's
// own grouping of the whole period, in its order, with products whose rows fall in both halves
// and with decimal figures (summed by SQL itself then).
TEST_F(PeriodReports, ProductTableOfAPeriodReadInHalvesIsTheWholePeriods) {
  store_.add({{.account = "acc",
               .orderdate = "2023-11-20",
               .optcode = "1909",
               .prdcode = "100",
               .orderq = 1,
               .orderamount = 4000,
               .margin = 400},
              {.account = "acc",
               .orderdate = "2023-12-10",
               .optcode = "7901",
               .prdcode = "700",
               .orderq = 1,
               .orderamount = 4000,
               .margin = 10}});
  auto expect_sql_order = [&](const std::string& when) {
    auto db = store::db_conn();
    SQLite::Statement q(db,
                        "SELECT prdcode, IFNULL(SUM(orderamount), 0) + IFNULL(SUM(shipamount), 0)"
                        " AS amount, SUM(margin) FROM total WHERE orderdate BETWEEN '2023-11-03'"
                        " AND '2024-01-01' AND account = 'acc' AND prdcode <> '99999999'"
                        " GROUP BY prdcode HAVING amount <> 0 OR IFNULL(SUM(adscost), 0) <> 0"
                        " ORDER BY amount DESC, prdcode");
    const auto table =
        run("term_prd_performance_table", {{"account", "acc"}, {"start", "60"}, {"end", "1"}});
    size_t i = 0;
    for (; q.executeStep(); ++i) {
      ASSERT_LT(i, table.size()) << when;
      EXPECT_EQ(table[i]["prdcode"], q.getColumn(0).getString()) << when;
      EXPECT_EQ(table[i]["amount"], numfmt::F(q.getColumn(1).getInt64())) << when;
      EXPECT_EQ(table[i]["margin"], numfmt::F(q.getColumn(2).getInt64())) << when;
    }
    EXPECT_EQ(i, table.size()) << when;
  };
  expect_sql_order("whole numbers");
  {
    auto db = store::db_conn();
    db.exec("UPDATE total SET margin = margin + 0.5 WHERE prdcode = '700'");
  }
  expect_sql_order("decimal figures");
}

TEST_F(PeriodReports, RefusalsAndEmptyPeriods) {
  for (const char* op : {"term_sales_summary", "term_daily_sales", "term_prd_performance_table"}) {
    EXPECT_NE(failure_of(op, {{"start", "1"}, {"end", "7"}}).find("reversed"), std::string::npos)
        << op;
    expect_finite(op, {{"account", "nobody"}});
  }
  const auto empty = run("term_sales_summary", {{"account", "nobody"}});
  EXPECT_EQ(empty["margin_per"], "0");
  EXPECT_EQ(empty["roas_total"], "0");
  EXPECT_EQ(empty["orderq_avg"], "0.0");
  EXPECT_TRUE(run("term_prd_performance_table", {{"account", "nobody"}}).empty());
}

}  // namespace
}  // namespace plumaro::reports::testing
