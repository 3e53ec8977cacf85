// Tests of the sales forecast: the chart record, the trend factors and the product projection, as
// pure computations and through the store.
#include "keywords/forecast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/clock.h"
#include "keywords/series_fixture.h"
#include "store/dates.h"
#include "store/testing_store.h"

namespace plumaro::keywords {
namespace {

// Daily rows spreading each monthly total over the month's days (the remainder on the first day).
std::vector<DaySearch> daily_rows(const std::string& first_month,
                                  const std::vector<double>& totals) {
  // The fraction of a total is dropped before spreading, so the rows of a month add up to exactly
  // the whole number. 3000 over 31 days is 96 a day plus the remainder 24 on the first.
  std::vector<DaySearch> rows;
  int year = std::stoi(first_month.substr(0, 4)), month = std::stoi(first_month.substr(5, 2));
  for (double total : totals) {
    char buf[32];
    const int days = store::days_in_month(year, month);
    const auto whole = static_cast<int64_t>(total);
    for (int d = 1; d <= days; ++d) {
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, d);
      rows.push_back({buf, whole / days + (d == 1 ? whole % days : 0)});
    }
    if (++month == 13) {
      month = 1;
      ++year;
    }
  }
  return rows;
}

TEST(ForecastPieces, CurrentMonthEstimateBlendsPaceAndForecast) {
  struct Case {
    const char* today;
    std::optional<int64_t> so_far;
    double first;
    double expected;
  };
  // The third case is 31 + 3100 x 30/31 = 3031. The fourth falls in a leap year, so February has
  // 29 days, of which 14 are left.
  const Case cases[] = {
      {"2024-06-20", 600, 1200, 1000},  // 30-day month: 900 x 2/3 + 1200 x 1/3
      {"2024-06-30", 600, 1200, 600},   // the last day: the month's own pace
      {"2024-07-01", 31, 3100, 3031},   // 31-day month, first day
      {"2024-02-15", 1000, 2900, 1000 + 2900.0 * 14 / 29},
      {"2024-06-20", std::nullopt, 1200, 1200},  // no data yet: the forecast alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.today);
    EXPECT_DOUBLE_EQ(current_month_estimate(c.so_far, c.first, c.today), c.expected);
  }
}

TEST(ForecastPieces, BackTransformClipsToZeroAndTheBound) {
  EXPECT_DOUBLE_EQ(back_transform(std::log1p(500.0), 1000), 500.0);
  // exp(-3) - 1 is about -0.95, and a search count cannot be negative.
  EXPECT_DOUBLE_EQ(back_transform(-3.0, 1000), 0.0);                   // below 0 after exp - 1
  EXPECT_DOUBLE_EQ(back_transform(std::log1p(5000.0), 1000), 1400.0);  // 1.4 x the largest month
  EXPECT_DOUBLE_EQ(back_transform(1e6, 1000), 1400.0);                 // overflow is clipped too
  EXPECT_THROW((void)back_transform(NAN, 1000), ForecastError);
}

TEST(ForecastChart, LabelsAndValuesOfAForecast) {
  // 26 past months ending October 2024; today is 2024-11-10 with 300 searches so far.
  fixture::Series s = fixture::monthly_series(2, 26);
  std::vector<DaySearch> rows = daily_rows("2022-09", s.totals);
  // Two separate rows, so that the 300 also shows that the current month's rows are summed.
  rows.push_back({"2024-11-01", 100});
  rows.push_back({"2024-11-09", 200});
  ChartRecord chart = chart_from_days(rows, "2024-11-10");

  ASSERT_EQ(chart.labels.size(), 26u + 7u);
  EXPECT_EQ(chart.labels.front(), "2022-09");
  EXPECT_EQ(chart.labels[25], "2024-10");
  // The months ahead cross the turn of the year, which tests the step from December to January.
  const std::vector<std::string> ahead(chart.labels.begin() + 26, chart.labels.end());
  EXPECT_EQ(ahead, (std::vector<std::string>{"2024-11", "2024-12", "2025-01", "2025-02", "2025-03",
                                             "2025-04", "2025-05"}));
  ASSERT_EQ(chart.result.size(), 26u);
  // Exact equality holds because daily_rows keeps each whole total and grouping the rows adds it
  // up again.
  for (size_t i = 0; i < 26; ++i) EXPECT_EQ(chart.result[i], static_cast<int64_t>(s.totals[i]));
  ASSERT_EQ(chart.cal.size(), 27u);
  ASSERT_EQ(chart.predict.size(), 33u);
  for (size_t i = 0; i < 26; ++i) EXPECT_FALSE(chart.cal[i]);
  // One more empty entry than in `cal`: index 26 is the current month, whose value is in `cal`.
  for (size_t i = 0; i < 27; ++i) EXPECT_FALSE(chart.predict[i]);
  ASSERT_TRUE(chart.has_forecast());
  const double largest = *std::max_element(s.totals.begin(), s.totals.end());
  for (size_t i = 27; i < 33; ++i) {
    ASSERT_TRUE(chart.predict[i]);
    EXPECT_GE(*chart.predict[i], 0);
    EXPECT_LE(*chart.predict[i], 1.4 * largest);
  }
  // The estimate sits between the 300 counted so far and 300 plus the whole forecast month.
  EXPECT_GE(*chart.cal[26], 300);
  // On day 10 of a 30-day month the estimate is 300 plus 20/30 of the clipped forecast, which
  // stays under this limit.
  EXPECT_LE(*chart.cal[26], 300 + 1.4 * largest);

  auto j = chart.to_json();
  // Missing values have to appear as null, not vanish, or the later ones would move to the wrong
  // month.
  EXPECT_TRUE(j["cal"][0].is_null());
  EXPECT_TRUE(j["predict"][26].is_null());
  EXPECT_EQ(j["predict"][27], *chart.predict[27]);
}

// January to November 2024 makes 11 months, one short of kMinPastMonths. The labels still reach
// six months ahead, but they carry no values.
TEST(ForecastChart, FewerThanTwelveMonthsChartsWithoutForecast) {
  ChartRecord chart =
      chart_from_days(daily_rows("2024-01", std::vector<double>(11, 3000.0)), "2024-12-05");
  ASSERT_EQ(chart.labels.size(), 11u + 7u);
  EXPECT_EQ(chart.result.size(), 11u);
  ASSERT_EQ(chart.cal.size(), 12u);
  EXPECT_FALSE(chart.has_forecast());
  ASSERT_EQ(chart.predict.size(), chart.labels.size());
  for (const auto& p : chart.predict) EXPECT_FALSE(p);
  // The standard given is valid, so the error comes from the missing forecast.
  EXPECT_THROW((void)trend_factors(chart, 3000, "2024-12-05"), ForecastError);
}

TEST(ForecastChart, BadInputIsAnError) {
  // Without rows the grouping succeeds with no month at all, and chart_from_months then throws.
  EXPECT_THROW((void)chart_from_days({}, "2024-12-05"), ForecastError);
  EXPECT_THROW((void)chart_from_days({{"2024-12-01", 5}}, "2024-12-05"),
               ForecastError);  // no past month
  EXPECT_THROW((void)chart_from_days({{"2024/11/01", 5}}, "2024-12-05"), ForecastError);
  EXPECT_THROW((void)chart_from_days({{"2024-11-01", -5}}, "2024-12-05"), ForecastError);
}

// A constant series has no variation to fit, and the zero level is 0 after log1p as well.
TEST(ForecastChart, ZeroAndFlatKeywordsForecastWithoutNaN) {
  for (double level : {0.0, 1500.0}) {
    SCOPED_TRACE(level);
    ChartRecord chart =
        chart_from_days(daily_rows("2023-01", std::vector<double>(20, level)), "2024-09-15");
    ASSERT_TRUE(chart.has_forecast());
    // The 20 past months take indexes 0 to 19 and the current month 20, so the forecasts start at
    // 21.
    for (size_t i = 21; i < chart.predict.size(); ++i) {
      ASSERT_TRUE(chart.predict[i]);
      // The tolerance of 1 allows for the cut toward zero: a forecast of 1499.9999 is charted as
      // 1499.
      EXPECT_NEAR(static_cast<double>(*chart.predict[i]), level, 1 + level * 1e-6);
    }
  }
}

TEST(ForecastFactors, StandardAndFactors) {
  // 30 days before 2024-06-20 is 2024-05-21; 10 rows of 100 from 2024-06-10 on: 1000 x 30 / 10.
  std::vector<DaySearch> rows;
  // Days 10 to 19 have two digits, so no padding is needed to form a valid date.
  for (int d = 10; d < 20; ++d) rows.push_back({"2024-06-" + std::to_string(d), 100});
  rows.push_back({"2024-05-20", 100000});  // before the window
  EXPECT_EQ(search_standard(rows, "2024-06-20"), 3000);
  rows.push_back({"2024-05-21", 7});  // first day of the window: 1007 x 30 / 11 = 2746.36
  EXPECT_EQ(search_standard(rows, "2024-06-20"), 2746);
  EXPECT_THROW((void)search_standard({{"2024-05-01", 5}}, "2024-06-20"), ForecastError);
  // The row lies inside the window, so this is the zero standard and not the missing days.
  EXPECT_THROW((void)search_standard({{"2024-06-01", 0}}, "2024-06-20"), ForecastError);

  // Built by hand with two past months, so that `cal` holds June at index 2 and `predict` starts
  // with July at index 3.
  ChartRecord chart;
  chart.labels = {"2024-04", "2024-05", "2024-06", "2024-07", "2024-08",
                  "2024-09", "2024-10", "2024-11", "2024-12"};
  chart.result = {2000, 2500};
  chart.cal = {std::nullopt, std::nullopt, 3300};
  chart.predict = {std::nullopt, std::nullopt, std::nullopt, 2625, 3000, 0, 3001, 2999, 3000};
  // April and May are before the current month and get no factor. June comes from `cal`: 3300
  // against 3000 is +10.0.
  TrendFactors f = trend_factors(chart, 3000, "2024-06-20");
  EXPECT_EQ(f.label, (std::vector<std::string>{"2024-06", "2024-07", "2024-08", "2024-09",
                                               "2024-10", "2024-11", "2024-12"}));
  // 3001/3000 - 1 = 0.0333 % -> 0.0; 2625/3000 -> -12.5
  EXPECT_EQ(f.data, (std::vector<double>{10.0, -12.5, 0.0, -100.0, 0.0, -0.0, 0.0}));
  EXPECT_THROW((void)trend_factors(chart, 0, "2024-06-20"), ForecastError);
}

TEST(ForecastProjection, DailyAveragesOverTheDaysSoldAndEachMonthsDays) {
  // Sold only on the last 5 of the 30 days: the average is over those 5 days.
  std::vector<DaySales> rows;
  // Five days in a row: 50 000 won, 10 items and 5000 margin in all, so the averages divide by 5.
  for (int d = 15; d <= 19; ++d) rows.push_back({"2024-11-" + std::to_string(d), 10000, 2, 1000});
  rows.push_back({"2024-10-01", 999999, 99, 99999});  // older than 30 days
  TrendFactors f{{"2024-11", "2024-12", "2025-01", "2025-02"}, {0.0, -12.5, 10.0, 3.3}};
  ProductProjection p = product_projection(rows, f, "2024-11-20");
  EXPECT_EQ(p.label, (std::vector<std::string>{"이전 30일(보정값)", "2024-11", "2024-12", "2025-01",
                                               "2025-02"}));
  // Daily average 10 000 won: 30 days, 30-day November, 31 x 10 000 x 0.875 = 271 250, 31 x 11 000,
  // 28-day February x 1.033.
  EXPECT_EQ(p.chart_amount, (std::vector<int64_t>{300000, 300000, 271250, 341000, 289240}));
  // Two items a day, cut toward zero: 31 x 2 x 0.875 = 54.25, 31 x 2 x 1.1 = 68.2 and 28 x 2 x
  // 1.033 = 57.848.
  EXPECT_EQ(p.chart_orderq, (std::vector<int64_t>{60, 60, 54, 68, 57}));
  EXPECT_EQ(p.chart_margin, (std::vector<int64_t>{30000, 30000, 27125, 34100, 28924}));
  EXPECT_EQ(p.amount[2], "271,250");
  auto j = p.to_json();
  EXPECT_EQ(j["chart_datas"]["amount"][2], 271250);
  EXPECT_EQ(j["label"][0], "이전 30일(보정값)");

  EXPECT_THROW((void)product_projection({{"2024-10-01", 1, 1, 1}}, f, "2024-11-20"), ForecastError);
}

TEST(ForecastProjection, ThirdsStayWhole) {
  // 100 won over 3 days is 33.33 a day; 30 days of it is exactly 1000.
  std::vector<DaySales> rows = {{"2024-11-01", 50, 1, -10}, {"2024-11-03", 50, 2, -20}};
  // Without factors the projection holds just the corrected 30-day column. The 2nd has no sale but
  // lies between the two sales, so the span is 3 days.
  ProductProjection p = product_projection(rows, TrendFactors{}, "2024-11-20");
  EXPECT_EQ(p.chart_amount, (std::vector<int64_t>{1000}));
  EXPECT_EQ(p.chart_orderq, (std::vector<int64_t>{30}));
  // A loss is projected like a gain: -30 x 30 / 3.
  EXPECT_EQ(p.chart_margin, (std::vector<int64_t>{-300}));
  EXPECT_EQ(p.margin[0], "-300");
}

TEST(ForecastStore, OperationsReadTheStore) {
  store::testing::TestStore ts;
  // The store operations take today from the clock, so it is pinned to make the dates inserted
  // below fall in the intended months and window.
  clock::ScopedPin pin("2024-11-10 09:00:00");
  fixture::Series s = fixture::monthly_series(8, 30);
  {
    // The inner scope closes this connection and its statements before the operations under test
    // open their own.
    auto db = ts.db();
    SQLite::Transaction tx(db);
    SQLite::Statement ins(
        db,
        "INSERT INTO naver_daily_search (keyword, last_check, period, search_cnt) "
        "VALUES (?, '2024-11-10', ?, ?)");
    auto add = [&](const std::string& keyword, const DaySearch& row) {
      ins.bind(1, keyword);
      ins.bind(2, row.period);
      ins.bind(3, static_cast<int64_t>(row.search_cnt));
      ins.exec();
      // SQLite refuses new bindings on a statement that has been run until it is reset.
      ins.reset();
    };
    // Thirty months from May 2022 end in October 2024, just before the pinned month.
    for (const auto& row : daily_rows("2022-05", s.totals)) add("캠핑 의자", row);
    for (int d = 1; d <= 9; ++d) add("캠핑 의자", {"2024-11-0" + std::to_string(d), 100});
    // Five months are too few for a forecast but enough for a chart.
    for (const auto& row : daily_rows("2024-05", std::vector<double>(5, 900.0))) add("short", row);
    SQLite::Statement sale(db,
                           "INSERT INTO total (account, orderdate, optcode, prdcode, orderq, "
                           "orderamount, margin) VALUES ('seller', ?, ?, '777', 1, ?, ?)");
    for (int d = 1; d <= 9; ++d) {
      // Two options give two rows per date; the projection must still count 9 days and not 18.
      for (const char* opt : {"1", "2"}) {
        sale.bind(1, "2024-11-0" + std::to_string(d));
        sale.bind(2, opt);
        sale.bind(3, 5000);
        sale.bind(4, 500);
        sale.exec();
        sale.reset();
      }
    }
    // Without the commit the transaction would roll back when the scope ends, leaving the tables
    // empty.
    tx.commit();
  }

  std::string error;
  auto chart = sarima_model("캠핑 의자", &error);
  ASSERT_TRUE(chart) << error;
  EXPECT_EQ(chart->labels.size(), 30u + 7u);
  EXPECT_TRUE(chart->has_forecast());
  EXPECT_EQ(chart->labels[30], "2024-11");

  auto factors = six_month_predict("캠핑 의자", *chart, &error);
  ASSERT_TRUE(factors) << error;
  ASSERT_EQ(factors->label.size(), 7u);
  EXPECT_EQ(factors->label.front(), "2024-11");
  // Standard: 900 searches on 9 days of the window (from 2024-10-11) plus October's spread days.
  const double cal = static_cast<double>(*chart->cal[30]);
  EXPECT_TRUE(std::isfinite(factors->data[0]));
  EXPECT_NE(cal, 0);

  auto projection = predict_sale("777", *factors, &error);
  ASSERT_TRUE(projection) << error;
  // 9 days, two options of 5 000 won a day: 10 000 won a day.
  EXPECT_EQ(projection->chart_amount[0], 300000);
  // The 30-day column and one for each of the seven factors.
  EXPECT_EQ(projection->label.size(), 8u);

  // No row matches, so the projection throws inside the operation and the caller gets nullopt with
  // the reason.
  EXPECT_FALSE(predict_sale("no such product", *factors, &error));
  EXPECT_NE(error.find("no sales"), std::string::npos);

  auto short_chart = sarima_model("short", &error);
  ASSERT_TRUE(short_chart) << error;
  EXPECT_FALSE(short_chart->has_forecast());
  EXPECT_FALSE(six_month_predict("short", *short_chart, &error));
  // A keyword without rows has no past month, which is an error, unlike the short history above.
  EXPECT_FALSE(sarima_model("never searched", &error));
}

}  // namespace
}  // namespace plumaro::keywords
