// LIKE patterns from typed text. Without escaping, a typed "%" or "_" matches anything; with it
// they match themselves. Use with `... LIKE ? ESCAPE '\'` and bind the pattern.
#pragma once

#include <string>

namespace plumaro::store {

// The text with `\`, `%` and `_` preceded by `\`.
[[nodiscard]] std::string escape_like(const std::string& text);

// Pattern matching any value that contains `text` as typed: "%" + escape_like(text) + "%".
[[nodiscard]] std::string contains_pattern(const std::string& text);

}  // namespace plumaro::store
