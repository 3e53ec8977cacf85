/*
 * Reads a sheet as named columns over a stream of rows, and turns single cells into text, whole
 * numbers or decimals. The constructors read the header at once and may leave the first row below
 * it waiting in ahead_. After that next() moves ahead_ into current_, producing the gap_left_
 * empty rows first, and calls fetch() when nothing waits. The cell readers look only at current_,
 * so call them after a next() that returned true.
 */
#include "workbook/table.h"

#include <charconv>
#include <cmath>

#include "common/parse.h"

namespace plumaro::xlsx {
namespace {

std::string trimmed(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool parse_decimal(std::string_view s, double& out) {
  // std::from_chars takes a leading '-' but not a '+', so the plus is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars stops at the first character it can't use: "12a" gives 12 with p at 'a', so p must
  // be at the end. It also reads "inf" and "nan", which isfinite refuses. A false return may still
  // have changed out.
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// Doubles in [-2^63, 2^63) convert to int64 exactly when they have no fraction.
bool whole_of(double d, int64_t& out) {
  // The negated range test also catches NaN, for which both comparisons are false. It must come
  // before the cast, because converting a double outside the int64 range, such as 1e300, is
  // undefined.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d)
    return false;
  out = static_cast<int64_t>(d);
  return true;
}

}  // namespace

Table::Table(const Workbook& workbook, std::string_view sheet_name, TableOptions options)
    : reader_(workbook.sheet(sheet_name)), date1904_(workbook.date1904()) {
  read_header(options);
}

Table::Table(const Workbook& workbook, size_t sheet_index, TableOptions options)
    : reader_(workbook.sheet(sheet_index)), date1904_(workbook.date1904()) {
  read_header(options);
}

void Table::read_header(TableOptions options) {
  if (options.header_row < 1 || options.header_row >= kMaxRows)
    throw Error("sheet '" + sheet_name() + "': bad header row " +
                std::to_string(options.header_row));
  skip_empty_ = options.skip_empty_rows || options.two_row_header;
  const uint32_t upper_row = options.header_row;
  const uint32_t last_header = options.two_row_header ? upper_row + 1 : upper_row;
  std::vector<std::string> upper, lower;
  while (reader_.next(ahead_)) {
    if (ahead_.number > last_header) {
      have_ahead_ = true;
      break;
    }
    if (ahead_.number < upper_row) continue;
    auto& target = ahead_.number == upper_row ? upper : lower;
    target.clear();
    for (const auto& c : ahead_.cells) target.push_back(cell_text(c, date1904_));
  }
  last_number_ = last_header;

  if (!options.two_row_header) {
    // A single header row is kept untrimmed, so column() needs the same spaces as the sheet has.
    headers_ = std::move(upper);
  } else {
    size_t n = std::max(upper.size(), lower.size());
    headers_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      std::string low = i < lower.size() ? trimmed(lower[i]) : std::string();
      bool placeholder = low.empty() || low.rfind("Unnamed:", 0) == 0;
      headers_[i] = placeholder ? (i < upper.size() ? trimmed(upper[i]) : std::string()) : low;
    }
  }
  while (!headers_.empty() && headers_.back().empty()) headers_.pop_back();

  // An empty first row is given up here, and fetch() counts it in the gap instead. With the header
  // in row 3, row 4 empty and row 7 filled, the gap is 7 - 3 - 1 = 3: rows 4, 5 and 6.
  if (have_ahead_) {
    have_ahead_ = false;
    if (!ahead_.empty()) {
      have_ahead_ = true;
      gap_left_ = skip_empty_ ? 0 : ahead_.number - last_number_ - 1;
    }
  }
}

bool Table::fetch() {
  while (reader_.next(ahead_)) {
    // Empty rows are dropped here and come back as gap rows, unless skipped, once a later row with
    // a value turns up. Trailing ones have no such row.
    if (ahead_.empty()) continue;
    // Rows stored out of order (never seen from real writers) are produced as they come.
    gap_left_ =
        (skip_empty_ || ahead_.number <= last_number_) ? 0 : ahead_.number - last_number_ - 1;
    have_ahead_ = true;
    return true;
  }
  return false;
}

bool Table::next() {
  if (!have_ahead_ && !fetch()) return false;
  if (gap_left_ > 0) {
    --gap_left_;
    ++last_number_;
    current_.number = last_number_;
    current_.cells.clear();
    return true;
  }
  // The swap leaves the old row in ahead_; clearing have_ahead_ marks it as used up, so the next
  // call fetches.
  std::swap(current_, ahead_);
  have_ahead_ = false;
  last_number_ = current_.number;
  return true;
}

std::optional<uint32_t> Table::find_column(std::string_view name) const {
  for (size_t i = 0; i < headers_.size(); ++i)
    if (headers_[i] == name) return static_cast<uint32_t>(i);
  return std::nullopt;
}

uint32_t Table::column(std::string_view name) const {
  if (auto c = find_column(name)) return *c;
  throw Error("sheet '" + sheet_name() + "': no column '" + std::string(name) + "'");
}

std::optional<uint32_t> Table::find_column_containing(std::string_view word) const {
  for (size_t i = 0; i < headers_.size(); ++i)
    if (headers_[i].find(word) != std::string::npos) return static_cast<uint32_t>(i);
  return std::nullopt;
}

uint32_t Table::column_containing(std::string_view word) const {
  if (auto c = find_column_containing(word)) return *c;
  throw Error("sheet '" + sheet_name() + "': no column whose name contains '" + std::string(word) +
              "'");
}

std::string Table::where(uint32_t column) const {
  std::string s = "sheet '" + sheet_name() + "', row " + std::to_string(current_.number) +
                  ", column " + column_letters(column);
  if (column < headers_.size() && !headers_[column].empty()) s += " (" + headers_[column] + ")";
  return s;
}

// Both paths throw, which lets whole() and decimal() end on this call without a return value.
void Table::cannot_read(uint32_t column, const char* as) const {
  const Cell& c = cell(column);
  if (c.empty()) throw Error(where(column) + ": the cell is empty, expected " + as);
  throw Error(where(column) + ": cannot read '" + cell_text(c, date1904_) + "' as " + as);
}

std::string Table::text(uint32_t column) const { return cell_text(cell(column), date1904_); }

int64_t Table::whole(uint32_t column) const {
  const Cell& c = cell(column);
  int64_t v;
  if (c.type == CellType::kNumber) {
    if (whole_of(c.number, v)) return v;
  } else if (c.type == CellType::kString) {
    std::string t = trimmed(c.text);
    double d;
    // Goes first because a double holds every whole number exactly only up to 2^53. The decimal
    // route then accepts forms such as "1234567890.0" and "1E3".
    if (auto n = parse::whole(t)) return *n;
    if (parse_decimal(t, d) && whole_of(d, v)) return v;
  }
  cannot_read(column, "a whole number");
}

int64_t Table::whole_or(uint32_t column, int64_t if_empty) const {
  return empty(column) ? if_empty : whole(column);
}

double Table::decimal(uint32_t column) const {
  const Cell& c = cell(column);
  if (c.type == CellType::kNumber) return c.number;
  if (c.type == CellType::kString) {
    double d;
    if (parse_decimal(trimmed(c.text), d)) return d;
  }
  cannot_read(column, "a number");
}

double Table::decimal_or(uint32_t column, double if_empty) const {
  return empty(column) ? if_empty : decimal(column);
}

}  // namespace plumaro::xlsx
