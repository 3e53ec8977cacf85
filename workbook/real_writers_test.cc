// The reader against workbooks written by programs nobody here wrote: openpyxl (normal and
// write-only mode) and LibreOffice. Every producer writes the same two sheets, made like the
// marketplace's reports: a price list with its header in row 3 and a settlement sheet with a
// two-row header in rows 7 and 8; the same reading must come out of each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/testing.h"
#include "workbook/table.h"
#include "workbook/testing.h"

namespace plumaro::xlsx {
namespace {

using plumaro::testing::TempDir;
using ::testing::ElementsAre;

// Takes the output path and the mode as arguments. A write-only workbook starts without a sheet,
// so "data" must be created there, while the normal mode renames the sheet it starts with. Empty
// lists still move the row position on, which puts the headers in row 3 and in rows 7 and 8. Cells
// are merged in normal mode only, so the two-row header has to read the same with and without
// merges.
const char* kOpenpyxlScript = R"PY(
import sys, datetime, openpyxl
write_only = sys.argv[2] == "write_only"
wb = openpyxl.Workbook(write_only=write_only)
if write_only:
    data = wb.create_sheet("data")
else:
    data = wb.active
    data.title = "data"
rows = [
    ["상품 목록"],
    [],
    ["등록상품ID", "노출상품ID", "옵션ID", "바코드", "판매가", "판매상태", "재고", "주문일"],
    [111, "222", 1234567890.0, None, "15000", "판매중", 5, datetime.date(2025, 6, 5)],
    [],
    [112, "223", 1234567891.0, "880123", 9900, "품절", 0, datetime.datetime(2025, 6, 5, 14, 2)],
]
for r in rows:
    data.append(r)
settle = wb.create_sheet("입출고비")
rows = [["입출고비 정산"], [], [], [], [], [],
        ["주문ID", "옵션ID", "비용", None, "거래유형"],
        [None, None, "정가", "할인적용가(원)", None],
        [9001, 1234567890, 1500, 1200.5, "주문 정산"],
        [],
        [9002, 1234567891, 300, 250, "주문 정산취소"]]
for r in rows:
    settle.append(r)
if not write_only:
    settle.merge_cells("A7:A8")
    settle.merge_cells("B7:B8")
    settle.merge_cells("C7:D7")
wb.save(sys.argv[1])
)PY";

// The same two sheets as a flat OpenDocument spreadsheet, for LibreOffice to convert.
std::string fods() {
  // The text goes into the XML unescaped, so it must not contain &, < or similar characters.
  auto s = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t +
           "</text:p></table:table-cell>";
  };
  // The attribute carries the value; the paragraph is only its displayed form.
  auto f = [](const std::string& v) {
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" + v +
           "</text:p></table:table-cell>";
  };
  // Style ce1 gives the cell a date format, which the is_date check depends on after conversion.
  // The format shows only year, month and day, but the value keeps a time such as 14:02.
  auto d = [](const std::string& v) {
    return "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
           "office:date-value=\"" +
           v + "\"><text:p>" + v + "</text:p></table:table-cell>";
  };
  // Holds a column's place: without it, the cells to the right of a missing barcode would move one
  // column left.
  const std::string e = "<table:table-cell/>";
  auto row = [](const std::string& cells) {
    return "<table:table-row>" + cells + "</table:table-row>";
  };
  std::string data = row(s("상품 목록")) + row(e) +
                     row(s("등록상품ID") + s("노출상품ID") + s("옵션ID") + s("바코드") +
                         s("판매가") + s("판매상태") + s("재고") + s("주문일")) +
                     row(f("111") + s("222") + f("1234567890") + e + s("15000") + s("판매중") +
                         f("5") + d("2025-06-05")) +
                     row(e) +
                     row(f("112") + s("223") + f("1234567891") + s("880123") + f("9900") +
                         s("품절") + f("0") + d("2025-06-05T14:02:00"));
  // Title in row 1, five repeated empty rows to row 6, the header in 7 and 8, then data in 9 and
  // 11. Covered cells fill the places hidden by merges, so 정가 and 할인적용가(원) land in C and D of row
  // 8, below 비용, and 거래유형 stays in E.
  std::string settle =
      row(s("입출고비 정산")) +
      "<table:table-row table:number-rows-repeated=\"5\"><table:table-cell/></table:table-row>" +
      row("<table:table-cell office:value-type=\"string\" "
          "table:number-rows-spanned=\"2\"><text:p>주문ID</text:p>"
          "</table:table-cell><table:table-cell office:value-type=\"string\" "
          "table:number-rows-spanned=\"2\">"
          "<text:p>옵션ID</text:p></table:table-cell><table:table-cell "
          "office:value-type=\"string\" "
          "table:number-columns-spanned=\"2\"><text:p>비용</text:p></"
          "table:table-cell><table:covered-table-cell/>" +
          s("거래유형")) +
      row("<table:covered-table-cell/><table:covered-table-cell/>" + s("정가") +
          s("할인적용가(원)") + e) +
      row(f("9001") + f("1234567890") + f("1500") + f("1200.5") + s("주문 정산")) + row(e) +
      row(f("9002") + f("1234567891") + f("300") + f("250") + s("주문 정산취소"));
  // The sheet names and their order must match the script's, since the same expectations are
  // applied to both producers. N1 is the date format that ce1 refers to.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="N1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="data">)" +
         data + R"(</table:table><table:table table:name="입출고비">)" + settle +
         "</table:table></office:spreadsheet></office:body></office:document>";
}

// What every producer's workbook must read as.
void expect_report_reading(const std::filesystem::path& file) {
  // Puts the file's name into each failure message, as this check runs for several producers.
  SCOPED_TRACE(file.filename().string());
  Workbook wb(file);
  EXPECT_THAT(wb.sheet_names(), ElementsAre("data", "입출고비"));

  // Header rows are counted from 1 as in the sheet, so the first data row is 4.
  Table price(wb, "data", {.header_row = 3});
  EXPECT_THAT(price.headers(), ElementsAre("등록상품ID", "노출상품ID", "옵션ID", "바코드", "판매가",
                                           "판매상태", "재고", "주문일"));
  // Some columns are found by letter and others by header text; both ways give the same 0-based
  // index.
  const uint32_t prd = column_index("A"), disp = column_index("B"), opt = price.column("옵션ID"),
                 barcode = price.column("바코드"), sale = price.column("판매가"),
                 state = column_index("F"), stock = column_index("G"),
                 date = price.column("주문일");
  ASSERT_TRUE(price.next());
  EXPECT_EQ(price.row_number(), 4u);
  EXPECT_EQ(price.text(prd), "111");
  EXPECT_EQ(price.text(disp), "222");
  EXPECT_EQ(price.cell(disp).type, CellType::kString);  // a number stored as text
  EXPECT_EQ(price.cell(opt).type, CellType::kNumber);   // a code stored as a number
  EXPECT_EQ(price.text(opt), "1234567890");
  EXPECT_EQ(price.whole(opt), 1234567890);
  EXPECT_TRUE(price.empty(barcode));  // an empty cell in the middle
  // The price is text in this row and a number in row 6, and must read as a number from both.
  EXPECT_EQ(price.whole(sale), 15000);
  EXPECT_EQ(price.text(state), "판매중");
  EXPECT_EQ(price.whole(stock), 5);
  EXPECT_TRUE(price.cell(date).is_date);
  EXPECT_EQ(price.text(date), "2025-06-05");
  ASSERT_TRUE(price.next());  // the empty row between the two
  EXPECT_EQ(price.row_number(), 5u);
  EXPECT_TRUE(price.row().empty());
  ASSERT_TRUE(price.next());
  EXPECT_EQ(price.text(opt), "1234567891");
  EXPECT_EQ(price.text(barcode), "880123");
  EXPECT_EQ(price.decimal(sale), 9900);
  // A stored 0 is a value, so the fallback of -1 must not replace it.
  EXPECT_EQ(price.whole_or(stock, -1), 0);
  // The time comes from the cell's serial number, even where its format shows only the date.
  EXPECT_EQ(price.text(date), "2025-06-05 14:02:00");
  EXPECT_FALSE(price.next());

  // The two header rows give one name per column: C and D take theirs from row 8 instead of the 비용
  // above them, while A, B and E, blank in row 8, keep the name from row 7.
  Table settle(wb, "입출고비", {.header_row = 7, .two_row_header = true});
  EXPECT_THAT(settle.headers(),
              ElementsAre("주문ID", "옵션ID", "정가", "할인적용가(원)", "거래유형"));
  // The cost column is found by part of its name, as the full header also carries the unit (원).
  const uint32_t order = settle.column("주문ID"), option = settle.column("옵션ID"),
                 cost = settle.column_containing("할인적용가"), kind = settle.column("거래유형");
  std::vector<std::string> seen;
  // Each row becomes one string led by its sheet row number, so a single comparison covers the
  // count, the order and the contents.
  while (settle.next())
    seen.push_back(std::to_string(settle.row_number()) + ":" + std::to_string(settle.whole(order)) +
                   ":" + settle.text(option) + ":" + settle.text(cost) + ":" + settle.text(kind));
  EXPECT_THAT(seen, ElementsAre("9:9001:1234567890:1200.5:주문 정산",
                                "11:9002:1234567891:250:주문 정산취소"));
}

TEST(XlsxRealWriters, Openpyxl) {
  std::string py = testing::python_with_openpyxl();
  // A machine without openpyxl reports the test as skipped, not failed.
  if (py.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TempDir dir;
  for (const char* mode : {"normal", "write_only"}) {
    // The mode is part of the file name, so the trace in expect_report_reading shows which one
    // failed.
    auto file = dir / (std::string("openpyxl_") + mode + ".xlsx");
    std::string out;
    // A non-zero exit status stops the test here and prints what the script wrote, before a
    // workbook that may not exist is opened.
    ASSERT_EQ(testing::run_python(dir.path(), py, kOpenpyxlScript, {file.string(), mode}, &out), 0)
        << out;
    expect_report_reading(file);
  }
}

TEST(XlsxRealWriters, LibreOffice) {
  // command -v gives a non-zero status when the shell finds no such program.
  if (plumaro::testing::run_command("command -v soffice") != 0)
    GTEST_SKIP() << "LibreOffice is not installed";
  TempDir dir;
  plumaro::testing::write_file(dir / "report.fods", fods());
  // A profile of its own (a shared one may be locked by another instance) and a time limit.
  std::string out;
  // If the 180 seconds run out, timeout ends soffice and returns a non-zero status, so a hanging
  // conversion fails at the check below instead of blocking the run. The result goes to the out
  // directory, under the source's name with the new extension.
  int rc = plumaro::testing::run_command(
      "cd '" + dir.path().string() + "' && timeout 180 soffice -env:UserInstallation=file://" +
          (dir / "profile").string() +
          " --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' --outdir out report.fods",
      &out);
  ASSERT_EQ(rc, 0) << out;
  // A zero status alone does not prove that a file was written, so its presence is checked before
  // it is read.
  ASSERT_TRUE(std::filesystem::exists(dir / "out" / "report.xlsx")) << out;
  expect_report_reading(dir / "out" / "report.xlsx");
}

}  // namespace
}  // namespace plumaro::xlsx
