/*
 * Turns cell texts, day texts and JSON values into the plain values the importers store, and
 * writes rows to SQLite in batches. Numbers and codes that cannot be read are thrown as
 * std::invalid_argument, and file_failure wraps a caught exception, through file_reason, into the
 * result for the caller. bind_number takes its choice between integer and real from bound_integer,
 * so a caller that asks bound_integer gets the same answer. No state is kept between calls.
 */
#include "importers/import_support.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace plumaro::importers {

std::string file_reason(const std::filesystem::path& file, const std::exception& e) {
  const std::string name = file.filename().string();
  const std::string what = e.what();
  return what.find(name) != std::string::npos ? what : name + ": " + what;
}

Failure file_failure(std::string message, const std::filesystem::path& file,
                     const std::exception& e) {
  return fail(std::move(message), {file_reason(file, e)});
}

std::string cut_code(std::string text) {
  const auto point = text.find('.');
  // "123456.75" has its point at index 6 and becomes "123456"; "1234.5" has it at index 4 and
  // stays.
  if (point != std::string::npos && point >= 6) text.resize(point);
  return text;
}

std::string code_text(const xlsx::Cell& cell) { return cut_code(xlsx::cell_text(cell)); }

bool is_day_text(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int y = 0;
  unsigned m = 0, d = 0;
  auto num = [&](std::string_view part, auto& out) {
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    // from_chars stops without an error at the first character it cannot use, so the end is
    // compared too; otherwise "1x" would pass as 1.
    return ec == std::errc() && p == part.data() + part.size();
  };
  if (!num(text.substr(0, 4), y) || !num(text.substr(5, 2), m) || !num(text.substr(8, 2), d))
    return false;
  return std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m),
                                     std::chrono::day(d))
      .ok();
}

int64_t whole_from_text(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int64_t value = 0;
  // "12.0" stops at the point and "+5" at the sign, so both are refused; a value beyond int64_t
  // comes back as an error in ec.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || p != text.data() + text.size()) {
    throw std::invalid_argument("not a whole number: \"" + std::string(text) + "\"");
  }
  return value;
}

std::string json_code(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The limit keeps the cast inside int64_t, which ends near 9.2e18. 12345.0 gives "12345"; 1.5
    // falls through to the throw.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e18) {
      return std::to_string(static_cast<int64_t>(d));
    }
  }
  throw std::invalid_argument("not a code: " + value.dump());
}

bool json_truthy(const nlohmann::json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return !value.get<std::string>().empty();
  return !value.empty();
}

void bind_json(SQLite::Statement& statement, int index, const nlohmann::json& value) {
  if (value.is_null()) {
    statement.bind(index);
  } else if (value.is_boolean()) {
    statement.bind(index, value.get<bool>() ? 1 : 0);
  } else if (value.is_number_integer()) {
    statement.bind(index, value.get<int64_t>());
  } else if (value.is_number()) {
    statement.bind(index, value.get<double>());
  } else if (value.is_string()) {
    statement.bind(index, value.get<std::string>());
  } else {
    statement.bind(index, value.dump());
  }
}

std::optional<int64_t> bound_integer(double value) {
  // Below 9e15, just under 2^53, a double holds whole numbers exactly. NaN and infinity yield
  // nothing.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15) {
    return static_cast<int64_t>(value);
  }
  return std::nullopt;
}

int64_t write_rows(SQLite::Database& db, std::string_view head, int columns, std::string_view tail,
                   size_t count,
                   const std::function<void(SQLite::Statement&, size_t row, int base)>& bind) {
  constexpr size_t kBatch = 64;
  auto sql = [&](size_t n) {
    std::string row = "(";
    for (int k = 0; k < columns; ++k) row += k == 0 ? "?" : ", ?";
    row += ')';
    std::string text(head);
    text += " VALUES ";
    for (size_t r = 0; r < n; ++r) {
      if (r > 0) text += ", ";
      text += row;
    }
    if (!tail.empty()) text.append(" ").append(tail);
    return text;
  };
  int64_t changed = 0;
  std::optional<SQLite::Statement> batch;
  for (size_t start = 0; start < count; start += kBatch) {
    const size_t n = std::min(kBatch, count - start);
    std::optional<SQLite::Statement> rest;
    // 150 rows run as 64, 64 and 22: the first two share `batch`, the last gets its own statement
    // in `rest`, which lives until the end of this pass.
    if (n == kBatch && !batch) batch.emplace(db, sql(kBatch));
    SQLite::Statement& statement = n == kBatch ? *batch : rest.emplace(db, sql(n));
    // With 3 columns the third row has base 6 and binds parameters 7 to 9. `bind` has to set each
    // parameter of its row, because reset() below keeps old bindings and a reused statement would
    // write the previous batch's value.
    for (size_t r = 0; r < n; ++r) bind(statement, start + r, static_cast<int>(r) * columns);
    changed += statement.exec();
    statement.reset();
  }
  return changed;
}

void bind_number(SQLite::Statement& statement, int index, double value) {
  if (const auto whole = bound_integer(value)) {
    statement.bind(index, *whole);
  } else {
    statement.bind(index, value);
  }
}

const nlohmann::json& member(const nlohmann::json& object, const char* key,
                             const std::string& where) {
  if (!object.is_object()) throw std::invalid_argument(where + ": not a JSON object");
  const auto it = object.find(key);
  // A key whose value is null counts as present and is returned.
  if (it == object.end()) throw std::invalid_argument(where + ": field \"" + key + "\" is missing");
  return *it;
}

}  // namespace plumaro::importers
