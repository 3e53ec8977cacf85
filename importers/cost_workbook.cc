/*
 * Puts rows of cells into an xlsx file in two ways. fill_template handles the sheet's XML as plain
 * text: it finds the sheet's part in the zip archive, cuts the rows from the first new number on,
 * appends the new ones and swaps the part before committing. write_plain builds a workbook from
 * nothing through libxlsxwriter. In both, a value's index in its row is its column.
 */
#include "importers/cost_workbook.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <memory>
#include <stdexcept>

#include "common/xlsx_parts.h"
#include "common/xlsx_reader.h"

namespace plumaro::importers::costbook {
namespace {

std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An empty value matches neither branch and gets no cell, but i still moves on, so later cells
// keep their column. Inline strings need no entry in the shared string table, so only the sheet
// part has to change.
std::string row_xml(const SheetRow& r) {
  std::string x = "<row r=\"" + std::to_string(r.number) + "\">";
  for (size_t i = 0; i < r.cells.size(); ++i) {
    const std::string ref = xlsx::column_letters(static_cast<uint32_t>(i)) + std::to_string(r.number);
    if (const auto* n = std::get_if<int64_t>(&r.cells[i])) {
      x += "<c r=\"" + ref + "\"><v>" + std::to_string(*n) + "</v></c>";
    } else if (const auto* s = std::get_if<std::string>(&r.cells[i])) {
      x += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xml_escape(*s) + "</t></is></c>";
    }
  }
  return x + "</row>";
}

// Row number of a <row ...> start tag at `at`, 0 when it has none.
uint32_t row_number_at(const std::string& xml, size_t at) {
  size_t end = xml.find('>', at);
  size_t r = xml.find(" r=\"", at);
  // A row tag without a number would otherwise yield the r of its first cell, which lies past the
  // end of the tag.
  if (r == std::string::npos || r > end) return 0;
  return static_cast<uint32_t>(std::stoul(xml.substr(r + 4)));
}

}  // namespace

void fill_template(const std::filesystem::path& file, const std::string& sheet, const std::vector<SheetRow>& rows) {
  // The new sheet text must outlive the archive, which reads it when it is committed or discarded.
  auto sheet_xml = std::make_unique<std::string>();
  auto archive = xlsx::detail::Archive::open_file(file, true);
  const auto layout = xlsx::detail::read_layout(archive);
  std::string part;
  for (const auto& s : layout.sheets)
    if (s.name == sheet) part = s.path;
  if (part.empty()) throw std::runtime_error("the workbook has no sheet '" + sheet + "'");
  std::string xml = archive.read(part);

  // With no new rows the limit lies above any real row number, so the template's rows stay.
  // Otherwise the first entry alone sets it, so `rows` must come in ascending order.
  const uint32_t first = rows.empty() ? UINT32_MAX : rows.front().number;
  std::string body;
  for (const auto& r : rows) body += row_xml(r);

  size_t open = xml.find("<sheetData");
  if (open == std::string::npos) throw std::runtime_error("sheet '" + sheet + "' has no cell data part");
  size_t open_end = xml.find('>', open);
  // A self-closing sheetData tag has no inside to insert into, so it is replaced whole.
  if (xml[open_end - 1] == '/') {
    xml.replace(open, open_end - open + 1, "<sheetData>" + body + "</sheetData>");
  } else {
    size_t close = xml.find("</sheetData>", open_end);
    if (close == std::string::npos) throw std::runtime_error("sheet '" + sheet + "' is damaged");
    // Keep the template's rows above `first`; drop any at or below it.
    std::string kept;
    size_t pos = open_end + 1;
    while (pos < close) {
      size_t row = xml.find("<row", pos);
      if (row == std::string::npos || row >= close) break;
      size_t tag_end = xml.find('>', row);
      // A self-closing row ends with its own tag; for others the 6 steps over the closing row tag.
      size_t row_end = xml[tag_end - 1] == '/' ? tag_end + 1 : xml.find("</row>", tag_end) + 6;
      // With first = 6, row 5 is kept and row 6 dropped; a row without a number counts as 0 and is
      // kept.
      if (row_number_at(xml, row) < first) kept += xml.substr(row, row_end - row);
      pos = row_end;
    }
    xml.replace(open_end + 1, close - open_end - 1, kept + body);
  }

  *sheet_xml = std::move(xml);
  zip_source_t* src = zip_source_buffer(archive.get(), sheet_xml->data(), sheet_xml->size(), 0);
  if (!src) throw std::runtime_error("cannot write the sheet: " + archive.last_error());
  auto index = archive.locate(part);
  if (!index || zip_file_replace(archive.get(), *index, src, ZIP_FL_ENC_UTF_8) < 0) {
    // libzip takes over src only when the replace succeeds, so it is freed on this path alone.
    zip_source_free(src);
    throw std::runtime_error("cannot write the sheet: " + archive.last_error());
  }
  archive.commit();
}

void write_plain(const std::filesystem::path& file, const std::string& sheet, const std::vector<std::string>& header,
                 const std::vector<SheetRow>& rows) {
  lxw_workbook* wb = workbook_new(file.string().c_str());
  if (!wb) throw std::runtime_error("cannot create " + file.string());
  lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.c_str());
  for (size_t c = 0; c < header.size(); ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), header[c].c_str(), nullptr);
  // libxlsxwriter counts rows from 0: the header is row 0, and r = 1 is sheet row 2.
  lxw_row_t r = 1;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      if (const auto* n = std::get_if<int64_t>(&row.cells[c])) {
        worksheet_write_number(ws, r, col, static_cast<double>(*n), nullptr);
      } else if (const auto* s = std::get_if<std::string>(&row.cells[c])) {
        worksheet_write_string(ws, r, col, s->c_str(), nullptr);
      }
    }
    ++r;
  }
  // Closing writes the file and frees wb even when it fails, so wb must not be used after this.
  lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) throw std::runtime_error("cannot write " + file.string() + ": " + lxw_strerror(err));
}

}  // namespace plumaro::importers::costbook
