/*
 * Builds a monthly chart from one of two sources and prints it as a table or as JSON. A series
 * file is validated number by number, labelled with months counted back from today, and charted
 * without starting the application; a keyword needs the application started first. Trend factors
 * are optional in both paths: when they cannot be had, the reason is kept beside the chart and
 * printed with it. A chart that cannot be built ends the command with an exception.
 */
#include "cli/forecast_cmd.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "common/clock.h"
#include "keywords/forecast.h"

namespace plumaro::cli {
namespace {

struct Options {
  std::string keyword;
  std::string series_file;
  bool json = false;
};

// Accepts integers and floats without a fraction, so 2.0 passes as 2 while 2.5 and -3 are refused.
// `what` opens the error text, which also quotes the offending value.
int64_t whole_count(const nlohmann::json& v, const std::string& what) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    // An unsigned value too large for int64_t turns negative here and is refused by the test
    // below.
    int64_t n = v.get<int64_t>();
    if (n >= 0) return n;
  } else if (v.is_number_float()) {
    double d = v.get<double>();
    // Below 9e15 a double still holds each whole number exactly, and the cast to int64_t cannot
    // overflow.
    if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 9e15)
      return static_cast<int64_t>(d);
  }
  throw std::runtime_error(what + " must be a whole number of at least 0, not " + v.dump());
}

// A series file: a JSON list of monthly totals (oldest first, ending with last month), or an object
// {"totals": [...], "current": total of this month so far, "standard": last-30-days volume}.
struct SeriesFile {
  std::vector<int64_t> totals;
  std::optional<int64_t> current;
  std::optional<int64_t> standard;
};

SeriesFile read_series(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be opened");
  // With exceptions turned off, a parse error yields a discarded value, which the next line turns
  // into a message naming the path.
  nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded()) throw std::runtime_error(path + ": not JSON");
  SeriesFile s;
  const nlohmann::json* list = &doc;
  if (doc.is_object()) {
    if (!doc.contains("totals")) throw std::runtime_error(path + ": no \"totals\" list");
    list = &doc["totals"];
    // A null counts as absent, so a file may carry the key without a value.
    if (doc.contains("current") && !doc["current"].is_null())
      s.current = whole_count(doc["current"], "\"current\"");
    if (doc.contains("standard") && !doc["standard"].is_null())
      s.standard = whole_count(doc["standard"], "\"standard\"");
  }
  if (!list->is_array())
    throw std::runtime_error(path + ": the monthly totals must be a JSON list");
  // Positions in messages count from 1: in [1, 2, -3] the bad entry is "monthly total 3".
  for (size_t i = 0; i < list->size(); ++i)
    s.totals.push_back(whole_count((*list)[i], "monthly total " + std::to_string(i + 1)));
  return s;
}

// Past month labels ending with the month before today's.
std::vector<std::string> past_labels(size_t count, const std::string& today) {
  int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(5, 2));
  std::vector<std::string> labels(count);
  for (size_t i = count; i-- > 0;) {
    // Stepping back from January gives month 0, which becomes December of the year before.
    if (--month == 0) {
      month = 12;
      --year;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d", year, month);
    labels[i] = buf;
  }
  return labels;
}

void print_text(const keywords::ChartRecord& chart,
                const std::optional<keywords::TrendFactors>& factors,
                const std::string& factors_error) {
  std::printf("%-8s %12s %12s %12s %8s\n", "month", "total", "estimate", "forecast", "factor");
  for (size_t i = 0; i < chart.labels.size(); ++i) {
    auto num = [](std::optional<int64_t> v) { return v ? std::to_string(*v) : std::string(); };
    std::string factor;
    // Factors are matched by label, not by index, because their list need not start at the chart's
    // first month. A month without a factor keeps an empty cell.
    if (factors)
      for (size_t k = 0; k < factors->label.size(); ++k)
        if (factors->label[k] == chart.labels[i]) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%+.1f%%", factors->data[k]);
          factor = buf;
        }
    // The columns may be shorter than the labels, so each index is checked. The temporary strings
    // behind c_str() live until printf returns.
    std::printf("%-8s %12s %12s %12s %8s\n", chart.labels[i].c_str(),
                i < chart.result.size() ? std::to_string(chart.result[i]).c_str() : "",
                num(i < chart.cal.size() ? chart.cal[i] : std::nullopt).c_str(),
                num(i < chart.predict.size() ? chart.predict[i] : std::nullopt).c_str(),
                factor.c_str());
  }
  if (!factors) std::printf("no trend factors: %s\n", factors_error.c_str());
}

void run(const Options& o, const std::string& home) {
  // The two tests are equal when both sources are given and when neither is, so exactly one gets
  // through.
  if (o.keyword.empty() == o.series_file.empty())
    throw CLI::ValidationError("forecast", "give either a KEYWORD or --series FILE");
  keywords::ChartRecord chart;
  std::optional<keywords::TrendFactors> factors;
  std::string factors_error;
  if (!o.series_file.empty()) {
    const std::string today = clock::today();
    SeriesFile s = read_series(o.series_file);
    std::vector<std::string> labels = past_labels(s.totals.size(), today);
    std::vector<keywords::MonthTotal> past;
    for (size_t i = 0; i < s.totals.size(); ++i) past.push_back({labels[i], s.totals[i]});
    chart = keywords::chart_from_months(past, s.current, today);
    // Without the volume the chart is still printed; just the factors are left out.
    if (!s.standard) {
      factors_error = "no \"standard\" (last-30-days volume) in the series file";
    } else {
      // chart_from_months stays outside this try: its failure ends the command, while a
      // ForecastError from the factors is only noted.
      try {
        factors = keywords::trend_factors(chart, *s.standard, today);
      } catch (const keywords::ForecastError& e) {
        factors_error = e.what();
      }
    }
  } else {
    std::optional<std::filesystem::path> h;
    if (!home.empty()) h = std::filesystem::path(home);
    app::start_up(h);
    std::string error;
    auto c = keywords::sarima_model(o.keyword, &error);
    if (!c) throw std::runtime_error("no forecast for \"" + o.keyword + "\": " + error);
    chart = *c;
    factors = keywords::six_month_predict(o.keyword, chart, &factors_error);
  }
  if (o.json) {
    nlohmann::ordered_json out;
    out["chart"] = chart.to_json();
    // The key is present either way: null when there are no factors, with the reason under
    // "factors_error".
    out["factors"] = factors ? factors->to_json() : nlohmann::ordered_json();
    if (!factors) out["factors_error"] = factors_error;
    std::printf("%s\n", out.dump().c_str());
  } else {
    print_text(chart, factors, factors_error);
  }
}

}  // namespace

void add_forecast_command(CLI::App& app, const std::string& home) {
  // The parser writes into these options after this function has returned; the callback's copy of
  // the pointer keeps them alive. `home` is held by reference and must outlive the app.
  auto options = std::make_shared<Options>();
  auto* cmd = app.add_subcommand(
      "forecast", "monthly search chart, six-month forecast and trend factors of a keyword");
  cmd->add_option("keyword", options->keyword, "keyword of the daily search table");
  cmd->add_option("--series", options->series_file,
                  "JSON file of monthly totals (oldest first, ending with last month), or "
                  "{\"totals\": [...], \"current\": N, \"standard\": N}");
  cmd->add_flag("--json", options->json, "print one JSON object instead of a table");
  cmd->callback([options, &home] { run(*options, home); });
}

}  // namespace plumaro::cli
