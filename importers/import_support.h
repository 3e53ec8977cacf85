// Small pieces shared by the catalogue, order and advertising importers: reading codes and
// keywords the way the portals write them, JSON values as text or as bound SQL values, and the
// list of problems an import hands back to its caller.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/bind.h"
#include "workbook/reader.h"

namespace plumaro::importers {

// Readable reasons why an import answered false (which file, sheet, row, column or field).
// Operations append to it when the caller passes one; nullptr means the caller doesn't care.
using Problems = std::vector<std::string>;

inline void note(Problems* problems, std::string text) {
  if (problems != nullptr) problems->push_back(std::move(text));
}

// The product code the store uses for an option whose product is not known yet.
inline constexpr std::string_view kUnknownCode = "99999999";

// A code read from a workbook cell: a code that a spreadsheet stored as a decimal number loses its
// fraction when the first point stands after at least six characters ("1234567890.0" becomes
// "1234567890"); a shorter text is kept as it is.
[[nodiscard]] std::string cut_code(std::string text);
// The cell's text (numbers in their shortest decimal form) passed through cut_code.
[[nodiscard]] std::string code_text(const xlsx::Cell& cell);

// True when `text` is a real calendar day YYYY-MM-DD.
[[nodiscard]] bool is_day_text(std::string_view text);

// A JSON value as the store keeps codes: numbers in decimal without fraction, texts as they are.
// Throws std::invalid_argument for null, booleans, objects and arrays.
[[nodiscard]] std::string json_code(const nlohmann::json& value);
// Truthiness of a JSON value as the portal scripts mean it: null, false, 0, "" and empty
// containers are false.
[[nodiscard]] bool json_truthy(const nlohmann::json& value);
// The store's binding rules, by their short names inside the importers.
using store::bind_json;
using store::bind_number;
using store::bind_text_or_null;
using store::bound_integer;

// Writes `count` rows through multi-row statements "<head> VALUES (?, ...), ... <tail>" of
// `columns` values a row: statements of 64 rows (prepared once, reused) and one for the rest.
// `bind(statement, row, base)` binds row `row` from parameter base + 1 on. A statement of several
// rows treats them one by one, in order, as separate statements would (OR IGNORE and upserts
// included). Returns the number of rows changed.
int64_t write_rows(SQLite::Database& db, std::string_view head, int columns, std::string_view tail,
                   size_t count,
                   const std::function<void(SQLite::Statement&, size_t row, int base)>& bind);

// The member `key` of a JSON object; throws std::invalid_argument naming `where` and the key when
// it is missing.
[[nodiscard]] const nlohmann::json& member(const nlohmann::json& object, const char* key,
                                           const std::string& where);

}  // namespace plumaro::importers
