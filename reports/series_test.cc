// The period series builder, the period's checks and the rate rules shared by every report.
#include "reports/series.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/clock.h"
#include "reports/rates.h"

namespace plumaro::reports {
namespace {

// Rows of (key, figure a, figure b) in an in-memory table, grouped as a report would.
Series series_of(const Period& p,
                 const std::vector<std::tuple<std::string, double, double>>& rows) {
  // Each call opens its own in-memory database, so no rows carry over between cases.
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE t (orderdate TEXT, a REAL, b REAL)");
  SQLite::Statement ins(db, "INSERT INTO t VALUES (?, ?, ?)");
  for (const auto& [d, a, b] : rows) {
    ins.bind(1, d);
    ins.bind(2, a);
    ins.bind(3, b);
    ins.exec();
    // SQLite takes new bindings only after a statement that has run is reset.
    ins.reset();
  }
  // The key expression and day range come from period_grouping, so each case checks it together
  // with period_series.
  const auto g = period_grouping(p, "orderdate");
  SQLite::Statement q(db, "SELECT " + g.key_sql +
                              ", SUM(a), SUM(b) FROM t WHERE orderdate BETWEEN ? AND ? GROUP BY 1");
  q.bind(1, g.first_day);
  q.bind(2, g.last_day);
  return period_series(p, {"a", "b"}, q);
}

TEST(PeriodSeries, PointsAndSums) {
  // Periods count days back from today, so the pin fixes them: start 3 and end 1 mean 2024-02-28
  // to 2024-03-01, across a leap day.
  clock::ScopedPin pin("2024-03-02 09:00:00");
  struct Case {
    const char* name;
    Period period;
    std::vector<std::tuple<std::string, double, double>> rows;
    std::vector<std::string> labels;
    std::vector<double> a;
  };
  const std::vector<Case> cases = {
      {"days across a month end, empty days 0",
       {3, 1, "simple"},
       {{"2024-02-28", 5, 1}, {"2024-03-01", 2, 0}, {"2024-03-01", 1, 0}},
       {"02-28", "02-29", "03-01"},
       {5, 0, 3}},
      {"rows outside the period are left out",
       {1, 1, "simple"},
       {{"2024-02-29", 7, 0}, {"2024-03-01", 4, 0}, {"2024-03-02", 9, 0}},
       {"03-01"},
       {4}},
      {"a year shows the months from the first to the last with rows",
       {61, -303, "year"},
       {{"2024-01-15", 1, 0}, {"2024-03-01", 2, 0}, {"2023-12-31", 50, 0}},
       {"2024-01", "2024-02", "2024-03"},
       {1, 0, 2}},
      {"a year without rows shows all twelve months",
       {61, -303, "year"},
       {},
       {"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06", "2024-07", "2024-08",
        "2024-09", "2024-10", "2024-11", "2024-12"},
       std::vector<double>(12, 0.0)},
  };
  for (const auto& c : cases) {
    const auto s = series_of(c.period, c.rows);
    EXPECT_EQ(s.labels(), c.labels) << c.name;
    // The sums are small whole numbers, which doubles hold exactly, so plain equality is enough.
    EXPECT_EQ(s["a"], c.a) << c.name;
  }
}

TEST(PeriodSeries, DashboardPoints) {
  // Starting the label at character 8 of YYYY-MM-DD leaves only DD.
  const auto days = day_points("2024-02-01", "2024-02-29", 8);
  ASSERT_EQ(days.size(), 29u);
  EXPECT_EQ(days.front().label, "01");
  EXPECT_EQ(days.back().key, "2024-02-29");
  const auto months = month_points("2024", 1, 12, true);
  ASSERT_EQ(months.size(), 12u);
  // Index 9 is the tenth month, the first whose number has two digits without padding.
  EXPECT_EQ(months[9].key, "2024-10");
  EXPECT_EQ(months[9].label, "10월");
}

TEST(ReportPeriod, ReversedOrUnknownIsRefused) {
  EXPECT_TRUE(make_period(7, 1, "simple").ok());
  EXPECT_TRUE(make_period(1, 1, "simple").ok());
  EXPECT_TRUE(make_period(10, -20, "year").ok());
  // Start and end are days before today, so start 1 with end 7 would begin after it ends. Equal
  // values are a single day, and a negative end lies after today.
  EXPECT_FALSE(make_period(1, 7, "simple").ok());
  EXPECT_NE(make_period(1, 7, "simple").error().find("reversed"), std::string::npos);
  EXPECT_FALSE(make_period(7, 1, "weekly").ok());
}

TEST(RateRules, Table) {
  struct Case {
    double a, b;
    RateRule rule;
    double want;
  };
  // Worked values: 50 over |-200| is 25, -30 over |-100| stays -30, and -300 over 100 is raised to
  // the bound of -100. With a divisor of 0, kContribution gives 100 even for a negative dividend.
  const std::vector<Case> cases = {
      {1, 4, {}, 25},
      {1, 0, {}, 0},
      {0, 0, kShare, 0},
      {5, 0, kShare, 100},
      {-5, 0, kContribution, 100},
      {50, -200, kContribution, 25},
      {-300, 100, kMarginRate, -100},
      {-30, -100, kMarginRate, -30},
      {5, 0, kMarginRate, 0},
  };
  for (const auto& c : cases) {
    const double r = rate(c.a, c.b, c.rule);
    // Checked apart from the value, so that a division by 0 that slips through shows up as such.
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_DOUBLE_EQ(r, c.want) << c.a << " / " << c.b;
  }
  EXPECT_EQ(per(10, 0), 0);
  EXPECT_EQ(per(10, 4), 2.5);
}

}  // namespace
}  // namespace plumaro::reports
