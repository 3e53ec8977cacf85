// Rounding through the C library's correctly rounded conversion keeps us identical to the
// reference behaviour of decimal rounding on binary doubles (ties are decided on the exact value).
#include "common/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace plumaro::numfmt {

double round_half_even(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals < 0) {
    const double scale = std::pow(10.0, -decimals);
    return std::nearbyint(x / scale) * scale;
  }
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  double r = std::strtod(buf, nullptr);
  return r == 0.0 ? 0.0 : r;  // no negative zero in figures
}

double truncate(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  if (decimals <= 0) {
    double r = std::trunc(x);
    return r == 0.0 ? 0.0 : r;
  }
  // Work on the decimal text so that 1.15 (stored as 1.149999...) truncates to what was written.
  std::string s = shortest(x);
  auto dot = s.find('.');
  if (dot != std::string::npos && s.size() > dot + 1 + static_cast<size_t>(decimals)) {
    s.resize(dot + 1 + decimals);
  }
  double r = std::strtod(s.c_str(), nullptr);
  return r == 0.0 ? 0.0 : r;
}

namespace {
std::string group_thousands(std::string_view digits) {
  std::string out;
  const size_t n = digits.size();
  out.reserve(n + n / 3);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}
}  // namespace

std::string F(int64_t value) {
  std::string digits = std::to_string(value);
  if (value < 0) return "-" + group_thousands(std::string_view(digits).substr(1));
  return group_thousands(digits);
}

std::string shortest(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) value = 0.0;  // drop the sign of negative zero
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string F(double value) {
  std::string s = shortest(value);
  if (!std::isfinite(value)) return s;
  bool neg = !s.empty() && s[0] == '-';
  std::string_view body(s);
  if (neg) body.remove_prefix(1);
  auto dot = body.find('.');
  std::string out = neg ? "-" : "";
  out += group_thousands(body.substr(0, dot));
  out += body.substr(dot);
  return out;
}

double percent(double a, double b) { return b == 0 ? 0.0 : (a / b) * 100.0; }

}  // namespace plumaro::numfmt
