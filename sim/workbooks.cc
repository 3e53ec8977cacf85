// Workbooks of the simulated portals.
#include "sim/workbooks.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <xlsxwriter.h>

#include "common/numfmt.h"
#include "workbook/writer.h"

namespace plumaro::sim::workbooks {
namespace {

using xlsx::Value;
using Row = std::vector<Value>;

// Writes a sheet through a temporary file and returns the file's bytes.
class Book {
 public:
  // The process id keeps concurrent processes apart and the atomic counter keeps books of one
  // process apart, so no two live books share a path; the first book of process 812 gets
  // plumaro-sim-812-1.xlsx. The header passed here takes row 1, so the first add() fills row 2.
  Book(const std::string& sheet, const std::vector<std::string>& header) {
    static std::atomic<int> n{0};
    path_ = std::filesystem::temp_directory_path() /
            ("plumaro-sim-" + std::to_string(getpid()) + "-" + std::to_string(++n) + ".xlsx");
    writer_ = std::make_unique<xlsx::TableWriter>(path_, sheet, header);
  }
  void add(const Row& r) { writer_->add_row(r); }
  // The last call on a book: rows added afterwards cannot be in the returned bytes, and the
  // temporary file is gone once it returns.
  std::string bytes() {
    // Closing comes before reading, since the file is read back from disk and must be finished by
    // then.
    writer_->close();
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::error_code ec;
    // The error_code overload keeps a failed delete from throwing, so the bytes already read are
    // still returned.
    std::filesystem::remove(path_, ec);
    return ss.str();
  }

 private:
  std::filesystem::path path_;
  std::unique_ptr<xlsx::TableWriter> writer_;
};

// These helpers fix which alternative of Value a cell holds: a literal becomes a std::string
// first, and an int or a bool-like count is widened to int64_t. none() gives the cell no value,
// which is different from an empty string.
Value t(const std::string& s) { return s; }
Value n(int64_t v) { return v; }
Value none() { return std::monostate{}; }

// Drops every dash, so 2024-03-05 becomes 20240305; the argument itself is left as it was.
std::string compact(const std::string& day) {
  std::string d = day;
  d.erase(std::remove(d.begin(), d.end(), '-'), d.end());
  return d;
}

// Linear search that returns the first match. The pointer refers into the account, so it holds
// only while the account's products stay unchanged; callers must handle nullptr for an unknown
// code.
const market::Product* product_of(const market::Account& a, const std::string& prdcode) {
  for (const auto& p : a.products)
    if (p.prdcode == prdcode) return &p;
  return nullptr;
}

// A sheet of a settlement workbook with its two-row header in rows 7 and 8.
void settlement_header(Book& b, const Row& upper, const Row& lower) {
  // The title given to the Book constructor is row 1, so five empty rows fill 2 to 6 and push the
  // two heading rows to 7 and 8. Call this before adding any data row.
  for (int r = 2; r <= 6; ++r) b.add({});
  b.add(upper);
  b.add(lower);
}

// One sheet for two_sheets(). The entries of upper, lower and each row are matched by position,
// index 0 being column A.
struct Sheet {
  std::string name;
  std::vector<std::string> upper, lower;
  std::vector<Row> rows;
};

// Settlement workbooks of several sheets, each with the two-row header in rows 7 and 8; written
// with libxlsxwriter directly since the table writer makes one sheet.
std::string two_sheets(const std::vector<Sheet>& sheets) {
  // This counter is separate from the one in Book; the different file name prefix keeps the two
  // from clashing when both reach the same number.
  static std::atomic<int> count{0};
  auto path =
      std::filesystem::temp_directory_path() /
      ("plumaro-sim-multi-" + std::to_string(getpid()) + "-" + std::to_string(++count) + ".xlsx");
  lxw_workbook* wb = workbook_new(path.c_str());
  for (const auto& sh : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, sh.name.c_str());
    // libxlsxwriter counts rows and columns from 0, so this is A1, indexes 6 and 7 below are rows
    // 7 and 8, and data starts at index 8, row 9.
    worksheet_write_string(ws, 0, 0, "정산 리포트", nullptr);
    // The loop runs over upper, so it also sets the width of lower: a lower heading past the end
    // of upper is not written. A column with only a lower heading therefore needs an empty string
    // in upper.
    for (size_t c = 0; c < sh.upper.size(); ++c) {
      if (!sh.upper[c].empty())
        worksheet_write_string(ws, 6, static_cast<lxw_col_t>(c), sh.upper[c].c_str(), nullptr);
      if (c < sh.lower.size() && !sh.lower[c].empty())
        worksheet_write_string(ws, 7, static_cast<lxw_col_t>(c), sh.lower[c].c_str(), nullptr);
    }
    lxw_row_t r = 8;
    for (const auto& row : sh.rows) {
      for (size_t c = 0; c < row.size(); ++c) {
        auto col = static_cast<lxw_col_t>(c);
        // A cell holding none of these three types is skipped and stays unwritten, but still takes
        // up its column.
        if (auto* s = std::get_if<std::string>(&row[c]))
          worksheet_write_string(ws, r, col, s->c_str(), nullptr);
        else if (auto* i = std::get_if<int64_t>(&row[c]))
          worksheet_write_number(ws, r, col, static_cast<double>(*i), nullptr);
        else if (auto* d = std::get_if<double>(&row[c]))
          worksheet_write_number(ws, r, col, *d, nullptr);
      }
      ++r;
    }
  }
  // The library assembles the file and frees the workbook here, so it must precede the read below,
  // and wb must not be used after it.
  workbook_close(wb);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return ss.str();
}

}  // namespace

std::string price_inventory(const market::Account& a) {
  Book b("data", {"상품 가격/재고 일괄 수정"});
  // This note is row 2 and the column headings are row 3, so options start in row 4.
  b.add({t("* 노란색 칸만 수정할 수 있습니다.")});
  b.add({t("등록상품ID"), t("노출상품ID"), t("옵션ID"), t("쿠팡상품번호"), t("바코드"),
         t("업체상품코드"), t("노출상품명"), t("등록상품명"), t("옵션명"), t("판매가격"),
         t("할인율기준가"), t("판매상태"), t("재고수량")});
  for (const auto& p : a.products)
    for (size_t i : p.options) {
      // p.options holds positions in a.options, not option codes, so the order of a.options must
      // stay in step with them.
      const auto& o = a.options[i];
      b.add({t(o.prdcode), t(o.dispcode), t(o.optcode), none(),
             o.barcode.empty() ? none() : t(o.barcode), t(o.sellerprdcode),
             t(p.name + ", " + o.name), t(p.name), t(o.name), n(o.price), n(o.price),
             t(o.stock > 0 ? "판매중" : "품절"), n(o.stock)});
    }
  return b.bytes();
}

std::string delivery_list(const market::Account& a, const std::string& from) {
  Book b("Delivery", {"번호", "묶음배송번호", "주문번호", "주문일", "등록상품명", "옵션ID",
                      "결제액", "배송비구분", "배송비", "구매수(수량)"});
  int64_t no = 0;
  for (const auto& l : a.orders) {
    // The first ten characters are the day, and year-month-day text sorts in date order, so plain
    // string comparison works. An order placed on the day from is kept.
    if (l.ordered_at.substr(0, 10) < from) continue;
    const auto* o = a.option(l.optcode);
    const auto* p = o ? product_of(a, o->prdcode) : nullptr;
    // The number rises only for lines that pass the filter, so the list runs 1, 2, 3 without gaps.
    // An unknown option or product leaves the name empty but keeps the line.
    b.add({n(++no), t(l.ordernum), t(l.ordernum), t(l.ordered_at), t(p ? p->name : ""),
           t(l.optcode), n(l.paid), t(l.ship ? "선결제" : "무료"), n(l.ship), n(l.qty)});
  }
  return b.bytes();
}

std::string return_list(const market::Account& a, const std::string& from) {
  Book b("Return", {"접수번호", "반품상태", "주문번호", "옵션 ID", "수량", "배송비 부담",
                    "환불예정금액", "반품접수", "반품완료"});
  for (const auto& r : a.returns) {
    std::string done = r.completed.substr(0, 10);
    // The completion day may be written with dots; 2024.03.05 becomes 2024-03-05 so that it
    // compares correctly with from. The sheet still gets the original text.
    std::replace(done.begin(), done.end(), '.', '-');
    // A return requested before from stays in the list if it was completed on or after that day;
    // one requested earlier and still open is dropped.
    if (r.requested < from && (done.empty() || done < from)) continue;
    b.add({t(r.receipt), t(r.status), t(r.ordernum), t(r.optcode), n(r.qty),
           t(r.seller_pays ? "판매자" : "고객"), n(r.refund), t(r.requested),
           r.completed.empty() ? none() : t(r.completed)});
  }
  return b.bytes();
}

std::string sales_by_item(const market::Account& a, const std::string& from,
                          const std::string& to) {
  std::map<std::string, std::pair<int64_t, int64_t>> by_opt;  // amount, quantity
  for (const auto& l : a.orders) {
    std::string d = l.ordered_at.substr(0, 10);
    // Both ends of the period are included. Orders and jet sales are added into the same totals
    // per option.
    if (d < from || d > to) continue;
    by_opt[l.optcode].first += l.paid;
    by_opt[l.optcode].second += l.qty;
  }
  for (const auto& s : a.jet_sales) {
    if (s.date < from || s.date > to) continue;
    by_opt[s.optcode].first += s.amount;
    by_opt[s.optcode].second += s.qty;
  }
  Book b("상품별",
         {"옵션ID", "노출상품명", "등록상품명", "등록상품ID", "카테고리", "배송유형", "매출(원)",
          "주문건수", "판매량", "방문자", "조회", "장바구니", "구매전환율", "아이템위너", "총 매출",
          "총 판매수", "총 취소금액", "총 취소수", "총 즉시취소수"});
  // Going through the account's options rather than the totals gives an option without sales its
  // own row of zeros, while sales under a code the account lacks do not appear.
  for (const auto& o : a.options) {
    auto it = by_opt.find(o.optcode);
    int64_t amount = it == by_opt.end() ? 0 : it->second.first;
    int64_t qty = it == by_opt.end() ? 0 : it->second.second;
    const auto* p = product_of(a, o.prdcode);
    // The traffic figures are derived from the quantity: 2 sold gives 40 visitors, 70 views and 6
    // in the cart. Twenty visitors per sale is what agrees with the fixed 5.0% conversion rate, so
    // change the two together.
    b.add({t(o.optcode), t(p ? p->name + ", " + o.name : o.name), t(p ? p->name : ""), t(o.prdcode),
           t(p ? p->category : ""), t(o.jet ? "로켓그로스" : "판매자배송"), n(amount), n(qty),
           n(qty), n(qty * 20), n(qty * 35), n(qty * 3), t("5.0%"), t("Y"), n(amount), n(qty), n(0),
           n(0), n(0)});
  }
  return b.bytes();
}

std::string applied_coupons(const market::Account& a, const std::vector<std::string>& ids,
                            const std::string& today) {
  // The ids may mix product and option codes; a product code selects the coupons of all its
  // options.
  std::set<std::string> wanted(ids.begin(), ids.end());
  Book b("쿠폰", {"등록상품ID", "옵션ID", "노출상품명", "판매가", "쿠폰 상태", "할인쿠폰명",
                  "판매자부담액", "유효기간"});
  for (const auto& c : a.coupons) {
    const auto* o = a.option(c.optcode);
    if (!o || (!wanted.count(o->prdcode) && !wanted.count(o->optcode))) continue;
    // A coupon that starts today is already listed; one that starts later is not.
    if (c.start > today) continue;
    b.add({t(o->prdcode), t(o->optcode), t(o->name), n(o->price), t("APPLIED"), t(c.name),
           t(numfmt::F(c.amount) + "원"), t(c.start + " 00:00:00 ~ 2099-12-31 23:59:59")});
  }
  return b.bytes();
}

std::string ad_report(const market::Account& a, const std::string& start, const std::string& end) {
  Book b("Sheet1", {"날짜",
                    "과금방식",
                    "판매방식",
                    "광고유형",
                    "캠페인 ID",
                    "캠페인명",
                    "광고그룹",
                    "광고집행 상품명",
                    "광고집행 옵션ID",
                    "광고전환매출발생 상품명",
                    "광고전환매출발생 옵션ID",
                    "광고 노출 지면",
                    "키워드",
                    "노출수",
                    "클릭수",
                    "광고비",
                    "클릭률",
                    "총 주문수(1일)",
                    "총 판매수량(1일)",
                    "총 전환매출액(1일)",
                    "총 주문수(14일)",
                    "총 판매수량(14일)",
                    "총 전환매출액(14일)"});
  for (const auto& r : a.ads) {
    if (r.date < start || r.date > end) continue;
    // campaign and group are used as positions, the group's within its own campaign, so reordering
    // either list changes which names a row gets.
    const auto& camp = a.campaigns[r.campaign];
    const auto& grp = camp.groups[r.group];
    const auto* exe = a.option(r.exeopt);
    const auto* sold = a.option(r.soldopt);
    // A percentage, not a fraction: 3 clicks on 200 impressions give 1.5. Zero impressions give 0
    // instead of a division by zero.
    double ctr = r.impressions
                     ? 100.0 * static_cast<double>(r.clicks) / static_cast<double>(r.impressions)
                     : 0.0;
    // The date loses its dashes only in the cell; the filter above needs the dashed form. Below,
    // q1 and q14 each fill both the order count and the quantity sold of their window.
    b.add({t(compact(r.date)),
           t("CPC"),
           t(camp.vendor_type),
           t("상품광고"),
           t(camp.code),
           t(camp.name),
           t(grp.name),
           t(exe ? exe->name : ""),
           t(r.exeopt),
           t(sold ? sold->name : ""),
           t(r.soldopt),
           t(r.placement),
           t(r.keyword),
           n(r.impressions),
           n(r.clicks),
           n(r.cost),
           ctr,
           n(r.q1),
           n(r.q1),
           n(r.r1),
           n(r.q14),
           n(r.q14),
           n(r.r14)});
  }
  return b.bytes();
}

std::string jet_settlement(const market::Account& a, const std::string& kind,
                           const std::string& start, const std::string& end,
                           const std::string& today, bool billed_after_period) {
  // Both ends of the period count, but today never does: with a period up to 2024-03-31 and today
  // 2024-03-31, sales up to the 30th are settled.
  auto settled = [&](const std::string& d) { return d >= start && d <= end && d < today; };
  if (kind == "sellfee") {
    // Builds a sparse row of 28 cells, A to AB, from column index to value. Keys must stay within
    // 0 to 27, as the index is not checked.
    auto letters = [](std::map<int, Value> cells) {
      Row r(28);
      for (auto& [c, v] : cells) r[c] = v;
      return r;
    };
    // Columns by letter: E 4, F 5, G 6, K 10, L 11, P 15, Q 16, R 17, W 22, Y 24, AA 26, AB 27.
    std::vector<std::string> header(28);
    header[0] = "판매수수료 리포트";
    Book b("정산", header);
    // The title is alone in row 1, so the headings land in row 2 and sales start in row 3, unlike
    // the settlement sheets with headings in rows 7 and 8.
    b.add(letters({{4, t("매출인식일")},
                   {5, t("주문ID")},
                   {6, t("거래유형")},
                   {10, t("등록상품ID")},
                   {11, t("옵션ID")},
                   {15, t("정상가")},
                   {16, t("수량")},
                   {17, t("판매액(A)")},
                   {22, t("판매자할인쿠폰(B)")},
                   {24, t("판매수수료율(%)")},
                   {26, t("판매수수료")},
                   {27, t("판매수수료 VAT")}}));
    // Selling fees depend on settled() alone; billed_after_period has no effect on this report.
    for (const auto& s : a.jet_sales) {
      if (!settled(s.date)) continue;
      b.add(letters({{4, t(s.date)},
                     {5, t(s.ordernum)},
                     {6, t("주문 정산")},
                     {10, t(s.prdcode)},
                     {11, t(s.optcode)},
                     {15, t(numfmt::F(s.unit_price))},
                     {16, n(s.qty)},
                     {17, n(s.amount)},
                     {22, n(s.discount)},
                     {24, s.rate},
                     {26, n(s.fee)},
                     {27, n(s.vat)}}));
    }
    return b.bytes();
  }
  // The costs of a period, when billed per period, come once it has ended.
  const bool period_billed = !billed_after_period || end < today;
  // With billed_after_period set, a period ending 2024-03-31 has no costs until today is
  // 2024-04-01. Until then the cost reports are still valid workbooks, with headings but no data
  // rows.
  auto billed = [&](const std::string& d) { return period_billed && settled(d); };
  if (kind == "jetcost") {
    std::vector<Sheet> sheets(2);
    sheets[0].name = "입출고비";
    sheets[1].name = "배송비";
    // The empty fifth entry keeps the column of the discounted or final cost within the width that
    // two_sheets() takes from upper.
    sheets[0].upper = sheets[1].upper = {"거래유형", "주문ID", "옵션ID", "비용", ""};
    sheets[0].lower = {"", "", "", "정상가", "할인적용가(원)"};
    sheets[1].lower = {"", "", "", "기본비용", "최종비용"};
    for (const auto& s : a.jet_sales) {
      if (!billed(s.date)) continue;
      sheets[0].rows.push_back(
          {t("입고/출고"), t(s.ordernum), t(s.optcode), n(s.inout), n(s.inout)});
      sheets[1].rows.push_back({t("배송"), t(s.ordernum), t(s.optcode), n(s.ship), n(s.ship)});
    }
    return two_sheets(sheets);
  }
  if (kind == "returnfee") {
    std::vector<Sheet> sheets(2);
    sheets[0].name = "반품회수비";
    sheets[1].name = "반품재입고비";
    sheets[0].upper = sheets[1].upper = {"매출인식일", "등록상품 ID", "옵션ID", "비용"};
    sheets[0].lower = sheets[1].lower = {"", "", "", "최종비용(VAT 별도)"};
    for (const auto& f : a.jet_fees) {
      // A fee with neither pickup nor restock is left out; if just one is set, both sheets get a
      // row and the other shows 0, so their rows stay aligned.
      if (!billed(f.date) || (!f.pickup && !f.restock)) continue;
      sheets[0].rows.push_back({t(f.date), t(f.prdcode), t(f.optcode), n(f.pickup)});
      sheets[1].rows.push_back({t(f.date), t(f.prdcode), t(f.optcode), n(f.restock)});
    }
    return two_sheets(sheets);
  }
  if (kind == "storagefee") {
    Book b("보관비", {"보관비 리포트"});
    settlement_header(b, {t("발생일"), t("등록상품 ID"), t("옵션ID"), t("금액")},
                      {none(), none(), none(), t("할인적용가")});
    for (const auto& f : a.jet_fees)
      if (billed(f.date)) b.add({t(f.date), t(f.prdcode), t(f.optcode), n(f.storage)});
    return b.bytes();
  }
  if (kind == "compensation") {
    Book b("보상", {"재고 손실 보상 리포트"});
    // This report has its headings in rows 2 and 3 and no data rows, whatever the period.
    b.add({t("발생일"), t("파손/분실"), t("옵션ID"), t("수량"), t("보상 금액"), t("보상률"),
           t("보상률")});
    b.add({none(), none(), none(), t("판매수량(B)"), none(), none(), t("기준")});
    return b.bytes();
  }
  // An unknown kind gives an empty string, not an empty workbook.
  return {};
}

}  // namespace plumaro::sim::workbooks
