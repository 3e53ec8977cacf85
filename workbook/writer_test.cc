/*
 * Exercises table writing and cell filling by producing files in a temporary folder and reading
 * them back. The results are checked with the project's own reader and, where Python has it, with
 * openpyxl as an independent second opinion. Some cases look at the raw sheet XML or compare the
 * file's bytes, since a reader would hide such differences. Tests that need openpyxl are skipped
 * from that point on when it is missing.
 */
#include "workbook/writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/testing/testing.h"
#include "workbook/parts.h"
#include "workbook/table.h"
#include "workbook/testing.h"

namespace plumaro::xlsx {
namespace {

using plumaro::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

// openpyxl's view of a sheet (see kDumpSheet).
json openpyxl_dump(const TempDir& dir, const std::string& py, const std::filesystem::path& file,
                   const std::string& sheet) {
  // When the script fails, its output is shown with the failure and an empty object is returned,
  // so error text is never parsed as JSON. Otherwise parsing starts at the first brace, past
  // anything printed before it.
  std::string out;
  int rc = testing::run_python(dir.path(), py, testing::kDumpSheet, {file.string(), sheet}, &out);
  EXPECT_EQ(rc, 0) << out;
  if (rc != 0) return json::object();
  return json::parse(out.substr(out.find('{')));
}

TEST(XlsxTableWriter, WritesATableThatReadsBack) {
  TempDir dir;
  auto path = dir / "Plumaro_상품_기본비용입력_simple.xlsx";
  {
    TableWriter w(path, "Sheet1", {"계정", "옵션ID", "판매가격", "제품원가", "메모"});
    // Covers the kinds of value in one row: text, whole number, fraction, nothing, and text with
    // characters that XML must escape.
    w.add_row({std::string("seller1"), int64_t{1234567890}, 15000.5, Value{},
               std::string("a<b & \"c\"")});
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; written as a
    // number it would come back as 9007199254740992. The negative number and the zero have to stay
    // numbers.
    w.add_row(
        {std::string("seller2"), int64_t{9007199254740993}, int64_t{-3}, 0.0, std::string("")});
    w.close();
  }
  Workbook wb(path);
  Table t(wb, "Sheet1");
  EXPECT_THAT(t.headers(), ElementsAre("계정", "옵션ID", "판매가격", "제품원가", "메모"));
  ASSERT_TRUE(t.next());
  EXPECT_EQ(t.text(0), "seller1");
  EXPECT_EQ(t.cell(1).type, CellType::kNumber);
  EXPECT_EQ(t.whole(1), 1234567890);
  EXPECT_EQ(t.decimal(2), 15000.5);
  // Nothing was written to D2, yet the note after it must still be found in column 4.
  EXPECT_TRUE(t.empty(3));
  EXPECT_EQ(t.text(4), "a<b & \"c\"");
  ASSERT_TRUE(t.next());
  EXPECT_EQ(t.cell(1).type, CellType::kString);  // beyond 2^53: kept exact as text
  EXPECT_EQ(t.text(1), "9007199254740993");
  EXPECT_EQ(t.whole(2), -3);
  EXPECT_FALSE(t.next());

  // By now the checks with the own reader have run, so a machine without openpyxl loses just the
  // second opinion.
  std::string py = testing::python_with_openpyxl();
  if (py.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  json d = openpyxl_dump(dir, py, path, "Sheet1");
  EXPECT_EQ(d["A1"]["v"], "계정");
  EXPECT_EQ(d["B2"]["v"], 1234567890);
  EXPECT_EQ(d["C2"]["v"], 15000.5);
  EXPECT_EQ(d["E2"]["v"], "a<b & \"c\"");
  EXPECT_EQ(d["B3"]["v"], "9007199254740993");
}

TEST(XlsxTableWriter, RefusesBadInputAndLeavesNoFile) {
  TempDir dir;
  auto path = dir / "bad.xlsx";
  // A slash is not allowed in a sheet name. The constructor itself has to clean up, because no
  // destructor runs for an object whose constructor threw.
  EXPECT_THROW(TableWriter(path, "a/b", {"x"}), Error);
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    TableWriter w(path, "S", {"x"});
    try {
      // The byte FF cannot start a UTF-8 sequence. The header took row 1, so the message has to
      // name A2.
      w.add_row({std::string("\xff\xfe broken")});
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("cell A2: text is not valid UTF-8"));
    }
  }  // not closed: the partial file goes away
  EXPECT_FALSE(std::filesystem::exists(path));
  // The path is used when the file gets written, so the error may come as late as close(); the
  // assertion therefore covers construction and closing together.
  EXPECT_THROW(TableWriter(dir / "no-such-folder" / "x.xlsx", "S", {"x"}).close(), Error);
}

// A template as a spreadsheet program leaves it: a styled header block, a merged title, styled
// empty data cells, conditional formatting and a second sheet. Filling data cells must keep all
// of that.
TEST(XlsxFillCells, FilledTemplateKeepsEverythingElse) {
  // Checked first, because openpyxl also makes the template and nothing here can run without it.
  std::string py = testing::python_with_openpyxl();
  if (py.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TempDir dir;
  auto path = dir / "edit_cost_file.xlsx";
  const char* make = R"(
import sys, openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.formatting.rule import FormulaRule
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sheet1"
ws["A1"] = "상품 기본비용 입력"
ws["A1"].font = Font(b=True)
ws.merge_cells("A1:K1")
for i, h in enumerate(["구분", "계정", "등록상품ID", "옵션ID", "판매자상품코드", "등록상품명", "옵션명",
                       "판매구분", "판매가격", "제품원가", "실배송비"]):
    c = ws.cell(5, i + 1, h)
    c.font = Font(b=True)
    c.fill = PatternFill("solid", fgColor="FFFFFF00")
for r in range(6, 10):
    ws.cell(r, 10).number_format = "#,##0"
    ws.cell(r, 10).fill = PatternFill("solid", fgColor="FFDDEEFF")
ws["K6"] = 999
ws["M6"] = "메모"
ws.conditional_formatting.add("A6:K200", FormulaRule(formula=["$A6=1"], fill=PatternFill("solid", fgColor="FFEEEEEE")))
wb.create_sheet("설명")["A1"] = "다른 시트"
wb.save(sys.argv[1])
)";
  std::string out;
  ASSERT_EQ(testing::run_python(dir.path(), py, make, {path.string()}, &out), 0) << out;

  std::vector<CellValue> cells;
  // Fills rows 6 to 9. Columns E and G are left out on purpose of the loop, and the values vary
  // with k so that a mixed-up row would show: D9 must be 1234567893 and J7 must be 4001.
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t r = 6 + k;
    cells.push_back({r, 0, int64_t{k < 2 ? 2 : 1}});
    cells.push_back({r, 1, std::string("seller1")});
    cells.push_back({r, 2, std::string(k < 2 ? "111" : "222")});
    cells.push_back({r, 3, int64_t{1234567890 + k}});
    cells.push_back({r, 5, std::string("여름 원피스 <특가> & \"무료배송\"")});
    cells.push_back({r, 7, std::string(k % 2 ? "jet" : "direct")});
    cells.push_back({r, 8, 15000.5});
    cells.push_back({r, 9, int64_t{4000 + k}});
  }
  cells.push_back({6, 10, Value{}});  // clears K6, keeps its style
  // A new cell between D7 and F7, holding a tab that must survive as a plain character.
  cells.push_back({7, 4, std::string("tab\there")});
  fill_cells(path, "Sheet1", cells);

  json d = openpyxl_dump(dir, py, path, "Sheet1");
  EXPECT_EQ(d["_sheets"], json::array({"Sheet1", "설명"}));
  EXPECT_EQ(d["_merged"], json::array({"A1:K1"}));
  EXPECT_EQ(d["_cf"], json::array({"A6:K200"}));
  EXPECT_EQ(d["A1"]["v"], "상품 기본비용 입력");
  EXPECT_TRUE(d["A1"]["bold"]);
  EXPECT_EQ(d["D5"]["v"], "옵션ID");
  EXPECT_TRUE(d["D5"]["bold"]);
  EXPECT_EQ(d["D5"]["fill"], "FFFFFF00");
  // M6 lies in a row that is rewritten but is not among the updates, so it has to be copied as it
  // was.
  EXPECT_EQ(d["M6"]["v"], "메모");
  EXPECT_EQ(d["A6"]["v"], 2);
  EXPECT_EQ(d["A8"]["v"], 1);
  EXPECT_EQ(d["D9"]["v"], 1234567893);
  EXPECT_EQ(d["D9"]["t"], "n");
  EXPECT_EQ(d["C6"]["v"], "111");
  EXPECT_EQ(d["C6"]["t"], "s");
  EXPECT_EQ(d["F6"]["v"], "여름 원피스 <특가> & \"무료배송\"");
  EXPECT_EQ(d["E7"]["v"], "tab\there");
  EXPECT_EQ(d["I6"]["v"], 15000.5);
  // These cells existed with a style and no value; the number format and fill must still be there
  // once they hold numbers.
  for (const char* ref : {"J6", "J7", "J8", "J9"}) {
    EXPECT_EQ(d[ref]["fmt"], "#,##0") << ref;
    EXPECT_EQ(d[ref]["fill"], "FFDDEEFF") << ref;
  }
  EXPECT_EQ(d["J7"]["v"], 4001);
  // K6 held 999 before the fill.
  EXPECT_TRUE(d["K6"]["v"].is_null());
  json other = openpyxl_dump(dir, py, path, "설명");
  EXPECT_EQ(other["A1"]["v"], "다른 시트");

  // And our own reader sees the same, reading back as the cost read-back does.
  Workbook wb(path);
  // With the header in row 5, data starts at row 6. Columns 3, 7 and 9 are D, H and J.
  Table t(wb, "Sheet1", {.header_row = 5});
  std::vector<std::string> seen;
  while (t.next()) seen.push_back(t.text(3) + "/" + t.text(7) + "/" + std::to_string(t.whole(9)));
  EXPECT_THAT(seen, ElementsAre("1234567890/direct/4000", "1234567891/jet/4001",
                                "1234567892/direct/4002", "1234567893/jet/4003"));
}

// Sheets from other writers: prefixed elements, rows and cells without references, a
// self-closing row, column styles; new cells go in order between the old ones.
TEST(XlsxFillCells, InsertsInOrderIntoUnusualSheets) {
  TempDir dir;
  auto path = dir / "odd.xlsx";
  std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><cellXfs>";
  // Eight formats make the indexes 0 to 7 valid, covering the styles 1, 2 and 7 used in the sheet
  // below.
  for (int i = 0; i < 8; ++i) styles += "<xf numFmtId=\"0\"/>";
  styles += "</cellXfs></styleSheet>";
  auto parts = testing::workbook_parts({{"Sheet1", ""}, {"empty", ""}}, "", styles);
  // The first row has no r and its cells none either, so they are A1 and B1 by position alone. Row
  // 5 lies outside the stated dimension, and the column style covers E and F.
  parts["xl/worksheets/sheet1.xml"] =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<x:dimension ref="A1:C3"/><x:cols><x:col min="5" max="6" width="9" style="7"/></x:cols><x:sheetData>)"
      R"(<x:row><x:c t="inlineStr"><x:is><x:t>a</x:t></x:is></x:c><x:c><x:v>2</x:v></x:c></x:row>)"
      R"(<x:row r="3" spans="1:3"><x:c r="A3" s="1"/><x:c r="C3"><x:v>9</x:v></x:c></x:row>)"
      R"(<x:row r="5" s="2" customFormat="1"/>)"
      R"(</x:sheetData></x:worksheet>)";
  parts["xl/worksheets/sheet2.xml"] =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>)";
  testing::write_zip(path, parts);

  // Row 3 lists column 1 before column 0, and A8 appears twice, so the result also depends on
  // sorting and on the last entry winning.
  fill_cells(path, "Sheet1",
             {{1, 0, std::string("A")},  // replaces the cell without reference
              {1, 4, int64_t{5}},        // new, column style 7
              {2, 1, 1.25},              // new row between 1 and 3
              {3, 1, std::string("mid")},
              {3, 0, std::string("styled")},
              {5, 2, int64_t{7}},  // into the self-closing row, row style 2
              {8, 0, std::string("last")},
              {8, 1, std::string("_x0041_ \r\x01")},  // read back as written
              {8, 0, std::string("later wins")}});
  // A second fill of the same file, into a sheet with a self-closing sheetData and no dimension.
  fill_cells(path, "empty", {{2, 2, std::string("x")}});

  // Looks at the text itself, because a reader would not show the prefix, the added references or
  // where a style came from.
  std::string xml;
  {
    auto a = detail::Archive::open_file(path);
    xml = a.read("xl/worksheets/sheet1.xml");
  }
  // A1:C3 widened by E1 to column E and by A8 and B8 to row 8.
  EXPECT_THAT(xml, HasSubstr(R"(<x:dimension ref="A1:E8"/>)"));
  EXPECT_THAT(xml, HasSubstr(R"(<x:c r="E1" s="7"><x:v>5</x:v></x:c>)"));
  EXPECT_THAT(xml, HasSubstr(R"(<x:c r="A3" s="1" t="inlineStr">)"));
  EXPECT_THAT(xml, HasSubstr(R"(<x:c r="C5" s="2"><x:v>7</x:v></x:c>)"));
  // B1 was not updated, but its missing reference has to be filled in now that its row is
  // rewritten.
  EXPECT_THAT(xml, HasSubstr(R"(<x:c r="B1"><x:v>2</x:v></x:c>)"));

  Workbook wb(path);
  auto sheet = wb.sheet("Sheet1");
  Row row;
  std::vector<std::string> seen;
  while (sheet.next(row)) {
    std::string s = std::to_string(row.number) + ":";
    for (const auto& c : row.cells) s += cell_text(c) + ",";
    seen.push_back(s);
  }
  // Empty places between commas are gaps the reader fills in: C1 and D1 in row 1, A5 and B5 in row
  // 5. Row 4 was never written and does not show up.
  EXPECT_THAT(seen, ElementsAre("1:A,2,,,5,", "2:,1.25,", "3:styled,mid,9,", "5:,,7,",
                                "8:later wins,_x0041_ \r\x01,"));
  auto other = wb.sheet("empty");
  ASSERT_TRUE(other.next(row));
  EXPECT_EQ(row.number, 2u);
  EXPECT_EQ(row.at(2).text, "x");

  std::string py = testing::python_with_openpyxl();
  if (py.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  json d = openpyxl_dump(dir, py, path, "Sheet1");
  EXPECT_EQ(d["A1"]["v"], "A");
  EXPECT_EQ(d["B2"]["v"], 1.25);
  EXPECT_EQ(d["A8"]["v"], "later wins");
}

TEST(XlsxFillCells, ErrorsLeaveTheWorkbookUnchanged) {
  TempDir dir;
  auto path = dir / "t.xlsx";
  testing::write_zip(
      path, testing::workbook_parts({{"Sheet1", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}}));
  // The whole file as bytes, so that even a rewrite with equal content would be noticed if it
  // changed the zip.
  std::string before = plumaro::testing::read_file(path);
  struct Case {
    const char* sheet;
    CellValue cell;
    // Columns count from 0, so kMaxColumns is the first one past the end, while row 0 is one below
    // the first. C3 is a lead byte without its second byte. The missing sheet is found after the
    // archive is opened, the other cases before.
    const char* message;
  } cases[] = {
      {"Sheet2", {1, 0, int64_t{1}}, "no sheet named 'Sheet2'"},
      {"Sheet1", {0, 0, int64_t{1}}, "no such cell"},
      {"Sheet1", {1, kMaxColumns, int64_t{1}}, "no such cell"},
      {"Sheet1", {1, 0, std::string("\xc3")}, "not valid UTF-8"},
      {"Sheet1", {1, 0, std::nan("")}, "not a finite number"},
  };
  for (const auto& c : cases) {
    try {
      fill_cells(path, c.sheet, {c.cell});
      ADD_FAILURE() << c.message << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_EQ(plumaro::testing::read_file(path), before) << c.message;
  }
  // A file that is not a zip archive and a path with no file at all must both end in the same
  // error type.
  plumaro::testing::write_file(dir / "not.xlsx", "plain text");
  EXPECT_THROW(fill_cells(dir / "not.xlsx", "Sheet1", {{1, 0, int64_t{1}}}), Error);
  EXPECT_THROW(fill_cells(dir / "absent.xlsx", "Sheet1", {{1, 0, int64_t{1}}}), Error);
}

}  // namespace
}  // namespace plumaro::xlsx
