/*
 * Builds small .xlsx packages in a temporary directory, reads them back through Workbook and
 * SheetReader, and compares the rows, cell values and texts that come out. Most tests hand raw row
 * XML, and where needed shared strings, styles or workbook properties, to workbook_parts, which
 * returns a map of part names to XML that write_zip turns into a file. The error tests either edit
 * that map before zipping or cut and alter the finished zip's bytes, then expect xlsx::Error. The
 * column, date and number text tests call the conversion functions directly and need no file.
 */
#include "workbook/reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/testing.h"
#include "workbook/testing.h"

namespace plumaro::xlsx {
namespace {

using plumaro::testing::TempDir;
using testing::workbook_parts;
using testing::write_zip;

// A cell's s attribute is a 0-based position in cellXfs: 1 is built-in format 14, 2 the custom
// date 164, 3 and 4 number formats, 5 the built-in date and time 22. The xf in cellStyleXfs must
// not be counted; if it were, s="3" would land on format 164 and read as a date. Formats 165 and
// 166 hold the letters d and y inside quotes and d inside [Red], where they are not date codes.
const char* kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/><numFmt numFmtId="165" formatCode="&quot;day&quot;0.00"/>
<numFmt numFmtId="166" formatCode="[Red]#,##0;[Blue]\-#,##0"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="22"/></cellXfs>
</styleSheet>)";

// Opens the workbook and drains one sheet, so an Error from opening, from finding the sheet or
// from a later row reaches the caller alike. The damage tests rely on that.
std::vector<Row> read_all(const std::filesystem::path& path, size_t sheet = 0) {
  Workbook wb(path);
  auto reader = wb.sheet(sheet);
  std::vector<Row> rows;
  // One Row is refilled on each pass; push_back copies it, so later reads don't change the rows
  // already kept.
  Row row;
  while (reader.next(row)) rows.push_back(row);
  return rows;
}

// Letters count in base 26 with digits 1 to 26 and no zero, less one at the end: XFD is 24*676 +
// 6*26 + 4 - 1 = 16383.
TEST(XlsxColumns, LettersRoundTrip) {
  struct Case {
    const char* letters;
    uint32_t index;
  } cases[] = {{"A", 0},   {"Z", 25},   {"AA", 26},   {"AZ", 51},
               {"BA", 52}, {"ZZ", 701}, {"AAA", 702}, {"XFD", 16383}};
  for (const auto& c : cases) {
    EXPECT_EQ(column_index(c.letters), c.index) << c.letters;
    EXPECT_EQ(column_letters(c.index), c.letters);
  }
  // Lower case is accepted: 1*26 + 2 - 1 = 27.
  EXPECT_EQ(column_index("ab"), 27u);
  // XFE would be 16384, one past the last column; the others are empty, too long, or hold a
  // character that is not a letter.
  for (const char* bad : {"", "XFE", "AAAA", "A1", "-"})
    EXPECT_THROW((void)column_index(bad), Error) << bad;
}

TEST(XlsxReader, ReadsEveryKindOfCell) {
  TempDir dir;
  // Cells refer to these by position, 0 to 4. The rPh element in string 1 is a pronunciation
  // guide, not part of the text, so its characters must stay out of the joined runs. String 3
  // holds _xHHHH_ escapes, and string 4 has no text at all.
  std::string sst =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\">text</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>ふりがな</t></rPh></si>"
      "<si><t>상품명</t></si>"
      "<si><t>line_x000D_break _x005F_x0041_</t></si>"
      "<si><t/></si>";
  std::string rows =
      // shared, rich, Korean, escaped, number, scientific, negative
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\"><v>42</v></c>"
      "<c r=\"F1\"><v>1.5E-3</v></c><c r=\"G1\" t=\"n\"><v>-2.25</v></c></row>"
      // inline rich string, boolean, error, formula string, empty styled cell, then a gap
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
      "<c r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"D2\" t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c><c r=\"E2\" s=\"1\"/>"
      "<c r=\"H2\"><v>7</v></c></row>"
      // dates by style: builtin 14, custom date, custom non-date with quoted letters, colours,
      // datetime
      "<row r=\"4\"><c r=\"A4\" s=\"1\"><v>45813</v></c><c r=\"B4\" s=\"2\"><v>45813</v></c>"
      "<c r=\"C4\" s=\"3\"><v>45813</v></c><c r=\"D4\" s=\"4\"><v>45813</v></c>"
      "<c r=\"E4\" s=\"5\"><v>45813.5</v></c><c r=\"F4\" t=\"s\"><v>4</v></c></row>"
      // no r attributes at all: the row follows row 4, cells go A, B, C
      "<row><c><v>1</v></c><c t=\"s\"><v>0</v></c><c><v>3</v></c></row>"
      // last column
      "<row r=\"9\"><c r=\"XFD9\"><v>5</v></c></row>";
  auto path = dir / "kinds.xlsx";
  write_zip(path, workbook_parts({{"Sheet1", rows}}, sst, kStyles));

  auto got = read_all(path);
  // Rows 1, 2, 4, 5 and 9. Row 3 is not in the XML, so no empty row stands in for it and got[2] is
  // row 4.
  ASSERT_EQ(got.size(), 5u);
  const Row& r1 = got[0];
  EXPECT_EQ(r1.number, 1u);
  EXPECT_EQ(r1.at(0).text, "plain");
  EXPECT_EQ(r1.at(1).text, "rich text");
  EXPECT_EQ(r1.at(2).text, "상품명");
  // _x000D_ becomes a carriage return. _x005F_ becomes an underscore, and the "_x0041_" this forms
  // must not be decoded a second time into "A".
  EXPECT_EQ(r1.at(3).text, "line\rbreak _x0041_");
  EXPECT_EQ(r1.at(4).type, CellType::kNumber);
  EXPECT_EQ(r1.at(4).number, 42);
  EXPECT_DOUBLE_EQ(r1.at(5).number, 0.0015);
  EXPECT_EQ(r1.at(6).number, -2.25);
  // The text is made from the number, not copied from the stored "1.5E-3".
  EXPECT_EQ(cell_text(r1.at(5)), "0.0015");

  const Row& r2 = got[1];
  EXPECT_EQ(r2.at(0).text, "inline");
  EXPECT_EQ(r2.at(1).type, CellType::kBool);
  EXPECT_EQ(r2.at(1).number, 1);
  EXPECT_EQ(cell_text(r2.at(1)), "TRUE");
  EXPECT_EQ(r2.at(2).type, CellType::kError);
  EXPECT_EQ(r2.at(2).text, "#N/A");
  EXPECT_EQ(r2.at(3).text, "plainx");
  // E2 is in the file with a style but no value, while F2 is not there at all; both must read as
  // empty.
  EXPECT_TRUE(r2.at(4).empty());
  EXPECT_TRUE(r2.at(5).empty());
  EXPECT_EQ(r2.at(7).number, 7);
  // H is index 7, so the row holds eight cells, with the gap at F and G filled by empty ones.
  EXPECT_EQ(r2.cells.size(), 8u);

  const Row& r4 = got[2];
  EXPECT_EQ(r4.number, 4u);
  EXPECT_TRUE(r4.at(0).is_date);
  EXPECT_TRUE(r4.at(1).is_date);
  EXPECT_FALSE(r4.at(2).is_date);
  EXPECT_FALSE(r4.at(3).is_date);
  EXPECT_TRUE(r4.at(4).is_date);
  EXPECT_EQ(r4.at(0).number, 45813);
  EXPECT_EQ(cell_text(r4.at(0)), "2025-06-05");
  EXPECT_EQ(cell_text(r4.at(2)), "45813");
  EXPECT_EQ(cell_text(r4.at(4)), "2025-06-05 12:00:00");
  // Shared string 4 is empty: the cell counts as empty but keeps its string type.
  EXPECT_TRUE(r4.at(5).empty());
  EXPECT_EQ(r4.at(5).type, CellType::kString);

  const Row& r5 = got[3];
  // A row without an r attribute takes the previous number plus one, here 4 + 1.
  EXPECT_EQ(r5.number, 5u);
  ASSERT_EQ(r5.cells.size(), 3u);
  EXPECT_EQ(r5.at(1).text, "plain");
  EXPECT_EQ(r5.at(2).number, 3);

  EXPECT_EQ(got[4].number, 9u);
  // The only stored cell is in XFD, so 16383 empty cells come before it.
  EXPECT_EQ(got[4].cells.size(), 16384u);
  EXPECT_EQ(got[4].at(16383).number, 5);
}

TEST(XlsxReader, SheetsByNameAndPosition) {
  TempDir dir;
  auto path = dir / "sheets.xlsx";
  write_zip(path, workbook_parts({{"data", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                                  {"보관비", "<row r=\"3\"><c r=\"B3\"><v>2</v></c></row>"}}));
  Workbook wb(path);
  EXPECT_THAT(wb.sheet_names(), ::testing::ElementsAre("data", "보관비"));
  Row row;
  // The second sheet is read before the first, so a reader can't depend on sheets being taken in
  // order.
  auto second = wb.sheet("보관비");
  EXPECT_EQ(second.name(), "보관비");
  ASSERT_TRUE(second.next(row));
  EXPECT_EQ(row.number, 3u);
  EXPECT_EQ(row.at(1).number, 2);
  EXPECT_FALSE(second.next(row));
  // Calling next again after the end must go on returning false.
  EXPECT_FALSE(second.next(row));
  auto first = wb.sheet(size_t{0});
  ASSERT_TRUE(first.next(row));
  EXPECT_EQ(row.at(0).number, 1);
}

// Serials 59 and 60 both show 28 February because 60 is the day that never existed, and 61 is 1
// March. Rounding can carry into the next day: .99999 of a day is 86399.136 seconds and stays at
// 23:59:59, while .9999999 is 86399.99, which rounds to 86400, so the next date appears with no
// time. The two epochs lie 1462 days apart, hence 44351 and 45813 give the same date.
TEST(XlsxReader, DateTexts) {
  struct Case {
    double serial;
    bool date1904;
    const char* text;
  } cases[] = {
      {1, false, "1900-01-01"},
      {59, false, "1900-02-28"},
      {60, false, "1900-02-28"},
      {61, false, "1900-03-01"},
      {45813, false, "2025-06-05"},
      {45813.25, false, "2025-06-05 06:00:00"},
      {45813.99999, false, "2025-06-05 23:59:59"},
      {45813.9999999, false, "2025-06-06"},
      {0, true, "1904-01-01"},
      {44351, true, "2025-06-05"},
      {2958465, false, "9999-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(date_text(c.serial, c.date1904), c.text) << c.serial;
  EXPECT_THROW((void)date_text(-1), Error);
  EXPECT_THROW((void)date_text(2958466), Error);
}

TEST(XlsxReader, Date1904Workbook) {
  TempDir dir;
  auto path = dir / "1904.xlsx";
  write_zip(path, workbook_parts({{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>44351</v></c></row>"}},
                                 "", kStyles, "<workbookPr date1904=\"1\"/>"));
  Workbook wb(path);
  EXPECT_TRUE(wb.date1904());
  auto rows = read_all(path);
  // A Cell knows that it is a date but not its epoch, so the workbook's flag has to be passed
  // along. With the default, 44351 would come out as 2021-06-04.
  EXPECT_EQ(cell_text(rows[0].at(0), wb.date1904()), "2025-06-05");
}

// Negative zero loses its sign, and 1e20 is written out in full, being below the 1e21 limit.
TEST(XlsxReader, NumberTexts) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{1234567890.0, "1234567890"},    {12.5, "12.5"}, {-0.0, "0"}, {0.1, "0.1"},
               {1e20, "100000000000000000000"}, {-3, "-3"}};
  for (const auto& c : cases) {
    Cell cell;
    cell.type = CellType::kNumber;
    cell.number = c.value;
    EXPECT_EQ(cell_text(cell), c.text);
  }
}

// Every kind of damage gives an Error whose message says what is wrong, never a crash.
TEST(XlsxReader, DamagedWorkbooksGiveClearErrors) {
  TempDir dir;
  // The undamaged parts hold exactly one shared string, so index 0 is valid and the 7 used below
  // is not.
  auto good = workbook_parts({{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}},
                             "<si><t>x</t></si>");
  struct Case {
    const char* name;
    std::function<void(std::map<std::string, std::string>&)> damage;
    const char* message;
  } cases[] = {
      {"malformed sheet",
       [](auto& p) { p["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row></sheetData>"; },
       "malformed XML"},
      {"string index out of range",
       [](auto& p) {
         p["xl/worksheets/sheet1.xml"] =
             "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" "
             "t=\"s\"><v>7</v></c></row></sheetData></worksheet>";
       },
       "shared string 7 out of range"},
      {"bad number",
       [](auto& p) {
         // A number must be used up to its last character; accepting the leading 12 would hide the
         // damage.
         p["xl/worksheets/sheet1.xml"] =
             "<worksheet><sheetData><row r=\"1\"><c "
             "r=\"B1\"><v>12x</v></c></row></sheetData></worksheet>";
       },
       "cell B1: bad number"},
      {"column beyond XFD",
       [](auto& p) {
         p["xl/worksheets/sheet1.xml"] =
             "<worksheet><sheetData><row r=\"1\"><c "
             "r=\"XFE1\"><v>1</v></c></row></sheetData></worksheet>";
       },
       "bad cell reference"},
      {"missing sheet part", [](auto& p) { p.erase("xl/worksheets/sheet1.xml"); }, "is missing"},
      {"missing workbook part", [](auto& p) { p.erase("xl/workbook.xml"); }, "no workbook part"},
      {"malformed shared strings",
       [](auto& p) { p["xl/sharedStrings.xml"] = "<sst><si><t>x</si></sst>"; },
       "sharedStrings.xml"},
      {"entity declarations",
       [](auto& p) {
         p["xl/sharedStrings.xml"] =
             "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">]><sst><si><t>&a;</t></si></sst>";
       },
       "document type declarations are not allowed"},
  };
  for (const auto& c : cases) {
    // Each case damages its own copy, so one case's change can't cause the next one's error.
    auto parts = good;
    c.damage(parts);
    auto path = dir / "damaged.xlsx";
    write_zip(path, parts);
    try {
      read_all(path);
      // This failure is not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message)) << c.name;
    }
  }
}

TEST(XlsxReader, NotAWorkbookAndTruncatedFiles) {
  TempDir dir;
  plumaro::testing::write_file(dir / "text.xlsx", "just some text, not a zip archive");
  EXPECT_THROW(Workbook(dir / "text.xlsx"), Error);
  EXPECT_THROW(Workbook(dir / "absent.xlsx"), Error);

  // A real workbook cut short at several points: every cut gives an Error.
  std::string rows;
  for (int i = 1; i <= 300; ++i)
    rows += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
            std::to_string(i * 7919) + "</v></c></row>";
  auto whole = dir / "whole.xlsx";
  write_zip(whole, workbook_parts({{"S", rows}}));
  std::string bytes = plumaro::testing::read_file(whole);
  // A zip is found through the record at its very end, which takes at least 22 bytes. Cutting 30
  // bytes removes it whole, and cutting one leaves it incomplete.
  for (size_t cut : {bytes.size() / 5, bytes.size() / 2, bytes.size() - 30, bytes.size() - 1}) {
    auto path = dir / "cut.xlsx";
    plumaro::testing::write_file(path, bytes.substr(0, cut));
    EXPECT_THROW(read_all(path), Error) << "cut at " << cut;
  }
  // A missing sheet is named in the error.
  Workbook wb(whole);
  try {
    (void)wb.sheet("입출고비");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("no sheet named '입출고비'"));
  }
  EXPECT_THROW((void)wb.sheet(size_t{3}), Error);
}

// Large sheets are inflated on a second thread: the rows, an early stop and damage inside the
// compressed data must behave as on the reading thread.
TEST(XlsxReader, LargeSheetsReadTheSameOnTheInflatingThread) {
  TempDir dir;
  std::string rows;
  const int n = 60000;
  for (int i = 1; i <= n; ++i) {
    std::string r = std::to_string(i);
    // Quarters are exact in binary and in the six decimals std::to_string prints, so the sum below
    // can be compared exactly.
    rows += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + r + "</v></c><c r=\"B" + r +
            "\" t=\"inlineStr\"><is><t>행 " + r + " 상품명 옵션명</t></is></c><c r=\"C" + r +
            "\"><v>" + std::to_string(i * 0.25) + "</v></c></row>";
  }
  ASSERT_GT(rows.size(), 4u << 20);  // above the size read on a thread of its own
  auto path = dir / "large.xlsx";
  write_zip(path, workbook_parts({{"S", rows}}));

  Workbook wb(path);
  auto reader = wb.sheet(size_t{0});
  Row row;
  int count = 0;
  double sum = 0;
  while (reader.next(row)) {
    ++count;
    ASSERT_EQ(row.number, static_cast<uint32_t>(count));
    ASSERT_EQ(row.at(1).text, "행 " + std::to_string(count) + " 상품명 옵션명");
    sum += row.at(2).number;
  }
  EXPECT_EQ(count, n);
  // Starting with 0.25 keeps the product in double; n * (n + 1) alone is 3600060000, too large for
  // a 32-bit int.
  EXPECT_EQ(sum, 0.25 * n * (n + 1) / 2);

  {
    // Only 10 of the 60000 rows are taken, so the reader is destroyed with most of the sheet
    // unread.
    auto early = wb.sheet(size_t{0});
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(early.next(row));
  }  // stopping early ends the inflating thread

  std::string bytes = plumaro::testing::read_file(path);
  for (size_t at : {bytes.size() / 3, bytes.size() / 2}) {
    std::string damaged = bytes;
    // XOR with a non-zero value is sure to change the byte. The sheet makes up the bulk of the
    // file, so both positions fall in its compressed data.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
    auto bad = dir / "damaged.xlsx";
    plumaro::testing::write_file(bad, damaged);
    EXPECT_THROW(read_all(bad), Error) << "damage at " << at;
  }
}

TEST(XlsxReader, FromBytesMatchesFile) {
  TempDir dir;
  auto path = dir / "b.xlsx";
  write_zip(
      path,
      workbook_parts(
          {{"S", "<row r=\"2\"><c r=\"C2\" t=\"inlineStr\"><is><t>옵션ID</t></is></c></row>"}}));
  // The string from read_file is gone after this statement, so the rows below can be read only
  // because from_bytes copies the bytes.
  auto wb = Workbook::from_bytes(plumaro::testing::read_file(path));
  auto reader = wb.sheet(size_t{0});
  Row row;
  ASSERT_TRUE(reader.next(row));
  EXPECT_EQ(row.at(2).text, "옵션ID");
}

}  // namespace
}  // namespace plumaro::xlsx
