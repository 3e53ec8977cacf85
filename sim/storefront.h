// The storefront's search as the simulated marketplace serves it: for a keyword and the world's
// day, a fixed list of organic results that mixes other sellers' items with products of the
// world's seller accounts, so a rank tracker finds the seller's own items among them. Tests ask
// search_results() (or GET /sim/search_truth?q= of the storefront) for the true positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/market.h"

namespace plumaro::sim::storefront {

// Organic results per search page (the page's listSize).
inline constexpr int kPageSize = 36;

struct Listing {
  int rank = 0;          // organic position, 1 = first
  int page = 0;          // search page that shows it
  std::string prdcode;   // the seller's product code; empty for other sellers' items
  std::string optcode;   // vendor item id (the option sold)
  std::string dispcode;  // product page id
  std::string name;      // "product, option"
  std::string seller;    // login of a world account, empty for other sellers
  bool jet = false;      // rocket delivery
  int64_t price = 0;
  int rating = 0;  // stars, 0 to 5
  int64_t rating_cnt = 0;
};

// Every organic result for `keyword` on the world's day, best first. The same world, seed and
// keyword always give the same list; positions move a little from day to day.
std::vector<Listing> search_results(const market::World& world, uint64_t seed,
                                    const std::string& keyword);

// Sponsored items shown above the organic results of a page; they never count as a position.
std::vector<Listing> sponsored(const market::World& world, uint64_t seed,
                               const std::string& keyword, int page);

}  // namespace plumaro::sim::storefront
