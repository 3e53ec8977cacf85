// Test support for the workbook code: hand-made workbooks from XML parts, and the outside
// programs (openpyxl, LibreOffice) that write workbooks we did not write ourselves.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/testing.h"

namespace plumaro::xlsx::testing {

// Zips `parts` (entry name -> bytes) into `path`.
inline void write_zip(const std::filesystem::path& path,
                      const std::map<std::string, std::string>& parts) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& [name, bytes] : parts) {
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts of a minimal workbook with the given sheets (name -> sheetData inner XML), shared
// strings (inner XML of <sst>, may be empty) and styles (whole part, may be empty).
inline std::map<std::string, std::string> workbook_parts(
    const std::vector<std::pair<std::string, std::string>>& sheets, const std::string& sst = "",
    const std::string& styles = "", const std::string& workbook_pr = "") {
  std::map<std::string, std::string> parts;
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  for (size_t i = 0; i < sheets.size(); ++i)
    types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
             ".xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  if (!sst.empty())
    types +=
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
  if (!styles.empty())
    types +=
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
  parts["[Content_Types].xml"] = types + "</Types>";
  parts["_rels/.rels"] =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
  std::string wb = std::string(R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns=")") +
                   kMainNs + "\" xmlns:r=\"" + kRelNs + "\">" + workbook_pr + "<sheets>";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels +=
        "<Relationship Id=\"rId" + n +
        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet" +
        n + ".xml\"/>";
    parts["xl/worksheets/sheet" + n + ".xml"] =
        std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMainNs + "\"><sheetData>" +
        sheets[i].second + "</sheetData></worksheet>";
  }
  wb += "</sheets></workbook>";
  if (!sst.empty()) {
    rels +=
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    parts["xl/sharedStrings.xml"] = std::string("<sst xmlns=\"") + kMainNs + "\">" + sst + "</sst>";
  }
  if (!styles.empty()) {
    rels +=
        R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    parts["xl/styles.xml"] = styles;
  }
  rels += "</Relationships>";
  parts["xl/workbook.xml"] = wb;
  parts["xl/_rels/workbook.xml.rels"] = rels;
  return parts;
}

// A python3 that can import openpyxl (Debian's, even when another python3 comes first in PATH),
// or "" when there is none.
inline std::string python_with_openpyxl() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    if (plumaro::testing::run_command(std::string(py) + " -c 'import openpyxl'") == 0) return py;
  }
  return "";
}

}  // namespace plumaro::xlsx::testing

namespace plumaro::xlsx::testing {

// Runs `script` with Debian's python3 and the given arguments; returns its exit code and fills
// `output` with what it printed.
inline int run_python(const std::filesystem::path& dir, const std::string& python,
                      const std::string& script, const std::vector<std::string>& args,
                      std::string* output) {
  auto file = dir / "script.py";
  plumaro::testing::write_file(file, script);
  std::string cmd = python + " '" + file.string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  return plumaro::testing::run_command(cmd, output);
}

// Python that prints a sheet as JSON read by openpyxl: {"A1": {"v": value, "t": type letter,
// "fmt": number format, "bold": bool, "fill": colour}}, plus "_sheets", "_merged" and "_cf".
inline constexpr const char* kDumpSheet = R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb[sys.argv[2]]
out = {"_sheets": wb.sheetnames, "_merged": sorted(str(r) for r in ws.merged_cells.ranges),
       "_cf": sorted(str(r.sqref) for r in ws.conditional_formatting)}
for row in ws.iter_rows():
    for c in row:
        if c.value is None and not c.has_style:
            continue
        v = c.value
        if isinstance(v, (datetime.datetime, datetime.date)):
            v = v.isoformat()
        out[c.coordinate] = {"v": v, "t": c.data_type, "fmt": c.number_format, "bold": bool(c.font.b),
                             "fill": c.fill.fgColor.rgb if c.fill and c.fill.fill_type else None}
print(json.dumps(out, ensure_ascii=False))
)";

}  // namespace plumaro::xlsx::testing
