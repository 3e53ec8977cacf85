// Writing workbooks: a plain table (header row and data rows) through libxlsxwriter, and filling
// cells of an existing workbook, typically a copy of a shipped template, by rewriting only the
// sheet's XML inside the zip so that styles, other sheets and everything else stay as they are.
//
// Errors: every failure (a bad sheet name, text that is not UTF-8, a missing sheet, a file that
// can't be written) throws xlsx::Error; a failed fill leaves the workbook file unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "workbook/reader.h"

namespace plumaro::xlsx {

// A value to write: nothing (an empty cell), a text, a number or a whole number.
using Value = std::variant<std::monostate, std::string, double, int64_t>;

// Writes one sheet: first the header row (row 1), then each data row below it. Texts are stored
// as text, numbers as numbers; whole numbers beyond 2^53 (where a spreadsheet's numbers lose
// digits) are stored as text. The file is complete only after close().
class TableWriter {
 public:
  TableWriter(const std::filesystem::path& path, std::string_view sheet_name,
              const std::vector<std::string>& headers);
  ~TableWriter();  // without close() the partial file is removed
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  void add_row(const std::vector<Value>& values);
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A cell to set: 1-based row as in the sheet, 0-based column (column_index("D") == 3).
struct CellValue {
  uint32_t row = 1;
  uint32_t column = 0;
  Value value;
};

// Sets `cells` in sheet `sheet_name` of the workbook at `path`, in place. A cell that exists keeps
// its style and gets the new value (a formula in it is dropped); a new cell takes the style of its
// row or column when the sheet gives one. Texts are written as inline strings, so the shared
// strings stay untouched. Later entries for the same cell win. Throws Error.
void fill_cells(const std::filesystem::path& path, std::string_view sheet_name,
                const std::vector<CellValue>& cells);

}  // namespace plumaro::xlsx
