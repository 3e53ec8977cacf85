// The order workbook of the seller portal.
#include "collect/order_workbook.h"

#include "collect/download_folder.h"
#include "collect/wing_elements.h"
#include "common/clock.h"

namespace plumaro::collect {
namespace {

// Gets the seller-shipped orders as a workbook in two halves. request_order_workbook drives the
// delivery management page through dates, statuses and search, and returns once the download is
// confirmed, without waiting for the file; await_order_workbook picks it up afterwards. The two
// share only the account's order_file name, by which a repeated request also finds that the
// workbook is already in the folder. After Listing::empty no download was started, so there is
// nothing to await.
const char* kPage = "/tenants/sfl-portal/delivery/management";
const auto& E = wing::kOrderWorkbook;

}  // namespace

Result<Listing> request_order_workbook(Routine& r) {
  r.flow("판매자배송 주문 내역");
  return guarded<Listing>(r, [&]() -> Result<Listing> {
    auto& b = r.b();
    r.step("주문 파일 있는지 확인");
    if (find_report_files(r.named("order_file"), r.folder())) return Listing::workbook;
    r.step("주푼페이지 이동");
    if (r.current_url() != r.portals().wing + kPage) {
      b.new_tab();
      b.open(r.portals().wing + kPage);
    }
    r.step("페이지 로딩 대기 및 날짜선택 버튼 클릭");
    r.poll(waits::kElement, [&] { return b.if_clickable(E.from_field); });
    b.click(E.from_field);
    r.step("달력 로딩 대기 및 날짜 클릭");
    const std::string start = clock::add_days(clock::today(), -14);
    const std::string day = wing::order_calendar_day(start);
    // Each try moves the calendar at most one month forward and then clicks the day if it can be
    // clicked; otherwise the next try goes on from the month now shown.
    bool picked = r.poll(waits::kElement, [&] {
      if (!b.if_visible(E.calendar_header)) return false;
      if (!b.if_visible(day)) {
        b.click(E.month_next);
        r.pause(0.5);
      }
      if (!b.if_clickable(day)) return false;
      b.click(day);
      r.pause(1);
      return true;
    });
    if (!picked) return r.failed("the calendar never showed " + start);
    r.step("전체선택버튼 클릭");
    b.click(E.all_statuses);
    r.step("검색버튼 클릭");
    b.click(E.search);
    r.step("검색결과 로딩 대기");
    r.poll(waits::kSlowList, [&] { return !b.if_present(E.loading); });
    r.pause(1);
    r.step("주문 없을 때");
    // The result is drawn a moment after the loading mark goes: look until one of the two shows.
    r.poll(waits::kSettle, [&] { return b.if_visible(E.table) || b.if_visible(E.no_result); });
    // Empty is answered only when the no-result mark shows and the table does not. A page that
    // drew neither goes on to the checks below, so it is not mistaken for a list without orders.
    if (!b.if_visible(E.table) && b.if_visible(E.no_result)) return Listing::empty;
    r.step("포커스이동");
    b.assert_visible(E.search_table, waits::kDrawnSeconds);
    r.step("로딩대기 2차");
    b.assert_visible(E.table_loaded, waits::kDrawnSeconds);
    r.step("엑셀다운로드 버튼 클릭");
    b.click(E.excel_download);
    r.pause(0.8);
    r.step("사유 작성");
    b.assert_visible(E.reason, waits::kDrawnSeconds);
    b.type(E.reason, "매출통계 작성");
    r.pause(0.4);
    r.step("다운로드 확인버튼 클릭");
    b.click(E.confirm);
    return Listing::workbook;
  });
}

Result<std::filesystem::path> await_order_workbook(Routine& r, Rounds rounds) {
  r.step("주문 파일 다운로드 대기");
  if (auto f = r.wait_download("DeliveryList", r.named("order_file"), rounds)) return *f;
  return r.failed("the order workbook never arrived");
}

}  // namespace plumaro::collect
