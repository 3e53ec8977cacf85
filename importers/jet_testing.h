// Test fixtures for the jet and cost tests: workbooks written by openpyxl (an independent writer)
// from a small JSON description, and direct row inserts into the store.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "common/testing/testing.h"
#include "workbook/testing.h"

namespace plumaro::importers::testing {

// Writes a workbook with openpyxl. `sheets` is a list of {"name": ..., "rows": {"1": [cells], ...}}
// where cells are texts, numbers or null; {"date": "YYYY-MM-DD"} writes a date cell.
inline void write_workbook(const std::filesystem::path& file, const nlohmann::json& sheets) {
  const auto layout = file.parent_path() / (file.filename().string() + ".layout.json");
  const auto script = file.parent_path() / "write_workbook.py";
  plumaro::testing::write_file(layout, sheets.dump());
  plumaro::testing::write_file(script, R"(import json, sys, datetime
import openpyxl
layout = json.load(open(sys.argv[1], encoding="utf-8"))
wb = openpyxl.Workbook()
wb.remove(wb.active)
for sheet in layout:
    ws = wb.create_sheet(sheet["name"])
    for r, cells in sheet["rows"].items():
        for c, v in enumerate(cells, start=1):
            if isinstance(v, dict):
                v = datetime.datetime.strptime(v["date"], "%Y-%m-%d")
            if v is not None:
                ws.cell(row=int(r), column=c, value=v)
wb.save(sys.argv[2])
)");
  static const std::string python = xlsx::testing::python_with_openpyxl();
  ASSERT_FALSE(python.empty()) << "openpyxl is needed (Debian package python3-openpyxl)";
  std::string out;
  const int rc = plumaro::testing::run_command(
      python + " '" + script.string() + "' '" + layout.string() + "' '" + file.string() + "'",
      &out);
  ASSERT_EQ(rc, 0) << out;
}

// Reads cells back with openpyxl: returns {"Sheet1": [[row values]...]} as JSON.
inline nlohmann::json read_workbook(const std::filesystem::path& file) {
  const auto script = file.parent_path() / "read_workbook.py";
  plumaro::testing::write_file(script, R"(import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({ws.title: [list(r) for r in ws.iter_rows(values_only=True)] for ws in wb.worksheets}, default=str))
)");
  static const std::string python = xlsx::testing::python_with_openpyxl();
  std::string out;
  const int rc = plumaro::testing::run_command(
      python + " '" + script.string() + "' '" + file.string() + "' 2>/dev/null", &out);
  if (rc != 0) return nullptr;
  return nlohmann::json::parse(out);
}

// Sets cells of an existing workbook with openpyxl: {"Sheet1": {"J6": 1234, "K7": null}}.
inline void edit_workbook(const std::filesystem::path& file, const nlohmann::json& cells) {
  const auto edits = file.parent_path() / "edit.json";
  const auto script = file.parent_path() / "edit_workbook.py";
  plumaro::testing::write_file(edits, cells.dump());
  plumaro::testing::write_file(script, R"(import json, sys
import openpyxl
edits = json.load(open(sys.argv[1], encoding="utf-8"))
wb = openpyxl.load_workbook(sys.argv[2])
for sheet, cells in edits.items():
    for ref, v in cells.items():
        wb[sheet][ref] = v
wb.save(sys.argv[2])
)");
  std::string out;
  const int rc =
      plumaro::testing::run_command(xlsx::testing::python_with_openpyxl() + " '" + script.string() +
                                        "' '" + edits.string() + "' '" + file.string() + "'",
                                    &out);
  ASSERT_EQ(rc, 0) << out;
}

}  // namespace plumaro::importers::testing
