// Fit plus 7-month forecast of a 48-month series: our estimator against the reference estimator
// (statsmodels SARIMAX, default options) on the same data. The reference is run once in Python and
// times itself there (interpreter start-up excluded); ours is timed here; each side reports its
// best of three runs per series.
// Prints both times and the ratio. Without statsmodels only our time is printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/testing/testing.h"
#include "keywords/sarima.h"
#include "keywords/series_fixture.h"

using namespace plumaro;
using namespace plumaro::keywords;

namespace {

// Both sides report their best of this many runs (the machine may be busy with other work).
constexpr int kRounds = 3;

double our_seconds(const std::vector<double>& y, int rounds, std::vector<double>* forecast_out) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    sarima::FitResult r = sarima::fit(y);
    std::vector<double> f = sarima::forecast(y, sarima::monthly_order, r.params, 7);
    benchmark::DoNotOptimize(f.data());
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (forecast_out) *forecast_out = f;
  }
  return *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
  int series_count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::vector<double>> data;
  for (int i = 0; i < series_count; ++i)
    data.push_back(fixture::log1p_all(fixture::monthly_series(100 + i, 48).totals));

  testing::TempDir dir;
  nlohmann::json job;
  job["steps"] = 7;
  job["repeat"] = kRounds;
  for (size_t i = 0; i < data.size(); ++i)
    job["series"].push_back({{"name", "bench" + std::to_string(i)}, {"y", data[i]}});
  testing::write_file(dir / "job.json", job.dump());
  const std::string script =
      (testing::source_dir() / "keywords/testdata/sarimax_reference.py").string();
  nlohmann::json ref;
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string out;
    if (testing::run_command(
            std::string(python) + " '" + script + "' '" + (dir / "job.json").string() + "'",
            &out) != 0)
      continue;
    auto pos = out.rfind("\n{");
    ref =
        nlohmann::json::parse(pos == std::string::npos ? out : out.substr(pos + 1), nullptr, false);
    if (!ref.is_discarded() && ref.value("available", false)) break;
    ref = nullptr;
  }

  double ours_total = 0, ref_total = 0;
  std::printf("%-8s %12s %12s %10s\n", "series", "ours ms", "statsmodels", "ratio");
  for (size_t i = 0; i < data.size(); ++i) {
    double ours = our_seconds(data[i], kRounds, nullptr);
    ours_total += ours;
    if (ref.is_object()) {
      double theirs = ref["results"][i]["seconds"].get<double>();
      ref_total += theirs;
      std::printf("%-8zu %12.3f %12.1f %9.0fx\n", i, ours * 1e3, theirs * 1e3, theirs / ours);
    } else {
      std::printf("%-8zu %12.3f %12s %10s\n", i, ours * 1e3, "-", "-");
    }
  }
  if (ref.is_object())
    std::printf("total: ours %.3f ms, statsmodels %.1f ms, ratio %.0fx (goal >= 100x)\n",
                ours_total * 1e3, ref_total * 1e3, ref_total / ours_total);
  else
    std::printf("total: ours %.3f ms; statsmodels not installed, no ratio\n", ours_total * 1e3);
  return 0;
}
