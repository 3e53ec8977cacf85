// Seasonal ARIMA estimator: state-space model, likelihoods, start values, optimiser, forecasts.
#include "keywords/sarima.h"

#include <nlopt.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace plumaro::keywords::sarima {
namespace {

constexpr double kDiffuseVariance = 1e6;
constexpr double kLog2Pi = 1.8378770664093453;
constexpr double kMinVariance = 1e-10;
// Polynomials closer to the unit circle than this count as non-stationary / non-invertible.
constexpr double kInvertibleThreshold = 1 - 1e-10;

int k_diff_states(const Order& o) { return o.d + o.s * o.D; }
int k_order(const Order& o) { return std::max(o.p + o.s * o.P, o.q + o.s * o.Q + 1); }

void check_order(const Order& o) {
  if (o.p < 0 || o.d < 0 || o.q < 0 || o.P < 0 || o.D < 0 || o.Q < 0 || o.s < 0)
    throw FitError("the model order has a negative term");
  if ((o.P > 0 || o.D > 0 || o.Q > 0) && o.s < 2)
    throw FitError("seasonal terms need a season length of at least 2");
  if (o.p + o.q + o.P + o.Q > 24 || o.d > 3 || o.D > 2 || o.s > 400)
    throw FitError("the model order is too large");
}

void check_series(const std::vector<double>& y) {
  for (double v : y)
    if (!std::isfinite(v))
      throw FitError("the series contains a value that is not a finite number");
}

bool all_finite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// (1-L)^d (1-L^s)^D y.
std::vector<double> difference(const std::vector<double>& y, const Order& o) {
  std::vector<double> w = y;
  for (int i = 0; i < o.D; ++i) {
    if (static_cast<int>(w.size()) <= o.s) return {};
    std::vector<double> next(w.size() - o.s);
    for (size_t t = 0; t < next.size(); ++t) next[t] = w[t + o.s] - w[t];
    w = std::move(next);
  }
  for (int i = 0; i < o.d; ++i) {
    if (w.size() <= 1) return {};
    std::vector<double> next(w.size() - 1);
    for (size_t t = 0; t < next.size(); ++t) next[t] = w[t + 1] - w[t];
    w = std::move(next);
  }
  return w;
}

// --- Parameter transforms (Monahan 1984), one polynomial at a time. ---

std::vector<double> constrain_stationary(const std::vector<double>& x) {
  const size_t n = x.size();
  if (n == 0) return {};
  std::vector<double> y(n * n, 0.0);
  auto Y = [&](size_t k, size_t i) -> double& { return y[k * n + i]; };
  for (size_t k = 0; k < n; ++k) {
    double r = x[k] / std::sqrt(1 + x[k] * x[k]);
    for (size_t i = 0; i < k; ++i) Y(k, i) = Y(k - 1, i) + r * Y(k - 1, k - i - 1);
    Y(k, k) = r;
  }
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = -Y(n - 1, i);
  return out;
}

std::vector<double> unconstrain_stationary(const std::vector<double>& c) {
  const size_t n = c.size();
  if (n == 0) return {};
  std::vector<double> y(n * n, 0.0);
  auto Y = [&](size_t k, size_t i) -> double& { return y[k * n + i]; };
  for (size_t i = 0; i < n; ++i) Y(n - 1, i) = -c[i];
  for (size_t k = n - 1; k > 0; --k)
    for (size_t i = 0; i < k; ++i)
      Y(k - 1, i) = (Y(k, i) - Y(k, k) * Y(k, k - i - 1)) / (1 - Y(k, k) * Y(k, k));
  std::vector<double> out(n);
  for (size_t k = 0; k < n; ++k) {
    double r = Y(k, k);
    out[k] = r / std::sqrt(1 - r * r);
  }
  return out;
}

std::vector<double> negate(std::vector<double> v) {
  for (double& x : v) x = -x;
  return v;
}

// Splits a parameter vector into its four polynomial parts (+ variance at the end).
struct Parts {
  std::vector<double> ar, ma, sar, sma;
};

Parts split(const Order& o, const std::vector<double>& v) {
  Parts p;
  auto it = v.begin();
  p.ar.assign(it, it + o.p);
  it += o.p;
  p.ma.assign(it, it + o.q);
  it += o.q;
  p.sar.assign(it, it + o.P);
  it += o.P;
  p.sma.assign(it, it + o.Q);
  return p;
}

std::vector<double> join(const Parts& p) {
  std::vector<double> v;
  v.insert(v.end(), p.ar.begin(), p.ar.end());
  v.insert(v.end(), p.ma.begin(), p.ma.end());
  v.insert(v.end(), p.sar.begin(), p.sar.end());
  v.insert(v.end(), p.sma.begin(), p.sma.end());
  return v;
}

// Unconstrained (optimiser) coefficients -> constrained coefficients (variance excluded).
std::vector<double> transform_coefficients(const Order& o, const std::vector<double>& x) {
  Parts u = split(o, x);
  Parts c{constrain_stationary(u.ar), negate(constrain_stationary(u.ma)),
          constrain_stationary(u.sar), negate(constrain_stationary(u.sma))};
  return join(c);
}

std::vector<double> untransform_coefficients(const Order& o, const std::vector<double>& c) {
  Parts p = split(o, c);
  Parts u{unconstrain_stationary(p.ar), unconstrain_stationary(negate(p.ma)),
          unconstrain_stationary(p.sar), unconstrain_stationary(negate(p.sma))};
  return join(u);
}

// True when every inverse root of 1 + c1 L + ... + cn L^n lies inside the unit circle.
bool is_invertible(const std::vector<double>& c) {
  const int n = static_cast<int>(c.size());
  if (n == 0) return true;
  if (!all_finite(c)) return false;
  if (n == 1) return std::abs(c[0]) < kInvertibleThreshold;
  Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i) m(i, 0) = -c[i];
  for (int i = 0; i + 1 < n; ++i) m(i, i + 1) = 1;
  Eigen::EigenSolver<Eigen::MatrixXd> es(m, false);
  if (es.info() != Eigen::Success) return false;
  for (int i = 0; i < n; ++i)
    if (!(std::abs(es.eigenvalues()(i)) < kInvertibleThreshold)) return false;
  return true;
}

// --- Reduced ARMA form. ---

// x_t = sum_k a[k] x_{t-k} + sum_j m[j] e_{t-j}, k = 1..r, j = 0..r-1 (m[0] = 1), r = k_order.
struct Arma {
  int r = 1;
  std::vector<double> a;  // size r + 1, a[0] unused
  std::vector<double> m;  // size r + 1, m[r] = 0
};

std::vector<double> poly_product(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> out(x.size() + y.size() - 1, 0.0);
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i] != 0)
      for (size_t j = 0; j < y.size(); ++j) out[i + j] += x[i] * y[j];
  return out;
}

Arma reduce(const Order& o, const std::vector<double>& coefficients) {
  Parts c = split(o, coefficients);
  Arma arma;
  arma.r = k_order(o);
  std::vector<double> ar(o.p + 1, 0.0), sar(o.s * o.P + 1, 0.0), ma(o.q + 1, 0.0),
      sma(o.s * o.Q + 1, 0.0);
  ar[0] = sar[0] = ma[0] = sma[0] = 1;
  for (int i = 0; i < o.p; ++i) ar[i + 1] = -c.ar[i];
  for (int i = 0; i < o.P; ++i) sar[(i + 1) * o.s] = -c.sar[i];
  for (int i = 0; i < o.q; ++i) ma[i + 1] = c.ma[i];
  for (int i = 0; i < o.Q; ++i) sma[(i + 1) * o.s] = c.sma[i];
  std::vector<double> full_ar = poly_product(ar, sar), full_ma = poly_product(ma, sma);
  arma.a.assign(arma.r + 1, 0.0);
  arma.m.assign(arma.r + 1, 0.0);
  for (size_t k = 1; k < full_ar.size(); ++k) arma.a[k] = -full_ar[k];
  for (size_t k = 0; k < full_ma.size(); ++k) arma.m[k] = full_ma[k];
  return arma;
}

// Scratch space reused across likelihood evaluations (the optimiser calls them by the thousand).
struct Workspace {
  std::vector<double> psi;
  Eigen::MatrixXd A;
  Eigen::VectorXd b, gamma;
  Eigen::PartialPivLU<Eigen::MatrixXd> lu;
  Eigen::MatrixXd stat;
  std::vector<double> state, next, P, Pn, g;
};

// Stationary covariance (unit innovation variance) of the Harvey-form ARMA state
//   alpha_t[i] = sum_{k>i} a_k x_{t+i-k} + sum_{j>=i} m_j e_{t+i-j}:
// the autocovariances gamma of x and its psi weights give the first row, and the Lyapunov
// equation then gives the other rows by a backward recursion, O(r^2) instead of a Kronecker solve.
// Returns false when the process is (numerically) not stationary. The result is left in ws.stat.
bool stationary_covariance(const Arma& arma, Workspace& ws) {
  const int r = arma.r;
  const auto& a = arma.a;
  const auto& m = arma.m;
  auto& psi = ws.psi;
  psi.assign(r + 1, 0.0);
  for (int n = 0; n <= r; ++n) {
    double v = m[n];
    for (int k = 1; k <= n; ++k) v += a[k] * psi[n - k];
    psi[n] = v;
  }
  // gamma(0..r): gamma(h) - sum_k a_k gamma(|h-k|) = sum_{j=h}^{r-1} m_j psi_{j-h}
  ws.A.setZero(r + 1, r + 1);
  ws.b.setZero(r + 1);
  for (int h = 0; h <= r; ++h) {
    ws.A(h, h) += 1;
    for (int k = 1; k <= r; ++k)
      if (a[k] != 0) ws.A(h, std::abs(h - k)) -= a[k];
    double rhs = 0;
    for (int j = h; j < r; ++j) rhs += m[j] * psi[j - h];
    ws.b(h) = rhs;
  }
  ws.lu.compute(ws.A);
  ws.gamma = ws.lu.solve(ws.b);
  const auto& gamma = ws.gamma;
  if (!gamma.allFinite() || !(gamma(0) > 0)) return false;
  // Residual check: a nearly singular system gives garbage rather than NaN.
  double scale = 1 + gamma.cwiseAbs().maxCoeff();
  for (int h = 0; h <= r; ++h)
    if (!(std::abs(ws.A.row(h).dot(gamma) - ws.b(h)) <= 1e-8 * scale)) return false;

  // First row: P[0][k] = Cov(x_t, alpha_t[k]) = sum_{l>k} a_l gamma(l-k) + sum_{j>=k} m_j
  // psi_{j-k}.
  ws.stat.resize(r, r);
  for (int k = 0; k < r; ++k) {
    double v = 0;
    for (int l = k + 1; l <= r; ++l)
      if (a[l] != 0) v += a[l] * gamma(l - k);
    for (int j = k; j < r; ++j)
      if (m[j] != 0) v += m[j] * psi[j - k];
    ws.stat(0, k) = v;
  }
  // The rest from P = T P T' + m m' read element by element, from the last row up:
  //   P[i][j] = a_{i+1} a_{j+1} P[0][0] + a_{i+1} P[0][j+1] + a_{j+1} P[0][i+1] + P[i+1][j+1] + m_i
  //   m_j
  // with P[r][.] = P[.][r] = 0.
  auto first = [&](int k) { return k < r ? ws.stat(0, k) : 0.0; };
  const double p00 = ws.stat(0, 0);
  for (int i = r - 1; i >= 1; --i) {
    for (int j = i; j < r; ++j) {
      double v = a[i + 1] * a[j + 1] * p00 + a[i + 1] * first(j + 1) + a[j + 1] * first(i + 1) +
                 m[i] * m[j];
      if (i + 1 < r && j + 1 < r) v += ws.stat(i + 1, j + 1);
      ws.stat(i, j) = v;
    }
  }
  for (int i = 0; i < r; ++i)
    for (int j = 0; j < i; ++j) ws.stat(i, j) = ws.stat(j, i);
  return ws.stat.allFinite();
}

// --- Profile likelihood of the differenced series (used by the optimiser). ---

struct Profile {
  bool ok = false;
  double sum_log_f = 0;   // sum of log F_t / sigma2
  double sum_scaled = 0;  // sum of v_t^2 / (F_t / sigma2)
  int n = 0;
  double sigma2() const { return sum_scaled / n; }
  double loglike() const { return -0.5 * n * (kLog2Pi + 1 + std::log(sigma2())) - 0.5 * sum_log_f; }
};

// Kalman filter of the stationary ARMA on w with unit innovation variance. With the observation
// picking the first state, the filtered covariance has a zero first row, so the prediction is a
// shift of it plus m m'. Only the upper triangle is kept; row and column r stay zero so that the
// shift needs no bounds checks.
Profile profile(const std::vector<double>& w, const Arma& arma, Workspace& ws) {
  Profile out;
  out.n = static_cast<int>(w.size());
  if (!stationary_covariance(arma, ws)) return out;
  const int r = arma.r;
  const int stride = r + 1;
  ws.state.assign(stride, 0.0);
  ws.next.assign(stride, 0.0);
  ws.P.assign(static_cast<size_t>(stride) * stride, 0.0);
  ws.Pn.assign(static_cast<size_t>(stride) * stride, 0.0);
  ws.g.assign(stride, 0.0);
  double* P = ws.P.data();
  double* Pn = ws.Pn.data();
  double* state = ws.state.data();
  double* next = ws.next.data();
  double* g = ws.g.data();
  for (int i = 0; i < r; ++i)
    for (int j = i; j < r; ++j) P[i * stride + j] = ws.stat(i, j);
  const double* a = arma.a.data();
  const double* m = arma.m.data();
  for (double wt : w) {
    const double f = P[0];
    if (!(f > 0) || !std::isfinite(f)) return out;
    const double v = wt - state[0];
    out.sum_log_f += std::log(f);
    out.sum_scaled += v * v / f;
    const double vf = v / f;
    // g[i] = P[i+1][0] (upper triangle: P[0][i+1]); g[r-1] = 0 from the zero padding.
    for (int i = 0; i < r; ++i) g[i] = P[i + 1];
    for (int i = 0; i < r; ++i) next[i] = a[i + 1] * wt + state[i + 1] + g[i] * vf;
    for (int i = 0; i < r; ++i) {
      const double gi = g[i] / f;
      const double mi = m[i];
      const double* src = P + (i + 1) * stride + 1;
      double* dst = Pn + i * stride;
      for (int j = i; j < r; ++j) dst[j] = src[j] - gi * g[j] + mi * m[j];
    }
    std::swap(P, Pn);
    std::swap(state, next);
  }
  out.ok = std::isfinite(out.sum_log_f) && std::isfinite(out.sum_scaled) && out.sum_scaled > 0;
  return out;
}

// --- Full state-space model (levels, differencing in the state). ---

struct StateSpace {
  int k = 0;   // states
  int kd = 0;  // differencing states (approximately diffuse, burned)
  std::vector<std::vector<std::pair<int, double>>> T_rows;  // sparse transition, by row
  Eigen::MatrixXd T;
  Eigen::VectorXd Z, R;
  Eigen::MatrixXd P0;
  std::vector<int> z_index;
};

bool build_state_space(const Order& o, const std::vector<double>& params, StateSpace& ss) {
  const int kd = k_diff_states(o);
  const int r = k_order(o);
  const int k = kd + r;
  const double sigma2 = params.back();
  Arma arma = reduce(o, std::vector<double>(params.begin(), params.end() - 1));
  ss.k = k;
  ss.kd = kd;
  Eigen::MatrixXd T = Eigen::MatrixXd::Zero(k, k);
  // ARMA block: AR coefficients down the first column, ones on the superdiagonal.
  for (int i = 0; i < r; ++i) {
    T(kd + i, kd) = arma.a[i + 1];
    if (i + 1 < r) T(kd + i, kd + i + 1) = 1;
  }
  // Seasonal differencing blocks.
  for (int dd = 0; dd < o.D; ++dd) {
    const int start = o.d + dd * o.s;
    const int end = o.d + (dd + 1) * o.s;
    for (int i = 0; i + 1 < o.s; ++i) T(start + i + 1, start + i) = 1;
    T(start, end - 1) = 1;
    for (int i = dd + 1; i < o.D; ++i) T(start, end + o.s - 1) = 1;
    T(start, kd) = 1;
  }
  // Ordinary differencing block.
  for (int i = 0; i < o.d; ++i) {
    for (int j = i; j < o.d; ++j) T(i, j) = 1;
    for (int dd = 0; dd < o.D; ++dd) T(i, o.d + dd * o.s + o.s - 1) = 1;
    T(i, kd) = 1;
  }
  ss.T = T;
  ss.T_rows.assign(k, {});
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      if (T(i, j) != 0) ss.T_rows[i].emplace_back(j, T(i, j));
  ss.Z = Eigen::VectorXd::Zero(k);
  for (int i = 0; i < o.d; ++i) ss.Z(i) = 1;
  for (int dd = 0; dd < o.D; ++dd) ss.Z(o.d + dd * o.s + o.s - 1) = 1;
  ss.Z(kd) = 1;
  ss.z_index.clear();
  for (int i = 0; i < k; ++i)
    if (ss.Z(i) != 0) ss.z_index.push_back(i);
  ss.R = Eigen::VectorXd::Zero(k);
  for (int i = 0; i < r; ++i) ss.R(kd + i) = arma.m[i];
  Workspace ws;
  if (!stationary_covariance(arma, ws)) return false;
  const Eigen::MatrixXd& stat = ws.stat;
  ss.P0 = Eigen::MatrixXd::Zero(k, k);
  for (int i = 0; i < kd; ++i) ss.P0(i, i) = kDiffuseVariance;
  ss.P0.block(kd, kd, r, r) = sigma2 * stat;
  return true;
}

struct Filtered {
  bool ok = false;
  double loglike = 0;
  Eigen::VectorXd next_state;  // predicted state after the last observation
};

Filtered run_filter(const std::vector<double>& y, const Order& o,
                    const std::vector<double>& params) {
  Filtered out;
  StateSpace ss;
  if (!build_state_space(o, params, ss)) return out;
  const double sigma2 = params.back();
  const int k = ss.k;
  Eigen::VectorXd a = Eigen::VectorXd::Zero(k), an(k), pz(k);
  Eigen::MatrixXd P = ss.P0, M(k, k), Mt(k, k);
  const Eigen::MatrixXd RR = sigma2 * ss.R * ss.R.transpose();
  double ll = 0;
  for (size_t t = 0; t < y.size(); ++t) {
    pz.setZero();
    double za = 0;
    for (int i : ss.z_index) {
      pz += ss.Z(i) * P.col(i);
      za += ss.Z(i) * a(i);
    }
    double F = 0;
    for (int i : ss.z_index) F += ss.Z(i) * pz(i);
    if (!(F > 0) || !std::isfinite(F)) return out;
    const double v = y[t] - za;
    if (static_cast<int>(t) >= ss.kd) ll += -0.5 * (kLog2Pi + std::log(F) + v * v / F);
    a += pz * (v / F);
    P.noalias() -= pz * pz.transpose() / F;
    // Prediction with the sparse transition: M = P T', then T M.
    for (int i = 0; i < k; ++i) {
      an(i) = 0;
      M.col(i).setZero();
      for (const auto& [c, val] : ss.T_rows[i]) {
        an(i) += val * a(c);
        M.col(i) += val * P.col(c);
      }
    }
    a = an;
    Mt = M.transpose();
    for (int i = 0; i < k; ++i) {
      P.col(i).setZero();
      for (const auto& [c, val] : ss.T_rows[i]) P.col(i) += val * Mt.col(c);
    }
    P += RR;
    P = 0.5 * (P + P.transpose()).eval();
  }
  out.ok = std::isfinite(ll) && a.allFinite();
  out.loglike = ll;
  out.next_state = a;
  return out;
}

// --- Start values by conditional least squares. ---

// Minimum-norm least squares through the pseudo-inverse (singular values below 1e-15 times the
// largest are dropped).
Eigen::VectorXd pinv_solve(const Eigen::MatrixXd& X, const Eigen::VectorXd& y) {
  if (X.rows() == 0 || X.cols() == 0) return Eigen::VectorXd::Zero(X.cols());
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(X, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const auto& s = svd.singularValues();
  const double cutoff = 1e-15 * (s.size() ? s.maxCoeff() : 0.0);
  Eigen::VectorXd uty = svd.matrixU().transpose() * y;
  for (int i = 0; i < s.size(); ++i) uty(i) = s(i) > cutoff ? uty(i) / s(i) : 0.0;
  return svd.matrixV() * uty;
}

struct Css {
  std::vector<double> ar, ma;
  bool has_variance = false;
  double variance = 0;
};

double mean_square_from(const std::vector<double>& res, size_t from) {
  if (res.size() <= from) return std::numeric_limits<double>::quiet_NaN();
  double s = 0;
  for (size_t i = from; i < res.size(); ++i) s += res[i] * res[i];
  return s / static_cast<double>(res.size() - from);
}

double population_variance(const std::vector<double>& w) {
  if (w.empty()) return std::numeric_limits<double>::quiet_NaN();
  double mean = std::accumulate(w.begin(), w.end(), 0.0) / w.size();
  double s = 0;
  for (double v : w) s += (v - mean) * (v - mean);
  return s / w.size();
}

// AR and MA coefficients at the given lags: regress w on its own lags and on the lagged
// residuals of a long autoregression.
Css conditional_least_squares(const std::vector<double>& w, int k_ar,
                              const std::vector<int>& ar_lags, int k_ma,
                              const std::vector<int>& ma_lags) {
  Css out;
  out.ar.assign(ar_lags.size(), 0.0);
  out.ma.assign(ma_lags.size(), 0.0);
  if (k_ar + k_ma == 0) return out;
  const int n = static_cast<int>(w.size());
  const int k = 2 * k_ma;
  const int r = std::max(k + k_ma, k_ar);
  const size_t kpm = ma_lags.size();
  std::vector<double> residuals;
  const bool enough =
      (k_ma == 0 || k < n) && (k_ar == 0 || k_ar < n) && (k_ma == 0 || k_ma < n - k);
  if (enough) {
    std::vector<double> long_res;
    if (k_ma > 0) {
      Eigen::MatrixXd X(n - k, k);
      Eigen::VectorXd Y(n - k);
      for (int t = k; t < n; ++t) {
        Y(t - k) = w[t];
        for (int j = 0; j < k; ++j) X(t - k, j) = w[t - 1 - j];
      }
      // With no more rows than lags the autoregression fits exactly: its residuals are zero, and
      // what a solver leaves there is rounding noise that must not be regressed on.
      if (n - k <= k) {
        long_res.assign(n - k, 0.0);
      } else {
        Eigen::VectorXd beta = pinv_solve(X, Y);
        Eigen::VectorXd res = Y - X * beta;
        long_res.assign(res.data(), res.data() + res.size());
      }
    }
    const int rows = n - r;
    const int cols = static_cast<int>(ar_lags.size() + ma_lags.size());
    Eigen::MatrixXd X(rows, cols);
    Eigen::VectorXd Y(rows);
    for (int t = r; t < n; ++t) {
      Y(t - r) = w[t];
      int c = 0;
      for (int lag : ar_lags) X(t - r, c++) = w[t - lag];
      for (int lag : ma_lags) {
        int idx = t - k - lag;
        X(t - r, c++) = idx >= 0 ? long_res[idx] : 0.0;
      }
    }
    Eigen::VectorXd beta = pinv_solve(X, Y);
    Eigen::VectorXd res = Y - X * beta;
    for (size_t i = 0; i < ar_lags.size(); ++i) out.ar[i] = beta(i);
    for (size_t i = 0; i < ma_lags.size(); ++i) out.ma[i] = beta(ar_lags.size() + i);
    residuals.assign(res.data(), res.data() + res.size());
  } else if (n == 0) {
    residuals.assign(2 * kpm + 1, 1.0);
  } else {
    residuals.assign(2 * kpm, 0.0);
    double mean = std::accumulate(w.begin(), w.end(), 0.0) / n;
    for (double v : w) residuals.push_back(v - mean);
  }
  out.has_variance = true;
  out.variance = residuals.size() > 1 ? mean_square_from(residuals, kpm) : population_variance(w);
  return out;
}

std::vector<int> lags(int count, int step) {
  std::vector<int> v;
  for (int i = 1; i <= count; ++i) v.push_back(i * step);
  return v;
}

std::vector<double> ar_polynomial_tail(const std::vector<double>& phi) { return negate(phi); }

// --- Optimisation. ---

struct Objective {
  const std::vector<double>* w;
  const Order* order;
  Workspace work;
  int evaluations = 0;
  double best_value = std::numeric_limits<double>::infinity();
  std::vector<double> best_x;

  // -loglike / n of the profile likelihood; +inf when the point is unusable.
  double value(const std::vector<double>& x) {
    ++evaluations;
    Arma arma = reduce(*order, transform_coefficients(*order, x));
    Profile pr = profile(*w, arma, work);
    if (!pr.ok) return std::numeric_limits<double>::infinity();
    double v = -pr.loglike() / pr.n;
    if (!std::isfinite(v)) return std::numeric_limits<double>::infinity();
    if (v < best_value) {
      best_value = v;
      best_x = x;
    }
    return v;
  }
};

constexpr double kPenalty = 1e10;
constexpr double kMaxUnconstrained = 30;

double nlopt_objective(unsigned n, const double* x, double* grad, void* data) {
  auto* obj = static_cast<Objective*>(data);
  std::vector<double> p(x, x + n);
  double f = obj->value(p);
  if (!std::isfinite(f)) {
    if (grad) std::fill(grad, grad + n, 0.0);
    return kPenalty;
  }
  if (grad) {
    // Forward differences: half the cost of central ones, and accurate enough for the optimum
    // (an error in the gradient moves the likelihood only to second order).
    std::vector<double> q = p;
    for (unsigned i = 0; i < n; ++i) {
      const double h = 1e-6 * std::max(1.0, std::abs(x[i]));
      q[i] = p[i] + h;
      double fp = obj->value(q);
      if (!std::isfinite(fp)) {
        q[i] = p[i] - h;
        double fm = obj->value(q);
        fp = std::isfinite(fm) ? 2 * f - fm : f;
      }
      grad[i] = (fp - f) / h;
      q[i] = p[i];
    }
  }
  return f;
}

struct Run {
  std::vector<double> x;
  double value = std::numeric_limits<double>::infinity();
  bool converged = false;
};

Run minimise(Objective& obj, std::vector<double> x0) {
  Run run;
  const unsigned n = static_cast<unsigned>(x0.size());
  nlopt_opt opt = nlopt_create(NLOPT_LD_LBFGS, n);
  if (!opt) return run;
  nlopt_set_min_objective(opt, nlopt_objective, &obj);
  nlopt_set_ftol_rel(opt, 1e-12);
  nlopt_set_xtol_rel(opt, 1e-9);
  nlopt_set_maxeval(opt, 400);
  // |x| <= 30 keeps every coefficient within 0.9994 of the unit circle. Beyond it the likelihood of
  // a regular series is flat, while a degenerate one (a single spike) runs off to the boundary
  // where the variance vanishes and the state-space filter loses all precision.
  std::vector<double> lower(n, -kMaxUnconstrained), upper(n, kMaxUnconstrained);
  nlopt_set_lower_bounds(opt, lower.data());
  nlopt_set_upper_bounds(opt, upper.data());
  for (double& v : x0) v = std::clamp(v, -kMaxUnconstrained, kMaxUnconstrained);
  double f = 0;
  nlopt_result res = nlopt_optimize(opt, x0.data(), &f);
  nlopt_destroy(opt);
  run.converged = res == NLOPT_SUCCESS || res == NLOPT_FTOL_REACHED || res == NLOPT_XTOL_REACHED ||
                  res == NLOPT_ROUNDOFF_LIMITED;
  run.x = x0;
  run.value = std::isfinite(f) && f < kPenalty ? f : std::numeric_limits<double>::infinity();
  return run;
}

}  // namespace

int param_count(const Order& o) { return o.p + o.q + o.P + o.Q + 1; }

std::vector<double> start_params(const std::vector<double>& y, const Order& o) {
  check_order(o);
  check_series(y);
  const std::vector<double> w = difference(y, o);
  Css ns = conditional_least_squares(w, o.p, lags(o.p, 1), o.q, lags(o.q, 1));
  if (o.p > 0 && !is_invertible(ar_polynomial_tail(ns.ar)))
    std::fill(ns.ar.begin(), ns.ar.end(), 0.0);
  if (o.q > 0 && !is_invertible(ns.ma)) std::fill(ns.ma.begin(), ns.ma.end(), 0.0);
  Css se = conditional_least_squares(w, o.s * o.P, lags(o.P, o.s), o.s * o.Q, lags(o.Q, o.s));
  if (o.P > 0 && !is_invertible(ar_polynomial_tail(se.ar)))
    std::fill(se.ar.begin(), se.ar.end(), 0.0);
  if (o.Q > 0 && !is_invertible(se.ma)) std::fill(se.ma.begin(), se.ma.end(), 0.0);
  double variance;
  if (ns.has_variance)
    variance = ns.variance;
  else if (se.has_variance)
    variance = se.variance;
  else
    variance = y.empty() ? 1.0 : std::inner_product(w.begin(), w.end(), w.begin(), 0.0) / y.size();
  if (!std::isfinite(variance)) variance = 1.0;
  variance = std::max(variance, kMinVariance);
  std::vector<double> out;
  for (auto* v : {&ns.ar, &ns.ma, &se.ar, &se.ma}) {
    for (double& x : *v)
      if (!std::isfinite(x)) x = 0;
    out.insert(out.end(), v->begin(), v->end());
  }
  out.push_back(variance);
  return out;
}

double loglike(const std::vector<double>& y, const Order& o, const std::vector<double>& params) {
  check_order(o);
  check_series(y);
  if (static_cast<int>(params.size()) != param_count(o))
    throw FitError("wrong number of model parameters");
  Filtered f = run_filter(y, o, params);
  if (!f.ok) throw FitError("the likelihood cannot be computed at these parameters");
  return f.loglike;
}

std::vector<double> forecast(const std::vector<double>& y, const Order& o,
                             const std::vector<double>& params, int steps) {
  check_order(o);
  check_series(y);
  if (static_cast<int>(params.size()) != param_count(o))
    throw FitError("wrong number of model parameters");
  if (steps < 0) throw FitError("a negative number of forecast steps");
  Filtered f = run_filter(y, o, params);
  if (!f.ok) throw FitError("the model could not be filtered to the end of the series");
  StateSpace ss;
  build_state_space(o, params, ss);
  std::vector<double> out;
  Eigen::VectorXd a = f.next_state;
  for (int h = 0; h < steps; ++h) {
    double v = ss.Z.dot(a);
    if (!std::isfinite(v)) throw FitError("the forecast is not a finite number");
    out.push_back(v);
    a = (ss.T * a).eval();
  }
  return out;
}

FitResult fit(const std::vector<double>& y, const Order& o) {
  check_order(o);
  check_series(y);
  FitResult result;
  result.start_params = start_params(y, o);
  result.params = result.start_params;
  const std::vector<double> w = difference(y, o);
  const int ncoef = param_count(o) - 1;

  bool degenerate = w.empty() || std::all_of(w.begin(), w.end(), [](double v) { return v == 0.0; });
  if (!degenerate) {
    Objective obj{&w, &o, {}, 0, std::numeric_limits<double>::infinity(), {}};
    std::vector<double> start_coef(result.start_params.begin(), result.start_params.end() - 1);
    std::vector<double> x0 = untransform_coefficients(o, start_coef);
    if (!all_finite(x0)) x0.assign(ncoef, 0.0);
    Run best;
    if (ncoef == 0) {
      best.x = {};
      best.value = obj.value({});
      best.converged = std::isfinite(best.value);
    } else {
      best = minimise(obj, x0);
      // A second start from white noise guards against a poor basin of the least-squares start.
      if (std::any_of(x0.begin(), x0.end(), [](double v) { return v != 0; })) {
        Run other = minimise(obj, std::vector<double>(ncoef, 0.0));
        if (other.value < best.value - 1e-9) best = other;
      }
      if (!std::isfinite(best.value) && std::isfinite(obj.best_value)) {
        best.x = obj.best_x;
        best.value = obj.best_value;
        best.converged = false;
      }
    }
    if (!std::isfinite(best.value))
      throw FitError("the model could not be fitted: no finite likelihood was found");
    // The estimate, or when the full filter cannot run there (a degenerate series at the edge of
    // the parameter space), the nearest point towards the start values where it can.
    std::vector<double> x_start = x0;
    for (double& v : x_start) v = std::clamp(v, -kMaxUnconstrained, kMaxUnconstrained);
    bool done = false;
    for (double t : {1.0, 0.9, 0.5, 0.0}) {
      std::vector<double> x(ncoef);
      for (int i = 0; i < ncoef; ++i) x[i] = x_start[i] + t * (best.x[i] - x_start[i]);
      std::vector<double> coef = transform_coefficients(o, x);
      Profile pr = profile(w, reduce(o, coef), obj.work);
      if (!pr.ok) continue;
      coef.push_back(std::max(pr.sigma2(), kMinVariance));
      Filtered f = run_filter(y, o, coef);
      if (!f.ok) continue;
      result.params = coef;
      result.loglike = f.loglike;
      result.converged = best.converged && t == 1.0;
      done = true;
      break;
    }
    if (!done)
      throw FitError("the model could not be fitted: the likelihood failed at the estimate");
    result.evaluations = obj.evaluations;
  } else {
    result.converged = !w.empty();
    Filtered f = run_filter(y, o, result.params);
    if (!f.ok)
      throw FitError("the model could not be fitted: the likelihood failed at the start values");
    result.loglike = f.loglike;
  }
  if (!all_finite(result.params))
    throw FitError("the model could not be fitted: parameters are not finite");
  return result;
}

}  // namespace plumaro::keywords::sarima
