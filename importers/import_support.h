// Small pieces shared by the catalogue, order and advertising importers: reading codes and
// keywords the way the portals write them, JSON values as text or as bound SQL values, and the
// failure an import hands back to its caller.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "workbook/reader.h"

namespace plumaro::importers {

// What a successful import left out, one readable line each (file, sheet, row, column and why),
// for the operator; empty when it took everything.
using Skipped = std::vector<std::string>;

// The reason `e` gives, with the file's name in front unless the reason already names it.
[[nodiscard]] std::string file_reason(const std::filesystem::path& file, const std::exception& e);

// The failure of an import of `file`: `message` for the seller, the reason as its one detail.
[[nodiscard]] Failure file_failure(std::string message, const std::filesystem::path& file,
                                   const std::exception& e);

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

// A whole number written in decimal (blanks around it allowed). Throws std::invalid_argument.
[[nodiscard]] int64_t whole_from_text(std::string_view text);

// A JSON value as the store keeps codes: numbers in decimal without fraction, texts as they are.
// Throws std::invalid_argument for null, booleans, objects and arrays.
[[nodiscard]] std::string json_code(const nlohmann::json& value);
// Truthiness of a JSON value as the portal scripts mean it: null, false, 0, "" and empty
// containers are false.
[[nodiscard]] bool json_truthy(const nlohmann::json& value);
// Binds a JSON scalar: null as NULL, booleans as 1/0, numbers as numbers, texts as texts;
// objects and arrays as their JSON text.
void bind_json(SQLite::Statement& statement, int index, const nlohmann::json& value);
// Binds a number as an integer when it has no fraction, else as a real.
void bind_number(SQLite::Statement& statement, int index, double value);
// The integer bind_number binds for `value`; nothing when it binds a real.
[[nodiscard]] std::optional<int64_t> bound_integer(double value);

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
