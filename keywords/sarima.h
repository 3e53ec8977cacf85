// Seasonal ARIMA (p,d,q)(P,D,Q,s) estimator in state-space form, used to forecast monthly search
// volumes. It follows the conventions users know from the common statistics packages:
//  - differencing inside the state (the likelihood and the forecasts are in levels),
//  - the differencing states start approximately diffuse (mean 0, variance 1e6) and the ARMA block
//    stationary; the first d + D*s observations are burned from the log-likelihood,
//  - exact Gaussian log-likelihood by Kalman filter, no trend, no measurement error,
//  - stationarity and invertibility enforced by the Monahan transform of each polynomial,
//  - start values by conditional least squares on the differenced series.
// Maximum likelihood runs with NLopt on a profile likelihood (the variance concentrated out) of the
// differenced series, which equals the burned state-space likelihood in its diffuse limit; the
// reported log-likelihood and the forecasts come from the full state-space filter.
//
// Parameter vectors are ordered: non-seasonal AR (p), non-seasonal MA (q), seasonal AR (P),
// seasonal MA (Q), innovation variance. AR coefficients enter as (1 - phi L), MA as (1 + theta L).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace plumaro::keywords::sarima {

struct Order {
  int p = 1, d = 1, q = 1;
  int P = 1, D = 1, Q = 1, s = 12;
};

// The order used for monthly forecasts: (1,1,1)(1,1,1,12).
inline constexpr Order monthly_order{};

// A fit that cannot be done (bad input or a numerical failure). what() says why in plain words.
struct FitError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FitResult {
  std::vector<double> params;        // constrained, in the order described above
  std::vector<double> start_params;  // the least-squares start values
  double loglike = 0;                // state-space log-likelihood at params
  bool converged = false;            // the optimiser met its tolerance (not its evaluation cap)
  int evaluations = 0;               // likelihood evaluations spent by the optimiser
};

// Number of parameters of an order (including the variance).
[[nodiscard]] int param_count(const Order& order);

// Maximum-likelihood fit. Throws FitError for an invalid order, a series with a value that is not
// finite, or when no finite likelihood can be reached. A series too short to leave any observation
// after the burn keeps its start values (there is nothing to estimate from).
[[nodiscard]] FitResult fit(const std::vector<double>& y, const Order& order = monthly_order);

// Forecasts `steps` values after the end of `y` with the given parameters (state-space recursion
// from the filtered state at the end of the series). Throws FitError when a value is not finite.
[[nodiscard]] std::vector<double> forecast(const std::vector<double>& y, const Order& order,
                                           const std::vector<double>& params, int steps);

// State-space log-likelihood of `y` at the given constrained parameters (burn included).
[[nodiscard]] double loglike(const std::vector<double>& y, const Order& order,
                             const std::vector<double>& params);

// Start values by conditional least squares, made stationary/invertible (else zero).
[[nodiscard]] std::vector<double> start_params(const std::vector<double>& y,
                                               const Order& order = monthly_order);

}  // namespace plumaro::keywords::sarima
