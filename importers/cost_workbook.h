// Writing the cost workbook: cells into a copy of the shipped template (the sheet XML is edited
// in place, so the template's header block and formatting stay), and the plain workbook used when
// the template cannot be filled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace plumaro::importers::costbook {

using Value = std::variant<std::monostate, int64_t, std::string>;  // monostate: no cell

struct SheetRow {
  uint32_t number = 0;  // 1-based sheet row
  std::vector<Value> cells;  // from column A on
};

// Replaces the rows numbered `rows.front().number` and below of sheet `sheet` of the workbook at
// `file` by `rows` (strings are written inline). Throws std::runtime_error (or xlsx::Error) when
// the file is not a workbook or has no such sheet.
void fill_template(const std::filesystem::path& file, const std::string& sheet, const std::vector<SheetRow>& rows);

// Writes a new workbook with one sheet `sheet`: `header` in row 1 and `rows` below (row numbers
// of `rows` are ignored). Throws std::runtime_error on failure.
void write_plain(const std::filesystem::path& file, const std::string& sheet, const std::vector<std::string>& header,
                 const std::vector<SheetRow>& rows);

}  // namespace plumaro::importers::costbook
