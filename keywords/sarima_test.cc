// Tests of the seasonal ARIMA estimator: against the reference estimator (statsmodels SARIMAX with
// default options) on seeded series, and on the inputs that break naive implementations.
#include "keywords/sarima.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/testing.h"
#include "keywords/series_fixture.h"

namespace plumaro::keywords::sarima {
namespace {

using nlohmann::json;

constexpr int kSteps = 7;

// Runs the reference script on a job; nullopt when no Python with statsmodels is found.
std::optional<json> run_reference(const json& job) {
  testing::TempDir dir;
  testing::write_file(dir / "job.json", job.dump());
  const std::string script =
      (testing::source_dir() / "keywords/testdata/sarimax_reference.py").string();
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string out;
    if (testing::run_command(
            std::string(python) + " '" + script + "' '" + (dir / "job.json").string() + "'",
            &out) != 0)
      continue;
    // The answer is the last line; anything before it is noise from the interpreter.
    auto pos = out.rfind("\n{");
    json answer = json::parse(pos == std::string::npos ? out : out.substr(pos + 1), nullptr, false);
    if (answer.is_discarded() || !answer.value("available", false)) continue;
    return answer;
  }
  return std::nullopt;
}

struct Case {
  std::string name;
  std::vector<double> y;
  FitResult ours;
  std::vector<double> forecast;
};

// The seeded comparison set, fitted on log(1 + monthly total) as the forecasts do.
std::vector<Case> comparison_cases() {
  std::vector<Case> cases;
  for (int i = 0; i < 24; ++i) {
    fixture::Series s = fixture::monthly_series(i);
    Case c{s.name + " (" + std::to_string(s.totals.size()) + " months)",
           fixture::log1p_all(s.totals),
           {},
           {}};
    c.ours = fit(c.y);
    c.forecast = forecast(c.y, monthly_order, c.ours.params, kSteps);
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(SarimaReference, MatchesTheReferenceModelAndFitsAtLeastAsWell) {
  std::vector<Case> cases = comparison_cases();
  json job;
  job["order"] = {1, 1, 1};
  job["seasonal_order"] = {1, 1, 1, 12};
  job["steps"] = kSteps;
  for (const auto& c : cases) {
    job["series"].push_back({{"name", c.name}, {"y", c.y}});
    job["params_at"].push_back(c.ours.params);
  }
  auto ref = run_reference(job);
  if (!ref) GTEST_SKIP() << "no Python with statsmodels found";
  const json& results = (*ref)["results"];
  ASSERT_EQ(results.size(), cases.size());

  int same_optimum = 0, better = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const json& r = results[i];
    SCOPED_TRACE(c.name);

    // Same start values. The seasonal ones only where the long autoregression behind them is
    // over-determined: otherwise the reference regresses on rounding noise.
    std::vector<double> start = start_params(c.y);
    auto ref_start = r["start_params"].get<std::vector<double>>();
    ASSERT_EQ(start.size(), ref_start.size());
    const bool seasonal_start_defined = static_cast<int>(c.y.size()) - 13 - 24 > 24;
    for (size_t k = 0; k < start.size(); ++k) {
      if ((k == 2 || k == 3) && !seasonal_start_defined) continue;
      EXPECT_NEAR(start[k], ref_start[k], 1e-6 * (1 + std::abs(ref_start[k])))
          << "start value " << k;
    }

    // Same likelihood function: our log-likelihood at the reference's estimate, and theirs at ours.
    const double ref_ll = r["loglike"].get<double>();
    EXPECT_NEAR(loglike(c.y, monthly_order, r["params"].get<std::vector<double>>()), ref_ll, 1e-6);
    EXPECT_NEAR(r["loglike_at"].get<double>(), c.ours.loglike, 1e-6);

    // Same forecasts from the same parameters.
    auto ref_forecast_at = r["forecast_at"].get<std::vector<double>>();
    ASSERT_EQ(ref_forecast_at.size(), c.forecast.size());
    for (int h = 0; h < kSteps; ++h)
      EXPECT_NEAR(c.forecast[h], ref_forecast_at[h], 1e-6 * (1 + std::abs(ref_forecast_at[h])))
          << "step " << h + 1;

    // At least as good a fit.
    EXPECT_GE(c.ours.loglike, ref_ll - 0.01)
        << "ours " << c.ours.loglike << ", reference " << ref_ll;
    if (c.ours.loglike > ref_ll + 0.01) ++better;

    // Where both optimisers converged to the same optimum the forecasts agree within 3 %, compared
    // as monthly totals (the scale they are used on). The reference's convergence flag is a
    // relative-reduction test that also fires on flat ridges short of the optimum (there the
    // forecasts are ill-determined and can differ by much more); the same optimum means both
    // flags set and log-likelihoods within 0.001.
    if (c.ours.converged && r["converged"].get<bool>() &&
        std::abs(c.ours.loglike - ref_ll) <= 1e-3) {
      ++same_optimum;
      auto theirs = r["forecast"].get<std::vector<double>>();
      for (int h = 0; h < kSteps; ++h) {
        const double a = std::expm1(c.forecast[h]), b = std::expm1(theirs[h]);
        EXPECT_NEAR(a, b, 0.03 * std::abs(b)) << "step " << h + 1;
      }
    }
  }
  std::printf(
      "%zu series: %d at the reference's optimum (forecasts compared), %d with a better fit\n",
      cases.size(), same_optimum, better);
  EXPECT_GE(same_optimum, static_cast<int>(cases.size()) / 4) << "too few forecasts compared";
}

// Series the monthly forecast meets in practice and that break careless numerics.
TEST(SarimaEdgeCases, FitAndForecastStayFinite) {
  struct Edge {
    const char* name;
    std::vector<double> y;
  };
  std::vector<Edge> edges;
  edges.push_back({"flat", std::vector<double>(30, std::log1p(500.0))});
  edges.push_back({"zero", std::vector<double>(30, 0.0)});
  edges.push_back({"twelve months", fixture::log1p_all(fixture::monthly_series(3, 12).totals)});
  edges.push_back({"thirteen months", fixture::log1p_all(fixture::monthly_series(4, 13).totals)});
  edges.push_back({"fifteen months", fixture::log1p_all(fixture::monthly_series(5, 15).totals)});
  {
    std::vector<double> spiky(36, std::log1p(100.0));
    spiky[20] = std::log1p(1e7);
    spiky[31] = 0;
    edges.push_back({"spiky", spiky});
  }
  {
    std::vector<double> mostly_zero(40, 0.0);
    mostly_zero[17] = std::log1p(3.0);
    edges.push_back({"a single search", mostly_zero});
  }
  {
    std::vector<double> seasonal_only;
    for (int t = 0; t < 48; ++t) seasonal_only.push_back(5 + std::sin(t * 3.141592653589793 / 6));
    edges.push_back({"exactly seasonal", seasonal_only});
  }
  for (const auto& e : edges) {
    SCOPED_TRACE(e.name);
    FitResult r;
    ASSERT_NO_THROW(r = fit(e.y));
    for (double p : r.params) EXPECT_TRUE(std::isfinite(p));
    EXPECT_TRUE(std::isfinite(r.loglike));
    EXPECT_GT(r.params.back(), 0);
    std::vector<double> f;
    ASSERT_NO_THROW(f = forecast(e.y, monthly_order, r.params, kSteps));
    ASSERT_EQ(f.size(), static_cast<size_t>(kSteps));
    for (double v : f) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(SarimaEdgeCases, FlatSeriesForecastsItsLevel) {
  const double level = std::log1p(500.0);
  std::vector<double> y(30, level);
  FitResult r = fit(y);
  for (double v : forecast(y, monthly_order, r.params, kSteps)) EXPECT_NEAR(v, level, 1e-6);
}

TEST(SarimaEdgeCases, ExactlySeasonalSeriesRepeatsItsYear) {
  std::vector<double> y;
  for (int t = 0; t < 48; ++t) y.push_back(5 + std::sin(t * 3.141592653589793 / 6));
  FitResult r = fit(y);
  std::vector<double> f = forecast(y, monthly_order, r.params, kSteps);
  for (int h = 0; h < kSteps; ++h) EXPECT_NEAR(f[h], y[36 + h], 1e-6) << "step " << h + 1;
}

TEST(SarimaErrors, BadInputIsAClearError) {
  std::vector<double> y = fixture::log1p_all(fixture::monthly_series(1, 30).totals);
  std::vector<double> with_nan = y;
  with_nan[7] = std::nan("");
  std::vector<double> with_inf = y;
  with_inf[3] = INFINITY;
  EXPECT_THROW((void)fit(with_nan), FitError);
  EXPECT_THROW((void)fit(with_inf), FitError);
  EXPECT_THROW((void)fit(y, Order{-1, 1, 1, 1, 1, 1, 12}), FitError);
  EXPECT_THROW((void)fit(y, Order{1, 1, 1, 1, 1, 1, 1}), FitError);
  EXPECT_THROW((void)forecast(y, monthly_order, {0.1, 0.2}, kSteps), FitError);
  EXPECT_THROW((void)forecast(y, monthly_order, {0.1, 0.2, 0.1, 0.1, NAN}, kSteps), FitError);
  EXPECT_THROW((void)loglike(y, monthly_order, {0.1, 0.2, 0.1, 0.1, -1.0}), FitError);
  try {
    (void)fit(with_nan);
  } catch (const FitError& e) {
    EXPECT_NE(std::string(e.what()).find("not a finite number"), std::string::npos);
  }
}

// Other orders go through the same machinery; the comparison covers the monthly one, these only
// check that the estimator recovers a simple known process.
TEST(SarimaOrders, RecoversAnAutoregression) {
  fixture::Rng rng(7);
  std::vector<double> y(400);
  double x = 0;
  for (double& v : y) {
    x = 0.6 * x + rng.normal();
    v = x;
  }
  FitResult r = fit(y, Order{1, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(r.params.size(), 2u);
  EXPECT_NEAR(r.params[0], 0.6, 0.1);
  EXPECT_NEAR(r.params[1], 1.0, 0.2);
  EXPECT_TRUE(r.converged);
}

}  // namespace
}  // namespace plumaro::keywords::sarima
