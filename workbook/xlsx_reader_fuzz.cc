// libFuzzer target for the workbook reader.
//
// An input starting with "PK" is taken as the workbook file itself (zip handling). Any other
// input is split at NUL bytes into the XML parts of a workbook, which are zipped uncompressed in
// memory first: mutations then reach the XML parsers instead of failing the zip's checksums.
// Part order: workbook.xml, workbook.xml.rels, sheet1.xml, sharedStrings.xml, styles.xml,
// sheet2.xml.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/reader.h"
#include "workbook/table.h"

namespace {

const char* const kParts[] = {"xl/workbook.xml",
                              "xl/_rels/workbook.xml.rels",
                              "xl/worksheets/sheet1.xml",
                              "xl/sharedStrings.xml",
                              "xl/styles.xml",
                              "xl/worksheets/sheet2.xml"};

const char kRootRels[] =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

std::string zip_parts(std::string_view input) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (parts.size() < std::size(kParts)) {
    size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos) {
      parts.push_back(input.substr(start));
      break;
    }
    parts.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  std::string out;
  if (z) {
    auto add = [&](const char* name, std::string_view bytes) {
      zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
      zip_int64_t i = zip_file_add(z, name, s, 0);
      if (i >= 0)
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
      else
        zip_source_free(s);
    };
    add("_rels/.rels", kRootRels);
    for (size_t i = 0; i < parts.size(); ++i) add(kParts[i], parts[i]);
    if (zip_close(z) == 0) {
      zip_stat_t st;
      if (zip_source_stat(src, &st) == 0 && zip_source_open(src) == 0) {
        out.resize(st.size);
        zip_int64_t n = zip_source_read(src, out.data(), st.size);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        zip_source_close(src);
      }
    } else {
      zip_discard(z);
    }
  }
  if (!z) zip_source_free(src);  // the reference zip_open_from_source did not take
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

size_t g_sink = 0;  // keeps the reads from being optimised away

void read_everything(const plumaro::xlsx::Workbook& wb) {
  using namespace plumaro::xlsx;
  size_t sum = 0;
  for (size_t i = 0; i < wb.sheet_names().size() && i < 4; ++i) {
    try {
      auto reader = wb.sheet(i);
      Row row;
      while (reader.next(row))
        for (const auto& c : row.cells) sum += cell_text(c, wb.date1904()).size();
    } catch (const Error&) {
    }
  }
  try {
    Table t(wb, size_t{0}, {.header_row = 1, .two_row_header = true});
    (void)t.find_column_containing("a");
    while (t.next()) {
      for (uint32_t c = 0; c < 4; ++c) {
        sum += t.text(c).size();
        try {
          sum += static_cast<size_t>(t.whole_or(c, 0));
        } catch (const Error&) {
        }
        try {
          sum += static_cast<size_t>(t.decimal_or(c, 0) != 0);
        } catch (const Error&) {
        }
      }
    }
  } catch (const Error&) {
  }
  g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string bytes = input.substr(0, 2) == "PK" ? std::string(input) : zip_parts(input);
  if (bytes.empty()) return 0;
  try {
    auto wb = plumaro::xlsx::Workbook::from_bytes(bytes);
    read_everything(wb);
  } catch (const plumaro::xlsx::Error&) {
  }
  return 0;
}
