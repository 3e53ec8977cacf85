// A sheet read as a table: header row(s) give the column names, the rows below are data. Columns
// are found by header text (exact or by containment) or by letter; cells are read as text, whole
// number or decimal, and a cell that can't be read that way throws an Error naming the sheet, the
// row and the column.
//
// Rows stream from the sheet like SheetReader's: one row in memory at a time.
//
//   xlsx::Workbook wb(path);
//   xlsx::Table t(wb, "data", {.header_row = 3});
//   auto code = xlsx::column_index("C");
//   auto price = t.column("판매가");
//   while (t.next()) use(t.text(code), t.whole_or(price, 0));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/reader.h"

namespace plumaro::xlsx {

struct TableOptions {
  // 1-based row of the header (the upper one with two header rows). Data start below it.
  uint32_t header_row = 1;
  // Two header rows: a column's name is its lower label, trimmed, unless that is empty or an
  // unnamed placeholder ("Unnamed: ..."), then the upper label, trimmed. Entirely empty data rows
  // are dropped.
  bool two_row_header = false;
  // Drop entirely empty data rows (always on with two header rows). When off, an empty row in
  // the middle of the data is produced as a row without values; empty rows after the last row
  // with a value are never produced.
  bool skip_empty_rows = false;
};

class Table {
 public:
  // Reads the header of the sheet (by name or 0-based position). Throws Error.
  Table(const Workbook& workbook, std::string_view sheet_name, TableOptions options = {});
  Table(const Workbook& workbook, size_t sheet_index, TableOptions options = {});

  [[nodiscard]] const std::string& sheet_name() const { return reader_.name(); }
  // Column names by 0-based column (trailing columns without a name are not present).
  [[nodiscard]] const std::vector<std::string>& headers() const { return headers_; }

  // First column whose name equals `name`; throws Error when there is none.
  [[nodiscard]] uint32_t column(std::string_view name) const;
  [[nodiscard]] std::optional<uint32_t> find_column(std::string_view name) const;
  // First column whose name contains `word`; throws Error when there is none.
  [[nodiscard]] uint32_t column_containing(std::string_view word) const;
  [[nodiscard]] std::optional<uint32_t> find_column_containing(std::string_view word) const;

  // Moves to the next data row; false at the end. Throws Error on damaged content.
  bool next();
  // 1-based sheet row number of the current row.
  [[nodiscard]] uint32_t row_number() const { return current_.number; }
  [[nodiscard]] const Row& row() const { return current_; }

  [[nodiscard]] const Cell& cell(uint32_t column) const { return current_.at(column); }
  [[nodiscard]] bool empty(uint32_t column) const { return cell(column).empty(); }
  // The cell as text (see cell_text): "" when empty.
  [[nodiscard]] std::string text(uint32_t column) const;
  // A number without fraction, or a text holding one ("42", " 42 ", "1234567890.0"). Throws
  // Error otherwise, also when the cell is empty; the _or forms give `if_empty` for an empty
  // cell instead.
  [[nodiscard]] int64_t whole(uint32_t column) const;
  [[nodiscard]] int64_t whole_or(uint32_t column, int64_t if_empty) const;
  // A number, or a text holding a decimal number ("12.5", "-3", "1E3"). Throws Error otherwise,
  // also when the cell is empty, unless the _or form is used.
  [[nodiscard]] double decimal(uint32_t column) const;
  [[nodiscard]] double decimal_or(uint32_t column, double if_empty) const;

  // "sheet 'data', row 12, column C (옵션ID)", for messages of callers.
  [[nodiscard]] std::string where(uint32_t column) const;

 private:
  void read_header(TableOptions options);
  bool fetch();
  [[noreturn]] void cannot_read(uint32_t column, const char* as) const;

  SheetReader reader_;
  bool date1904_ = false;
  bool skip_empty_ = false;
  std::vector<std::string> headers_;
  Row current_;
  Row ahead_;  // the next row with a value, held while gap rows are produced
  bool have_ahead_ = false;
  uint32_t last_number_ = 0;  // row number of the last row produced (or of the header)
  uint32_t gap_left_ = 0;     // empty rows still to produce before `ahead_`
};

}  // namespace plumaro::xlsx
