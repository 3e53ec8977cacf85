// Sales forecasting: monthly chart and forecasts, trend factors, product projection.
#include "keywords/forecast.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/clock.h"
#include "common/numfmt.h"
#include "keywords/sarima.h"
#include "store/dates.h"
#include "store/db.h"

namespace plumaro::keywords {
namespace {

// Step 0 of the seven stands for the current month and feeds the estimate in `cal`; steps 1 to 6
// fill `predict`. The month labels are counted from the same constant, so labels and values stay
// equal in number.
constexpr int kForecastSteps = 7;
constexpr double kClipFactor = 1.4;

// The zero-padded label makes text order equal to calendar order. split_months and trend_factors
// rely on this when they compare months as strings.
struct YearMonth {
  int year = 0, month = 0;
  std::string label() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    return buf;
  }
  YearMonth next() const {
    return month == 12 ? YearMonth{year + 1, 1} : YearMonth{year, month + 1};
  }
  int days() const { return store::days_in_month(year, month); }
};

// Reads YYYY-MM or YYYY-MM-DD (the first seven characters).
YearMonth parse_month(const std::string& text) {
  // Checks length and digit at each position, so a sign, a blank or a short text is an error
  // instead of being half read.
  auto digits = [&](size_t from, size_t n) {
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (i >= text.size() || text[i] < '0' || text[i] > '9')
        throw ForecastError("not a date: \"" + text + "\"");
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  // The length test has to stand first: it guards the read of text[4].
  if (text.size() < 7 || text[4] != '-') throw ForecastError("not a date: \"" + text + "\"");
  YearMonth ym{digits(0, 4), digits(5, 2)};
  if (ym.month < 1 || ym.month > 12) throw ForecastError("not a date: \"" + text + "\"");
  return ym;
}

// The day check comes before substr and stoi, so bad text gives a ForecastError with a readable
// reason. "2024-06-20" gives 20.
int day_of_month(const std::string& day) {
  if (!store::is_day(day)) throw ForecastError("not a day: \"" + day + "\"");
  return std::stoi(day.substr(8, 2));
}

int64_t cut(double v) { return static_cast<int64_t>(std::trunc(v)); }

}  // namespace

nlohmann::ordered_json ChartRecord::to_json() const {
  auto opt_list = [](const std::vector<std::optional<int64_t>>& v) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    // An empty optional becomes JSON null rather than being left out, so that each value keeps the
    // index of its month in `labels`.
    for (const auto& x : v) a.push_back(x ? nlohmann::ordered_json(*x) : nlohmann::ordered_json());
    return a;
  };
  nlohmann::ordered_json j;
  j["labels"] = labels;
  j["result"] = result;
  j["cal"] = opt_list(cal);
  j["predict"] = opt_list(predict);
  return j;
}

nlohmann::ordered_json TrendFactors::to_json() const {
  nlohmann::ordered_json j;
  j["label"] = label;
  j["data"] = data;
  return j;
}

nlohmann::ordered_json ProductProjection::to_json() const {
  nlohmann::ordered_json j;
  j["label"] = label;
  j["amount"] = amount;
  j["orderq"] = orderq;
  j["margin"] = margin;
  // The labels are written twice: beside the formatted texts, and again beside the plain numbers
  // for the chart.
  j["chart_datas"]["labels"] = label;
  j["chart_datas"]["amount"] = chart_amount;
  j["chart_datas"]["orderq"] = chart_orderq;
  j["chart_datas"]["margin"] = chart_margin;
  return j;
}

void split_months(const std::vector<DaySearch>& rows, const std::string& today,
                  std::vector<MonthTotal>& past, std::optional<int64_t>& current_total) {
  const std::string current = parse_month(today).label();
  // The map sorts by its YYYY-MM key, which gives ascending months whatever the order of the rows.
  std::map<std::string, int64_t> months;
  // Cleared first so that a value left by the caller is not added to. It stays empty without a row
  // for the current month, which is different from a counted total of 0.
  current_total.reset();
  for (const auto& row : rows) {
    if (!store::is_day(row.period)) throw ForecastError("not a day: \"" + row.period + "\"");
    if (row.search_cnt < 0)
      throw ForecastError("negative search count on " + row.period.substr(0, 10));
    const std::string month = row.period.substr(0, 7);
    if (month == current)
      current_total = current_total.value_or(0) + row.search_cnt;
    else if (month < current)
      months[month] += row.search_cnt;
  }
  // Replaced after the loop has accepted all rows: a bad row throws with `past` still as the
  // caller gave it, though `current_total` may already have changed.
  past.clear();
  for (const auto& [month, total] : months) past.push_back({month, total});
}

// expm1 undoes the log1p applied to the totals before fitting. A huge x overflows to infinity,
// which the clamp brings down to the bound, but NaN would pass through the clamp and so is
// rejected first. With a largest month of 1000 the bound is 1400; with 0 every forecast becomes 0.
double back_transform(double x, int64_t largest_past_total) {
  double v = std::expm1(x);
  if (std::isnan(v)) throw ForecastError("the forecast is not a number");
  return std::clamp(v, 0.0, kClipFactor * static_cast<double>(largest_past_total));
}

double current_month_estimate(std::optional<int64_t> current_total, double first_forecast,
                              const std::string& today) {
  // No data is not the same as a total of 0: a total of 0 on day 10 of 30 would shrink the
  // forecast to two thirds, while no data keeps it whole.
  if (!current_total) return first_forecast;
  const int days_passed = day_of_month(today);
  const int days_in_month = parse_month(today).days();
  // simple x passed/days is the month's total so far; adding it directly keeps a whole result whole
  // (600 + 1200 x 10/30 is exactly 1000).
  return static_cast<double>(*current_total) +
         first_forecast * static_cast<double>(days_in_month - days_passed) / days_in_month;
}

ChartRecord chart_from_months(const std::vector<MonthTotal>& past,
                              std::optional<int64_t> current_total, const std::string& today) {
  // Without a past month there is neither a series to fit nor a largest total for the clip bound.
  if (past.empty()) throw ForecastError("no search data before the current month");
  const YearMonth current = parse_month(today);
  (void)day_of_month(today);

  ChartRecord chart;
  int64_t largest = 0;
  for (const auto& m : past) {
    if (m.total < 0) throw ForecastError("negative monthly total for " + m.month);
    chart.labels.push_back(m.month);
    chart.result.push_back(m.total);
    largest = std::max(largest, m.total);
  }
  YearMonth ym = current;
  chart.labels.push_back(ym.label());
  for (int i = 0; i < kForecastSteps - 1; ++i) {
    ym = ym.next();
    chart.labels.push_back(ym.label());
  }
  // Padding keeps `cal` and `predict` on the same index as `labels`. With 26 past months there are
  // 33 labels, `cal` ends at index 26 and `predict` has its first value at index 27.
  chart.cal.assign(past.size(), std::nullopt);
  chart.predict.assign(past.size() + 1, std::nullopt);

  // Too short a history is not an error: the past totals are still charted, and the empty last
  // entry of `cal` makes has_forecast() false, which trend_factors checks.
  if (static_cast<int>(past.size()) < kMinPastMonths) {
    chart.cal.push_back(std::nullopt);
    chart.predict.resize(chart.labels.size(), std::nullopt);
    return chart;
  }

  std::vector<double> y;
  // log1p maps a month with no searches to 0, where a plain logarithm would give minus infinity.
  for (const auto& m : past) y.push_back(std::log1p(static_cast<double>(m.total)));
  std::vector<double> forecast;
  // A failed fit is turned into the error type that the other computations here throw, keeping the
  // model's own reason in the text.
  try {
    sarima::FitResult fit = sarima::fit(y, sarima::monthly_order);
    forecast = sarima::forecast(y, sarima::monthly_order, fit.params, kForecastSteps);
  } catch (const sarima::FitError& e) {
    throw ForecastError(std::string("the forecast model could not be fitted: ") + e.what());
  }
  // Each value is clipped before the blend, so the current-month estimate too is built from a
  // bounded forecast.
  for (double& v : forecast) v = back_transform(v, largest);
  chart.cal.push_back(cut(current_month_estimate(current_total, forecast[0], today)));
  for (int h = 1; h < kForecastSteps; ++h) chart.predict.push_back(cut(forecast[h]));
  return chart;
}

ChartRecord chart_from_days(const std::vector<DaySearch>& rows, const std::string& today) {
  std::vector<MonthTotal> past;
  std::optional<int64_t> current;
  split_months(rows, today, past, current);
  return chart_from_months(past, current, today);
}

int64_t search_standard(const std::vector<DaySearch>& rows, const std::string& today) {
  const std::string from = clock::add_days(today, -30);
  int64_t sum = 0, days = 0;
  for (const auto& row : rows) {
    // ISO days compare correctly as text, and the day exactly 30 days back is included.
    if (row.period.substr(0, 10) >= from) {
      sum += row.search_cnt;
      // Counts rows, so the average is per day as long as the input has one row per date.
      ++days;
    }
  }
  if (days == 0) throw ForecastError("no search counts in the last 30 days");
  // Multiplies before dividing to lose less in whole numbers: 1007 x 30 / 11 is 2746, while 1007 /
  // 11 first would give 91 and then 2730.
  const int64_t standard = sum * 30 / days;
  if (standard <= 0) throw ForecastError("the search volume of the last 30 days is 0");
  return standard;
}

TrendFactors trend_factors(const ChartRecord& chart, int64_t standard, const std::string& today) {
  if (!chart.has_forecast()) throw ForecastError("too little search data for a forecast");
  if (standard <= 0) throw ForecastError("the search volume of the last 30 days is 0");
  const std::string current = parse_month(today).label();
  TrendFactors out;
  const double base = static_cast<double>(standard);
  for (size_t i = 0; i < chart.labels.size(); ++i) {
    // Skips past months. A chart made in an earlier month has no `cal` entry at the new current
    // month, so the lookup below finds no value and throws instead of using a figure made for
    // another month.
    if (chart.labels[i] < current) continue;
    std::optional<int64_t> value =
        chart.labels[i] == current ? (i < chart.cal.size() ? chart.cal[i] : std::nullopt)
                                   : (i < chart.predict.size() ? chart.predict[i] : std::nullopt);
    if (!value) throw ForecastError("the chart has no value for " + chart.labels[i]);
    out.label.push_back(chart.labels[i]);
    // For example 2625 against a standard of 3000 gives -12.5.
    out.data.push_back(numfmt::round_half_even((static_cast<double>(*value) / base - 1) * 100, 1));
  }
  if (out.label.empty()) throw ForecastError("the chart has no current or later month");
  return out;
}

ProductProjection product_projection(const std::vector<DaySales>& rows, const TrendFactors& factors,
                                     const std::string& today) {
  const std::string from = clock::add_days(today, -30);
  std::string first, last;
  int64_t amount = 0, orderq = 0, margin = 0;
  for (const auto& row : rows) {
    if (!store::is_day(row.orderdate)) throw ForecastError("not a day: \"" + row.orderdate + "\"");
    const std::string day = row.orderdate.substr(0, 10);
    // Dropped before first and last are set, so an old sale cannot lengthen the period averaged
    // over.
    if (day < from) continue;
    if (first.empty() || day < first) first = day;
    if (last.empty() || day > last) last = day;
    amount += row.orderamount;
    orderq += row.orderq;
    margin += row.margin;
  }
  if (first.empty()) throw ForecastError("the product has no sales in the last 30 days");
  // The span from first to last sale, both included, and not the number of rows: sales on the 1st
  // and 3rd make 3 days, and several rows on one date count once. It is at least 1, so it can
  // divide.
  const int64_t days = clock::days_between(first, last) + 1;
  // The loop below reads `data` at the index of `label`.
  if (factors.label.size() != factors.data.size())
    throw ForecastError("trend factors and their months differ in number");

  ProductProjection out;
  // Whole-number arithmetic on tenths of a percent: month days x sum x (1000 + tenths) / (1000 x
  // days), cut toward zero. A factor is a one-decimal figure; in binary 3.3 lies just below 3.3
  // and floating point would cut 289 240 to 289 239.
  auto add = [&](const std::string& label, int64_t month_days, int64_t tenths) {
    auto value = [&](int64_t sum) {
      // The product of days, sum and factor can outgrow 64 bits before the division, hence 128.
      // For 50 000 won over 5 days and +3.3 % in a 28-day February: 28 x 50 000 x 1033 / 5000 =
      // 289 240.
      const __int128 num = static_cast<__int128>(month_days) * sum * (1000 + tenths);
      return static_cast<int64_t>(num / (static_cast<__int128>(1000) * days));
    };
    out.label.push_back(label);
    out.chart_amount.push_back(value(amount));
    out.chart_orderq.push_back(value(orderq));
    out.chart_margin.push_back(value(margin));
    out.amount.push_back(numfmt::F(out.chart_amount.back()));
    out.orderq.push_back(numfmt::F(out.chart_orderq.back()));
    out.margin.push_back(numfmt::F(out.chart_margin.back()));
  };
  // The first column uses the same formula with 30 days and no change, which scales the sales
  // found to a full 30 days.
  add(kLast30DaysLabel, 30, 0);
  for (size_t i = 0; i < factors.label.size(); ++i) {
    const YearMonth ym = parse_month(factors.label[i]);
    // llround has no defined result for NaN or values beyond its range, so both are refused before
    // the conversion to tenths.
    if (!std::isfinite(factors.data[i]) || std::abs(factors.data[i]) > 1e9)
      throw ForecastError("trend factor out of range for " + factors.label[i]);
    add(factors.label[i], ym.days(), static_cast<int64_t>(std::llround(factors.data[i] * 10)));
  }
  return out;
}

// --- Store operations. ---

namespace {

std::vector<DaySearch> read_daily_search(const std::string& keyword) {
  // The connection is declared before the statement, so it is destroyed after it, as
  // SQLite::Statement requires.
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT period, search_cnt FROM naver_daily_search WHERE keyword = ? "
                      "ORDER BY period");
  q.bind(1, keyword);
  std::vector<DaySearch> rows;
  while (q.executeStep()) {
    DaySearch row;
    row.period = q.getColumn(0).getString();
    // A NULL count is read as 0, so the row still counts as a day in search_standard.
    row.search_cnt = q.getColumn(1).isNull() ? 0 : q.getColumn(1).getInt64();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Turns any std::exception, from the store as well as from the computations, into nullopt plus its
// text. On success `error` is left untouched, so callers must test the result and not the text.
template <class F>
auto answer(std::string* error, F&& compute) -> std::optional<decltype(compute())> {
  try {
    return compute();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace

std::optional<ChartRecord> sarima_model(const std::string& keyword, std::string* error) {
  return answer(error, [&] { return chart_from_days(read_daily_search(keyword), clock::today()); });
}

std::optional<TrendFactors> six_month_predict(const std::string& keyword, const ChartRecord& chart,
                                              std::string* error) {
  return answer(error, [&] {
    // Read once, so that the standard and the factors use the same day even when midnight passes
    // in between.
    const std::string today = clock::today();
    // trend_factors checks this too; testing here first spares the store read.
    if (!chart.has_forecast()) throw ForecastError("too little search data for a forecast");
    return trend_factors(chart, search_standard(read_daily_search(keyword), today), today);
  });
}

std::optional<ProductProjection> predict_sale(const std::string& prdcode,
                                              const TrendFactors& factors, std::string* error) {
  return answer(error, [&] {
    const std::string today = clock::today();
    auto db = store::db_conn();
    SQLite::Statement q(db,
                        "SELECT orderdate, COALESCE(orderamount, 0), COALESCE(orderq, 0), "
                        "COALESCE(margin, 0) FROM total WHERE prdcode = ? AND orderdate >= ?");
    q.bind(1, prdcode);
    // The same lower bound as in product_projection, which applies it again to the rows it is
    // given.
    q.bind(2, clock::add_days(today, -30));
    std::vector<DaySales> rows;
    while (q.executeStep())
      rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getInt64(),
                      q.getColumn(2).getInt64(), q.getColumn(3).getInt64()});
    return product_projection(rows, factors, today);
  });
}

}  // namespace plumaro::keywords
