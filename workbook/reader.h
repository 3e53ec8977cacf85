// Streaming reader for .xlsx workbooks (Office Open XML spreadsheets), on libzip.
//
// A Workbook opens the zip, reads the list of sheets, the shared strings and the cell styles
// (small parts, parsed with expat). A SheetReader then walks one sheet row by row: the sheet's
// XML is inflated in chunks and read by our own scanner (xml.h), which is several times
// faster than expat on the hundred megabytes of XML of a large report; reading stops after
// every row, so memory stays bounded by one row (plus the shared strings) whatever the sheet's
// size.
//
// Errors: every failure (not a zip, a missing part or sheet, malformed XML, a shared-string index
// out of range, a damaged or truncated file) throws xlsx::Error with a message that says what and
// where. Nothing here aborts on bad input.
//
// Threading: a Workbook and its SheetReaders belong to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/error.h"

namespace plumaro::xlsx {

// Highest column of a sheet: XFD.
inline constexpr uint32_t kMaxColumns = 16384;
// Highest row of a sheet.
inline constexpr uint32_t kMaxRows = 1048576;

// Column letters to a 0-based index ("A" -> 0, "XFD" -> 16383). Throws Error on anything else.
[[nodiscard]] uint32_t column_index(std::string_view letters);
// 0-based index to column letters (0 -> "A").
[[nodiscard]] std::string column_letters(uint32_t index);

enum class CellType : uint8_t {
  kEmpty,   // no cell, or a cell without a value
  kString,  // shared, inline or formula string; rich-text runs joined
  kNumber,  // any number; `is_date` tells whether its style shows it as a date or time
  kBool,    // number is 1 or 0, text is "TRUE" or "FALSE"
  kError,   // text is the error value, e.g. "#N/A"
};

struct Cell {
  CellType type = CellType::kEmpty;
  // Numbers and booleans: the value. Dates: the serial number (days since the workbook's epoch,
  // the fraction is the time of day).
  double number = 0;
  // True when the cell's number format is a date or time format.
  bool is_date = false;
  // Strings and errors: the text. Numbers: the text as stored in the file. Booleans: TRUE/FALSE.
  std::string text;

  // A cell without a value, or a string cell whose text is empty.
  [[nodiscard]] bool empty() const {
    return type == CellType::kEmpty || (type == CellType::kString && text.empty());
  }
};

struct Row {
  // 1-based row number as in the sheet.
  uint32_t number = 0;
  // Cells by 0-based column; columns after the last cell with a value are not present.
  std::vector<Cell> cells;

  // The cell in the 0-based column, an empty cell when the row has none there.
  [[nodiscard]] const Cell& at(uint32_t column) const;
  // True when no cell of the row has a value (see Cell::empty).
  [[nodiscard]] bool empty() const;
};

class SheetReader;
struct WorkbookData;

class Workbook {
 public:
  // Opens a workbook file. Throws Error when the file can't be opened or isn't a workbook.
  explicit Workbook(const std::filesystem::path& path);
  // Opens a workbook held in memory (the bytes are copied).
  static Workbook from_bytes(std::string_view bytes);
  ~Workbook();
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;

  // Sheet names in workbook order.
  [[nodiscard]] const std::vector<std::string>& sheet_names() const;
  // True when the workbook counts dates from 1904 instead of 1900.
  [[nodiscard]] bool date1904() const;

  // Starts reading a sheet by name (exact) or by 0-based position. Throws Error when there is no
  // such sheet. The reader may outlive this Workbook object.
  [[nodiscard]] SheetReader sheet(std::string_view name) const;
  [[nodiscard]] SheetReader sheet(size_t index) const;

 private:
  Workbook() = default;
  std::shared_ptr<WorkbookData> data_;
};

class SheetReader {
 public:
  ~SheetReader();
  SheetReader(SheetReader&&) noexcept;
  SheetReader& operator=(SheetReader&&) noexcept;

  [[nodiscard]] const std::string& name() const;
  [[nodiscard]] bool date1904() const;

  // Reads the next row that the sheet's XML holds into `row` (reusing its storage) and returns
  // true; returns false at the end of the sheet. Rows absent from the file are not produced, so
  // row numbers may jump. Throws Error on damaged content.
  bool next(Row& row);

 private:
  friend class Workbook;
  struct Impl;
  explicit SheetReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Date serial to text: "YYYY-MM-DD" when the serial has no time of day, else
// "YYYY-MM-DD HH:MM:SS" (rounded to the nearest second). Serials follow the workbook's epoch;
// in the 1900 system serial 60 is the nonexistent 1900-02-29 that spreadsheet programs keep,
// shown here as 1900-02-28. Throws Error for serials outside 0 to 2958465 (9999-12-31).
[[nodiscard]] std::string date_text(double serial, bool date1904 = false);

// The text a cell shows when read as text: strings and errors as they are, booleans TRUE/FALSE,
// numbers in their shortest exact decimal form, without exponent below 1e21 (1234567890, 12.5),
// dates as date_text, empty cells as "".
[[nodiscard]] std::string cell_text(const Cell& cell, bool date1904 = false);

}  // namespace plumaro::xlsx
