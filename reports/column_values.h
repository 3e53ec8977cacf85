// Reading store values that may be missing: the daily totals and the catalogue leave figures NULL
// (or, in old rows, empty text) where nothing was recorded, and the reports count those as 0 or as
// an empty text (read with text_of of reports/figures.h).
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plumaro::reports {

[[nodiscard]] inline bool blank(const SQLite::Column& c) {
  return c.isNull() || (c.isText() && c.size() == 0);
}

// Whole won; a missing value is 0.
[[nodiscard]] inline int64_t won(const SQLite::Column& c) { return blank(c) ? 0 : c.getInt64(); }

// A whole number, or none when the store holds no value (an empty sum).
[[nodiscard]] inline std::optional<int64_t> maybe_won(const SQLite::Column& c) {
  if (blank(c)) return std::nullopt;
  return c.getInt64();
}

// The placeholder code of a product or ad group not yet known; never listed.
inline constexpr const char* kUnknownProduct = "99999999";

}  // namespace plumaro::reports
