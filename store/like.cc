/*
 * Escapes typed text byte by byte, which leaves UTF-8 intact because multi-byte characters contain
 * no ASCII bytes.
 */
#include "store/like.h"

namespace plumaro::store {

std::string escape_like(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // For example, 5%_a becomes 5\%\_a.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::string contains_pattern(const std::string& text) { return "%" + escape_like(text) + "%"; }

}  // namespace plumaro::store
