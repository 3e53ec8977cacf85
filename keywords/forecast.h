// Sales forecasting from a keyword's daily search counts: the monthly chart with the current-month
// estimate and six monthly forecasts (seasonal ARIMA on log(1 + monthly total)), the trend factors
// against the last 30 days, and their use on a product's recent sales.
//
// The computations are pure functions of their inputs and "today" (YYYY-MM-DD) and throw
// ForecastError with a readable reason. The three store operations at the end read the store,
// call them with the clock's today, and answer nullopt plus the reason instead of throwing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plumaro::keywords {

struct ForecastError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One row of the daily search table.
struct DaySearch {
  std::string period;  // YYYY-MM-DD
  int64_t search_cnt = 0;
};

// One past month: label YYYY-MM and its total.
struct MonthTotal {
  std::string month;
  int64_t total = 0;
};

// One row of the daily totals of a product (only the figures the projection uses).
struct DaySales {
  std::string orderdate;  // YYYY-MM-DD
  int64_t orderamount = 0;
  int64_t orderq = 0;
  int64_t margin = 0;
};

// Months charted: past months ascending, the current month, the six following months.
// `result` holds the past totals; `cal` no value per past month then the current-month estimate;
// `predict` no value per past month and for the current month, then the six forecasts. Every
// number is cut toward zero. Without a forecast (fewer than 12 past months) `cal` ends with no
// value and `predict` has no value anywhere.
struct ChartRecord {
  std::vector<std::string> labels;
  std::vector<int64_t> result;
  std::vector<std::optional<int64_t>> cal;
  std::vector<std::optional<int64_t>> predict;

  [[nodiscard]] bool has_forecast() const { return !cal.empty() && cal.back().has_value(); }
  [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// Percent change of the current and the six following months against the last-30-days standard.
struct TrendFactors {
  std::vector<std::string> label;  // YYYY-MM
  std::vector<double> data;        // one decimal

  [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// A product's last 30 days (corrected to 30 days) and its projection over the factor months.
struct ProductProjection {
  std::vector<std::string> label;
  std::vector<std::string> amount, orderq, margin;                // with thousands separators
  std::vector<int64_t> chart_amount, chart_orderq, chart_margin;  // plain numbers

  [[nodiscard]] nlohmann::ordered_json to_json() const;
};

// Label of the first column of a projection.
inline constexpr const char* kLast30DaysLabel = "이전 30일(보정값)";

// Months needed before a forecast is made.
inline constexpr int kMinPastMonths = 12;

// Groups daily rows into past months (ascending) and the current month's total so far (no value
// when the current month has no row). Rows after the current month are ignored. Throws on a day
// text that is not YYYY-MM-DD or a negative count.
void split_months(const std::vector<DaySearch>& rows, const std::string& today,
                  std::vector<MonthTotal>& past, std::optional<int64_t>& current_total);

// The chart record from monthly totals. With at least 12 past months it fits the monthly seasonal
// ARIMA on log(1 + total), forecasts 7 months, transforms back and clips each value to
// [0, 1.4 x the largest past total]; the current-month estimate blends the month's pace so far
// with the first forecast by the share of days passed. When the current month has no data yet the
// estimate is the first forecast alone (the blend's limit with no days counted). Throws when there
// is no past month or when the model cannot be fitted.
[[nodiscard]] ChartRecord chart_from_months(const std::vector<MonthTotal>& past,
                                            std::optional<int64_t> current_total,
                                            const std::string& today);

// Back-transform of one model forecast: exp(x) - 1, clipped to [0, 1.4 x largest past total].
[[nodiscard]] double back_transform(double x, int64_t largest_past_total);

// The current-month estimate: simple = total / days passed x days in month, blended as
// simple x passed/days + first forecast x (1 - passed/days). Without data for the month yet, the
// first forecast.
[[nodiscard]] double current_month_estimate(std::optional<int64_t> current_total,
                                            double first_forecast, const std::string& today);

// The chart record from daily rows (split_months, then chart_from_months).
[[nodiscard]] ChartRecord chart_from_days(const std::vector<DaySearch>& rows,
                                          const std::string& today);

// Sum of the counts dated from today - 30 days on, times 30, divided by the number of those days,
// in whole numbers. Throws when there is no such day or the standard is 0.
[[nodiscard]] int64_t search_standard(const std::vector<DaySearch>& rows, const std::string& today);

// Trend factors of the chart's current and following months. Throws when the chart has no forecast
// or the standard is not positive.
[[nodiscard]] TrendFactors trend_factors(const ChartRecord& chart, int64_t standard,
                                         const std::string& today);

// Projection of a product's sales from its daily totals (rows dated before today - 30 days are
// ignored). Factors count to one decimal, as trend_factors makes them. Throws when no row is left.
[[nodiscard]] ProductProjection product_projection(const std::vector<DaySales>& rows,
                                                   const TrendFactors& factors,
                                                   const std::string& today);

// --- Store operations (db.db; today from the clock). ---

// Chart record of a keyword from `naver_daily_search`.
[[nodiscard]] std::optional<ChartRecord> sarima_model(const std::string& keyword,
                                                      std::string* error = nullptr);

// Trend factors of a keyword, given its chart record.
[[nodiscard]] std::optional<TrendFactors> six_month_predict(const std::string& keyword,
                                                            const ChartRecord& chart,
                                                            std::string* error = nullptr);

// Projection of a product (`prdcode`) from the daily totals table `total`.
[[nodiscard]] std::optional<ProductProjection> predict_sale(const std::string& prdcode,
                                                            const TrendFactors& factors,
                                                            std::string* error = nullptr);

}  // namespace plumaro::keywords
