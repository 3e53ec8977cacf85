// Rounding and display texts for money and ratios. Every page and report formats numbers through
// these functions so that the same figure reads the same everywhere.
#pragma once

#include <cstdint>
#include <string>

namespace plumaro::numfmt {

// Rounds to `decimals` places, exact halves to the even neighbour. The decision is taken on the
// exact binary value of `x` (2.675 is slightly below the half and rounds to 2.67).
[[nodiscard]] double round_half_even(double x, int decimals = 0);

// Drops everything after `decimals` places, toward zero.
[[nodiscard]] double truncate(double x, int decimals = 0);

// F ("figure") is the display text of a number as every page shows it, with thousands
// separators; it is short because report code writes it in nearly every record.
//
// Whole number with a comma every three digits: 1,234,567 and -1,234.
[[nodiscard]] std::string F(int64_t value);

// Decimal number in its shortest round-trip form with at least one digit after the point and
// thousands separators in the whole part: 12.5, 12.0, 1,234.25, -0.5.
[[nodiscard]] std::string F(double value);

// Shortest round-trip text of a double without separators, always with a point: 12.0, 0.1.
[[nodiscard]] std::string shortest(double value);

// Ratio a / b * 100 in double precision; 0 when b is 0.
[[nodiscard]] double percent(double a, double b);

}  // namespace plumaro::numfmt
