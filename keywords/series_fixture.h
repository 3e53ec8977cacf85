// Seeded monthly search series for the estimator's tests and benchmark: level, trend, a yearly
// pattern, multiplicative noise and, for some, outliers. Deterministic on every platform (own
// generator and normal draws), so the reference fits can be recomputed at any time.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace plumaro::keywords::fixture {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  // splitmix64
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  double normal() {
    double u1 = uniform(), u2 = uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  uint64_t state_;
};

struct Series {
  std::string name;
  std::vector<double> totals;  // monthly search totals (whole numbers)
};

// Series number `index` of the comparison set: 24 to 60 months; every sixth one has outliers.
inline Series monthly_series(int index, int months = 0) {
  Rng rng(1000 + index);
  if (months == 0) months = 24 + static_cast<int>(rng.uniform() * 37);
  const double level = std::exp(rng.uniform(std::log(300.0), std::log(50000.0)));
  const double trend = rng.uniform(-0.02, 0.03);
  const double amplitude = rng.uniform(0.0, 0.6);
  const double peak = rng.uniform(0, 12);
  const double noise = rng.uniform(0.03, 0.2);
  const bool outliers = index % 6 == 5;
  Series s;
  s.name = "series" + std::to_string(index);
  for (int t = 0; t < months; ++t) {
    double season = 1 + amplitude * std::cos(6.283185307179586 * (t - peak) / 12);
    double v = level * std::exp(trend * t) * season * std::exp(noise * rng.normal());
    if (outliers && rng.uniform() < 0.06) v *= rng.uniform() < 0.5 ? 4.0 : 0.1;
    s.totals.push_back(std::floor(std::max(0.0, v)));
  }
  return s;
}

inline std::vector<double> log1p_all(const std::vector<double>& v) {
  std::vector<double> out;
  for (double x : v) out.push_back(std::log1p(x));
  return out;
}

}  // namespace plumaro::keywords::fixture
