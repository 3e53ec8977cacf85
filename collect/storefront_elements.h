// The storefront's page structure as the keyword search reads it: every XPath expression of the
// storefront lives here, so that a maintainer can follow a change of the storefront in one place.
#pragma once

namespace plumaro::collect::storefront {

// The home page's search and the result page's related keywords.
struct SearchElements {
  const char* search_box;      // the search field
  const char* suggestion_box;  // suggestions shown while typing
  const char* search_button;   // runs the search
  const char* related_links;   // the result page's related keywords
};

inline constexpr SearchElements kSearch{
    .search_box = "//input[@name='q']",
    .suggestion_box = "//div[@id='headerPopupWords']",
    .search_button = "//a[@id='headerSearchBtn']",
    .related_links = "//dl[@class='search-related-keyword']//dd/a",
};

}  // namespace plumaro::collect::storefront
