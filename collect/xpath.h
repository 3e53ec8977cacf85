// Text from outside the program (names and dates a portal shows, report names the store logged)
// goes into an XPath expression only as a string literal made here, so a quote in it cannot end
// the literal and change what the expression finds. The expressions that take such text are
// built beside their page's table (wing_elements.h, ads_elements.h).
#pragma once

#include <string>

namespace plumaro::collect {

// An XPath string literal of `text`, whatever quotes it holds.
[[nodiscard]] std::string xpath_literal(const std::string& text);

}  // namespace plumaro::collect
