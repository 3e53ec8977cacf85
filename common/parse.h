// Whole numbers written as text: query strings, settings, workbook cells and portal JSON all read
// through this one rule.
//
// The rule: blanks (space, tab, CR, LF) around the number are ignored; then an optional sign ('+'
// or '-') and one or more decimal digits, nothing else: no thousands separators, no point, no
// exponent; the value must fit in a signed 64-bit integer. A caller whose input writes separators
// (a portal's "1,234") removes them first, so the rule says so where it happens.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace plumaro::parse {

// The number, or a failure "not a whole number: "<text>"".
[[nodiscard]] Result<int64_t> whole(std::string_view text);
// The number when `text` holds one within [low, high], else `fallback`: for a value a page kept
// or was sent (a session's choice, a form field) where anything else means "the default".
[[nodiscard]] int64_t whole_or(std::string_view text, int64_t fallback, int64_t low = INT64_MIN,
                               int64_t high = INT64_MAX);
// The same for code that reports bad input by exception: throws std::invalid_argument with that
// message.
[[nodiscard]] int64_t whole_or_throw(std::string_view text);

}  // namespace plumaro::parse
