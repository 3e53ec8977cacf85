// The order workbook of the seller portal.
#include "collect/order_workbook.h"

#include "collect/download_folder.h"
#include "collect/xpath.h"
#include "common/clock.h"

namespace plumaro::collect {
namespace {

const char* kPage = "/tenants/sfl-portal/delivery/management";
const char* kConfirm =
    "//*[@data-wuic-props='name:modal-view scrollable' and @class='wing-web-component "
    "modal-title']//descendant::button[@id='submitConfirm']";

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
    const char* from_field = "(//span[@data-wuic-partial='datepk']/label)[1]";
    r.poll(waits::kElement, [&] { return b.if_clickable(from_field); });
    b.click(from_field);
    r.step("달력 로딩 대기 및 날짜 클릭");
    const std::string start = clock::add_days(clock::today(), -14);
    const std::string day = xpath::order_calendar_day(start);
    bool picked = r.poll(waits::kElement, [&] {
      if (!b.if_visible("//div[@data-wuic-partial='calendar-header']/span")) return false;
      if (!b.if_visible(day)) {
        b.click("//span[@data-wuic-action='month-next']");
        r.pause(0.5);
      }
      if (!b.if_clickable(day)) return false;
      b.click(day);
      r.pause(1);
      return true;
    });
    if (!picked) return r.failed("the calendar never showed " + start);
    r.step("전체선택버튼 클릭");
    b.click("//label[@for='radio-status-전체']");
    r.step("검색버튼 클릭");
    b.click(
        "//div[@class='search-box-buttons']//descendant::span[text() = '검색' or text() = "
        "'Search']");
    r.step("검색결과 로딩 대기");
    const char* loading =
        "//section[@id='wing-top-body']/div/div/div[@data-wuic-props='name:loading' and "
        "not(contains(@style, 'display: none'))]";
    r.poll(waits::kSlowList, [&] { return !b.if_present(loading); });
    r.pause(1);
    r.step("주문 없을 때");
    // The result is drawn a moment after the loading mark goes: look until one of the two shows.
    const char* table = "//tbody[@id='tableContext']";
    const char* none = "//div[@class='no-result-data']//span[text()='검색 결과가 없습니다.']";
    r.poll(waits::kSettle, [&] { return b.if_visible(table) || b.if_visible(none); });
    if (!b.if_visible(table) && b.if_visible(none)) return Listing::empty;
    r.step("포커스이동");
    b.assert_visible("//table[@class='search-table']", 5);
    r.step("로딩대기 2차");
    b.assert_visible("//tbody[@id = 'tableContext']", 5);
    r.step("엑셀다운로드 버튼 클릭");
    b.click(
        "//div[@class='table-buttons']//descendant::span[text() = '엑셀 다운' or text() = 'Excel "
        "download']");
    r.pause(0.8);
    r.step("사유 작성");
    const char* reason =
        "//textarea[@placeholder = '상세사유를 기재해주세요' or @placeholder='Enter reason in "
        "detail']";
    b.assert_visible(reason, 5);
    b.type(reason, "매출통계 작성");
    r.pause(0.4);
    r.step("다운로드 확인버튼 클릭");
    b.click(kConfirm);
    return Listing::workbook;
  });
}

Result<std::filesystem::path> await_order_workbook(Routine& r, Rounds rounds) {
  r.step("주문 파일 다운로드 대기");
  if (auto f = r.wait_download("DeliveryList", r.named("order_file"), rounds)) return *f;
  return r.failed("the order workbook never arrived");
}

}  // namespace plumaro::collect
