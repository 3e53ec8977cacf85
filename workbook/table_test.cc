/*
 * Checks Table against small workbooks built by hand: the helpers below write cells and rows as
 * XML, workbook_parts wraps them into sheets, and write_zip stores the result in a temporary
 * directory. The tests cover column naming and lookup, which rows next() produces, and how cells
 * convert or fail. A Table only moves forward, so a second walk over the same sheet uses a new
 * one.
 */
#include "workbook/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/testing.h"
#include "workbook/testing.h"

namespace plumaro::xlsx {
namespace {

using plumaro::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::workbook_parts;
using testing::write_zip;

// The text goes into the XML unescaped, so it must not contain '<' or '&'. xml:space="preserve"
// keeps outer spaces, which the trimming cases depend on.
std::string is(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text +
         "</t></is></c>";
}
std::string num(const std::string& ref, const std::string& v) {
  return "<c r=\"" + ref + "\"><v>" + v + "</v></c>";
}
// Only r places the row, so leaving out a number makes a row that is missing from the XML.
std::string row(int r, const std::string& cells) {
  return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

TEST(XlsxTable, HeaderRowColumnsByTextAndLetterAndGaps) {
  TempDir dir;
  auto path = dir / "price.xlsx";
  // B3 is absent, so column B gets an empty name. B12 holds an empty string, which must not count
  // as a value: if it did, rows 8 to 12 would be produced as well.
  std::string sheet = row(1, is("A1", "상품 목록")) +  // title above the header
                      row(3, is("A3", "등록상품ID") + is("C3", "옵션ID") + is("D3", "판매가")) +
                      row(4, num("A4", "111") + num("C4", "1234567890") + num("D4", "15000")) +
                      row(5, "<c r=\"A5\" s=\"0\"/>") +  // styled but empty
                      row(7, num("A7", "222") + is("C7", "1234567891.0") + is("D7", " 9900 ")) +
                      row(8, "") + row(12, "<c r=\"B12\" t=\"inlineStr\"><is><t></t></is></c>");
  write_zip(path, workbook_parts({{"intro", ""}, {"data", sheet}}));
  Workbook wb(path);

  Table t(wb, "data", {.header_row = 3});
  EXPECT_THAT(t.headers(), ElementsAre("등록상품ID", "", "옵션ID", "판매가"));
  EXPECT_EQ(t.column("옵션ID"), 2u);
  EXPECT_EQ(t.column_containing("판매"), 3u);
  // Lookup is exact: the space before "ID" is not in the header.
  EXPECT_FALSE(t.find_column("옵션 ID"));
  EXPECT_THROW((void)t.column("옵션 ID"), Error);

  const uint32_t opt = column_index("C"), price = t.column("판매가");
  std::vector<std::string> seen;
  // Each entry is row:option:price. C7 is a string, so its text keeps the ".0", while the price "
  // 9900 " is trimmed and read as 9900.
  while (t.next())
    seen.push_back(std::to_string(t.row_number()) + ":" + t.text(opt) + ":" +
                   std::to_string(t.whole_or(price, 0)));
  // Rows 5 and 6 are empty rows inside the data; rows 8 and 12 trail the data and are left out.
  EXPECT_THAT(seen, ElementsAre("4:1234567890:15000", "5::0", "6::0", "7:1234567891.0:9900"));

  // Only rows 4 and 7 hold values, hence two rows.
  Table skipping(wb, "data", {.header_row = 3, .skip_empty_rows = true});
  int n = 0;
  while (skipping.next()) ++n;
  EXPECT_EQ(n, 2);

  // A header row below the end of the sheet leaves no columns and no rows.
  Table beyond(wb, size_t{1}, {.header_row = 40});
  EXPECT_TRUE(beyond.headers().empty());
  EXPECT_FALSE(beyond.next());
}

// Settlement reports put a header of two rows under a title block: group labels above, column
// labels below, single columns labelled only above.
TEST(XlsxTable, TwoRowHeaderTakesLowerLabelElseUpper) {
  TempDir dir;
  auto path = dir / "settle.xlsx";
  // Labels pair up by column. B8 is blank and C8 a placeholder, so both take the upper label; A, F
  // and G have no lower one and do the same. E has only a lower label, and D and H have both, so
  // the lower wins.
  std::string sheet =
      row(1, is("A1", "입출고비 정산")) +
      row(7, is("A7", "거래유형") + is("B7", " 주문ID ") + is("C7", "옵션ID") + is("D7", "비용") +
                 is("F7", "보상률") + is("G7", "보상률") + is("H7", "상위")) +
      row(8, is("B8", "  ") + is("C8", "Unnamed: 2_level_1") + is("D8", "정가") +
                 is("E8", " 할인적용가(원) ") + is("H8", "하위")) +
      row(9, is("A9", "주문 정산") + num("B9", "9001") + num("C9", "1234567890") +
                 num("E9", "1200.5")) +
      row(10, "<c r=\"A10\" s=\"1\"/>") +  // entirely empty: dropped
      row(12, is("A12", "주문 정산취소") + num("B12", "9002") + num("C12", "1234567890") +
                  num("E12", "300"));
  write_zip(path, workbook_parts({{"입출고비", sheet}}));
  Workbook wb(path);
  Table t(wb, "입출고비", {.header_row = 7, .two_row_header = true});
  EXPECT_THAT(t.headers(), ElementsAre("거래유형", "주문ID", "옵션ID", "정가", "할인적용가(원)",
                                       "보상률", "보상률", "하위"));
  EXPECT_EQ(t.column_containing("할인적용가"), 4u);
  EXPECT_EQ(t.column("보상률"), 5u);  // the first of the two
  std::vector<uint32_t> rows;
  while (t.next()) {
    rows.push_back(t.row_number());
    EXPECT_EQ(t.text(t.column("옵션ID")), "1234567890");
  }
  // Row 10 is empty and row 11 is missing; neither is produced.
  EXPECT_THAT(rows, ElementsAre(9u, 12u));
}

TEST(XlsxTable, ReadingCellsAsTextWholeAndDecimal) {
  TempDir dir;
  auto path = dir / "cells.xlsx";
  std::string header = row(1, is("A1", "값"));
  std::vector<std::string> values = {
      num("A2", "42"),
      is("A3", " 42 "),
      is("A4", "1234567890.0"),
      num("A5", "12.5"),
      is("A6", "1E3"),
      is("A7", "12a"),
      "<c r=\"A8\" t=\"b\"><v>1</v></c>",
      "<c r=\"A9\" t=\"e\"><v>#DIV/0!</v></c>",
      "",
      num("A11", "-7"),
      is("A12", "1,234"),
      num("A13", "1e300"),
  };
  std::string sheet = header;
  // values[i] goes to row i + 2, so the cell references above and the order of `want` below must
  // stay in step with it. The "" entry makes row 10, which has no cells.
  for (size_t i = 0; i < values.size(); ++i) sheet += row(static_cast<int>(i) + 2, values[i]);
  write_zip(path, workbook_parts({{"S", sheet}}));
  Workbook wb(path);
  Table t(wb, "S");

  struct Expect {
    std::string text;
    std::optional<int64_t> whole;
    std::optional<double> decimal;
  };
  // nullopt means the read must throw. "1E3" is whole only by way of the decimal parse, and
  // "1,234" fails because separators are not accepted. 1e300 has no fraction but lies outside
  // int64, so only decimal() gives it.
  std::vector<Expect> want = {
      {"42", 42, 42.0},
      {" 42 ", 42, 42.0},
      {"1234567890.0", 1234567890, 1234567890.0},
      {"12.5", std::nullopt, 12.5},
      {"1E3", 1000, 1000.0},
      {"12a", std::nullopt, std::nullopt},
      {"TRUE", std::nullopt, std::nullopt},
      {"#DIV/0!", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},  // empty row in the middle
      {"-7", -7, -7.0},
      {"1,234", std::nullopt, std::nullopt},
      {"1e+300", std::nullopt, 1e300},
  };
  for (const auto& w : want) {
    ASSERT_TRUE(t.next());
    SCOPED_TRACE("row " + std::to_string(t.row_number()));
    EXPECT_EQ(t.text(0), w.text);
    if (w.whole) {
      EXPECT_EQ(t.whole(0), *w.whole);
    } else {
      try {
        (void)t.whole(0);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        // The message must carry the sheet, the row, and the column by letter and header name, so
        // that a user can find the cell.
        EXPECT_THAT(e.what(), HasSubstr("sheet 'S', row " + std::to_string(t.row_number()) +
                                        ", column A (값)"));
        EXPECT_THAT(e.what(), HasSubstr(w.text.empty() ? "the cell is empty" : "cannot read"));
      }
    }
    if (w.decimal) {
      EXPECT_EQ(t.decimal(0), *w.decimal);
    } else {
      EXPECT_THROW((void)t.decimal(0), Error);
    }
  }
  EXPECT_FALSE(t.next());
  // The _or forms give the default only for empty cells.
  Table again(wb, "S");
  // Stops with row 10, the empty one, as the current row for the checks below.
  while (again.next() && again.row_number() != 10) {
  }
  EXPECT_EQ(again.whole_or(0, 0), 0);
  EXPECT_EQ(again.decimal_or(0, 1.5), 1.5);
  // Column 3 lies beyond the header and the cells of the row, and still reads as empty.
  EXPECT_EQ(again.whole_or(3, -1), -1);
}

}  // namespace
}  // namespace plumaro::xlsx
