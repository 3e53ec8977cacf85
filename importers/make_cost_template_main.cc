// Writes the cost workbook template shipped as static/excelfile/edit_cost_file.xlsx: sheet
// "Sheet1" with a header block in rows 1 to 5 and data rows from row 6, whose shading follows the
// band number (1 or 2) that the export writes into column A.
//
//   plumaro_make_cost_template OUTPUT.xlsx
#include <xlsxwriter.h>

#include <cstdio>

// Exits with 2 for a wrong argument count and 1 when the workbook can't be created or written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.xlsx\n", argv[0]);
    return 2;
  }
  lxw_workbook* wb = workbook_new(argv[1]);
  if (!wb) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");

  lxw_format* title = workbook_add_format(wb);
  format_set_bold(title);
  format_set_font_size(title, 14);
  lxw_format* note = workbook_add_format(wb);
  format_set_font_color(note, 0x595959);
  lxw_format* head = workbook_add_format(wb);
  format_set_bold(head);
  format_set_bg_color(head, 0xD9E1F2);
  format_set_border(head, LXW_BORDER_THIN);
  format_set_text_wrap(head);
  format_set_align(head, LXW_ALIGN_CENTER);
  format_set_align(head, LXW_ALIGN_VERTICAL_CENTER);
  // The yellow that the note in row 2 speaks of; only the headings of columns J and K get it.
  lxw_format* input = workbook_add_format(wb);
  format_set_bg_color(input, 0xFFF2CC);
  format_set_bold(input);
  lxw_format* band = workbook_add_format(wb);
  format_set_bg_color(band, 0xF2F2F2);

  // The library counts rows and columns from 0, so row 0 here is row 1 of the sheet.
  worksheet_write_string(ws, 0, 0, "Plumaro 상품 기본비용 입력", title);
  worksheet_write_string(
      ws, 1, 0, "노란색 열(제품원가, 실배송비)만 입력해 주세요. 다른 열과 행 순서는 바꾸지 마세요.",
      note);
  worksheet_write_string(
      ws, 2, 0, "제트 상품은 실배송비를 입력하지 않습니다(입력해도 반영되지 않습니다).", note);
  worksheet_write_string(ws, 3, 0, "비워 둔 원가는 기본값(판매가의 일정 비율)으로 계산됩니다.",
                         note);

  const char* headers[] = {"구분",
                           "계정",
                           "등록상품ID",
                           "옵션ID",
                           "판매자상품코드",
                           "등록상품명",
                           "옵션명",
                           "판매구분",
                           "판매가격",
                           "제품원가",
                           "판매자 배송상품의 실배송비(택배비 + 택배 포장비, 제트상품 미입력 O)"};
  // The bound 11 must match the entries of headers and of widths below. Indexes 9 and 10 are
  // columns J and K, the two a user fills in.
  for (lxw_col_t c = 0; c < 11; ++c)
    worksheet_write_string(ws, 4, c, headers[c], c == 9 || c == 10 ? input : head);
  worksheet_set_row(ws, 4, 45, nullptr);

  const double widths[] = {6, 14, 14, 14, 16, 40, 30, 10, 12, 12, 22};
  for (lxw_col_t c = 0; c < 11; ++c) worksheet_set_column(ws, c, c, widths[c], nullptr);
  // Keeps the five header rows in view while the data rows scroll.
  worksheet_freeze_panes(ws, 5, 0);

  // Products alternate between band 2 and band 1; band 2 rows are shaded.
  lxw_conditional_format cf = {};
  cf.type = LXW_CONDITIONAL_TYPE_FORMULA;
  // Relative to the range's first cell: $A keeps the column and the row moves along, so row 7
  // tests $A7, and a 2 there shades that row from A to K.
  cf.value_string = const_cast<char*>("=$A6=2");
  cf.format = band;
  worksheet_conditional_format_range(ws, 5, 0, 100000, 10, &cf);

  // Closing writes the file and frees the workbook with its formats, so an output path that can't
  // be written shows up here.
  if (workbook_close(wb) != LXW_NO_ERROR) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
