// Money rules shared by the importers, the totals and the lookups: VAT, and the fixed rates the
// marketplace applies. Money is whole won; rates are percents.
//
// The marketplace's reports give fees and costs before VAT, and the store keeps them with VAT,
// that is multiplied by 1.1. The product is computed exactly in decimal (v x 11 / 10 on whole
// numbers, with the stated rounding), never as v * 1.1 in binary floating point, where 55 would
// become 60.500000000000007 and round up instead of to the even neighbour.
#pragma once

#include <cstdint>

namespace plumaro::money {

// VAT on marketplace fees and costs, in percent.
inline constexpr int64_t kVatPercent = 10;

// A category's fee rate when the category fee table does not list it, before VAT.
inline constexpr double kUnlistedCategoryFeePercent = 10.0;
// The sales fee rate of a product without a stored rate, VAT included (10 % x 1.1).
inline constexpr double kDefaultSellFeePercent = 11.0;
// The share of shipping charges the marketplace keeps as a fee, VAT included (3 % x 1.1).
inline constexpr double kShippingChargeFeeRate = 0.033;

enum class Rounding {
  kHalfEven,    // to the nearest won, halves to the even neighbour
  kTowardZero,  // the fraction dropped
};

// Whole won with VAT, exact.
[[nodiscard]] int64_t with_vat(int64_t won, Rounding rounding);

// An amount that may carry a fraction (a workbook cell, a sum of them) with VAT. The amount is
// taken to a ten-thousandth of a won first, which is where report figures end, so a cell written
// as 55 or 137.5 is exactly that. Throws std::invalid_argument beyond 10^13 won or for NaN.
[[nodiscard]] int64_t with_vat(double amount, Rounding rounding);

// The same without rounding to whole won: the exact tenth, for a figure that is computed further
// before it is rounded (a unit cost from which a fee is taken).
[[nodiscard]] double with_vat_unrounded(int64_t won);

// A fee rate in percent with VAT, to six decimals: 10.8 gives 11.88.
[[nodiscard]] double rate_with_vat(double percent);

}  // namespace plumaro::money
