#include "collect/xpath.h"

namespace plumaro::collect {

std::string xpath_literal(const std::string& text) {
  // XPath 1.0 has no escape inside a literal: a text is quoted with the quote it lacks, and one
  // holding both is pieced together, every apostrophe in double quotes.
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  std::string out = "concat(";
  size_t start = 0;
  for (;;) {
    const size_t quote = text.find('\'', start);
    out += "'" + text.substr(start, quote - start) + "'";
    if (quote == std::string::npos) break;
    out += ", \"'\", ";
    start = quote + 1;
  }
  return out + ")";
}

}  // namespace plumaro::collect
