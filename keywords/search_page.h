// Reading a storefront search result page: the organic results in the order shown (sponsored
// items are left out, they hold no position) and whether a next page exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace plumaro::keywords {

struct SearchItem {
  std::string optcode;   // vendor item id
  std::string dispcode;  // product page id
  std::string name;      // as shown, entities decoded: "product, option"
  std::string link;      // absolute address of the product page
  std::string thumb;     // absolute address of the thumbnail
  bool jet = false;      // rocket delivery badge
  int64_t price = 0;
  int64_t rating = 0;
  int64_t rating_cnt = 0;
};

struct SearchPage {
  std::vector<SearchItem> items;
  bool has_next = false;
};

// Parses one page; relative addresses are made absolute against `base_url`. A page without the
// result list (a block page, an error page) is a failure.
[[nodiscard]] Result<SearchPage> parse_search_page(const std::string& html,
                                                   const std::string& base_url);

}  // namespace plumaro::keywords
