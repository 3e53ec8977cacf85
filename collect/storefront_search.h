// The storefront's own word for a typed keyword: the lines its suggestion box offers and the
// related searches its result page lists, read in an automated browser with the storefront
// profile the way a shopper meets them.
#pragma once

#include <string>
#include <vector>

#include "collect/browser.h"
#include "common/result.h"

namespace plumaro::collect {

struct StorefrontSearch {
  std::vector<std::string> suggestions;  // as shown, one per line of the box
  std::vector<std::string> related;      // data-keyword of each related-search link
};

// Opens the storefront's home page (installation setting [portals] storefront_base_url), types
// the keyword, reads the suggestion box, searches and reads the related searches. A missing box or
// list gives an empty list; a failure only when the browser or the storefront cannot be reached.
[[nodiscard]] Result<StorefrontSearch> read_storefront_search(const std::string& keyword,
                                                              const BrowserOptions& options = {});

}  // namespace plumaro::collect
