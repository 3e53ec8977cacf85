// Expected margin rates before advertising, from catalogue prices and costs with the default
// factors: what a sale of an option leaves after purchase cost, sales fee and shipping or jet
// cost, as a fraction of its price (three decimals, halves to even).
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace plumaro::store {

using MarginRates = std::unordered_map<std::string, double>;

// Rates of every option of the given products and of each product as a whole (1 - sum of the
// options' costs / sum of their prices), in one map keyed by option and product codes. Options
// without a price, and products without priced options, have no entry: their rate is undefined.
[[nodiscard]] MarginRates default_margin_rate(const std::vector<std::string>& prdcodes);

// Rates of the given options that are in the catalogue (others are skipped). Fails when anything
// fails on the way (no default cost factors, a database error).
[[nodiscard]] Result<MarginRates> pure_margin_rate_opt(const std::vector<std::string>& optcodes);

}  // namespace plumaro::store
