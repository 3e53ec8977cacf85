// The price and inventory workbook of the seller portal.
#include "collect/price_workbook.h"

#include "collect/download_folder.h"
#include "collect/imports.h"
#include "collect/wing_elements.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

// Gets the price and inventory workbook in two steps that meet in the store's log: the request
// step records the portal's request id under "price_report", and the download step reads it back
// to build the download address. Each step first looks in the folder, where the workbook may lie
// under the portal's own name fragment or already under the account's target name. open_history
// serves both, once to read the newest request id and once to reach the link of a known one. Only
// the download step imports.
const char* kListQuery =
    "/vendor-inventory/list?searchKeywordType=ALL&searchKeywords=&salesMethod=ALL&productStatus="
    "ALL&stockSearchType=ALL&shippingFeeSearchType=ALL&displayCategoryCodes=&listingStartTime="
    "null&listingEndTime=null&saleEndDateSearchType=ALL&bundledShippingSearchType=ALL&upBundling="
    "ALL&displayDeletedProduct=false&shippingMethod=ALL&exposureStatus=ALL&locale=ko_KR&"
    "sortMethod=SORT_BY_ITEM_LEVEL_UNIT_SOLD&countPerPage=50&page=1";
const auto& E = wing::kPriceWorkbook;
const char* kFragment = "price_inventory";

std::string download_address(const Routine& r, const std::string& id) {
  return r.portals().wing +
         "/tenants/seller-web/excel/request/download/file?requestType=VENDOR_INVENTORY_ITEM&"
         "sellerRequestDownloadExcelId=" +
         id;
}

std::string target(const Routine& r) { return r.named("price_file"); }

// Steps 4 to 9 of the request: the product page, its notices, the bulk edit and its history.
void open_history(Routine& r) {
  auto& b = r.b();
  r.step("상품페이지로 이동");
  b.first_tab();
  b.open(r.portals().wing + kListQuery);
  r.step("상품페이지 로딩 대기");
  // Half way through, the page is opened again.
  (void)r.poll_refreshing(
      waits::kCapture, [&] { return b.if_clickable(E.bulk_edit); },
      [&](int round) {
        if (round == 16) b.open(r.portals().wing + kListQuery);
      });
  r.pause(2);
  r.step("모달제거 1");
  if (b.if_visible(E.notice_dismiss)) b.click(E.notice_dismiss);
  r.step("모달제거 2");
  if (b.if_visible(E.message_close)) b.click(E.message_close);
  r.step("엑셀 대량수정 버튼 클릭");
  b.slow_click(E.bulk_edit);
  r.step("다운로드 내역 클릭");
  b.slow_click(E.history_tab);
  r.step("다운로드 내역 로딩 대기");
  // Each pass closes the alert and refreshes the history, which may raise the alert again. The
  // count bounds the passes, so an alert that keeps coming back cannot hold the routine here.
  for (int i = 0; i < waits::kHistoryAlerts.count && b.if_visible(E.alert); ++i) {
    b.click(E.alert);
    r.pause(1);
    b.slow_click(E.history_refresh);
    r.pause(2);
  }
  r.pause(1);
}

}  // namespace

Status request_price_workbook(Routine& r) {
  r.flow("상품 가격 파일");
  return guarded_status(r, [&]() -> Status {
    auto& b = r.b();
    r.step("다운로드 된 renamed 파일 있는지 확인");
    if (find_report_files(target(r), r.folder())) return ok();
    r.step("다운로드 된 base 파일 있는지 확인");
    // A workbook still under the portal's name is enough to skip the request: the download step
    // renames it before it looks for the target name.
    if (find_report_files(kFragment, r.folder())) return ok();
    r.step("오늘 요청한 보고서 리스트 이름");
    auto logged = store::return_requested_report_info("price_report", r.account());
    // A request already logged is tried by its address first. If no workbook lands within the
    // wait, the code falls through and makes a new request, whose id is then logged.
    if (!logged.report_name.empty()) {
      b.open(download_address(r, logged.report_name));
      if (r.wait_download(kFragment, target(r), waits::kSlowDownload)) return ok();
    }
    open_history(r);
    r.step("가장 최근 보고서 ID 확인");
    b.assert_visible(E.newest_id, waits::kHistorySeconds);
    // Must be read before the request button is clicked: the new request is recognised only by the
    // newest id no longer being this one.
    std::string before = b.text_content(E.newest_id);
    r.step("다운로드 요청탭 변경");
    b.slow_click(E.request_tab);
    r.step("요청 탭 로딩 대기");
    if (!r.poll(waits::kElement, [&] { return b.if_clickable(E.request_button); }))
      return r.failed("the request button never showed");
    b.slow_click(E.request_button);
    r.pause(1);
    r.step("리스트 탭 전환대기 및 가장 최근 보고서 ID 확인");
    std::string id;
    // With "41" as the id before the click, a history that still shows "41" keeps the poll
    // waiting, and "42" ends it with id set to "42". A missing id element also means another look.
    bool changed = r.poll(waits::kElement, [&] {
      r.step("리퀘스트 ID 추출");
      if (!b.if_present(E.newest_id)) return false;
      id = b.text_content(E.newest_id);
      return id != before;
    });
    if (!changed) return r.failed("no new request appeared in the download history");
    r.step("리포트 ID 로깅");
    // The id goes in as the report's name, which is where the download step looks for it. Without
    // this entry that step could not build the address, so a failed write fails the request even
    // though the portal has taken it.
    if (auto s = store::logging_requested_report_name("price_report", id, "", r.account()); !s)
      return r.failed(s.error(), false);
    return ok();
  });
}

Status download_price_workbook(Routine& r, Rounds rounds) {
  r.flow("상품파일 다운로드");
  auto got = guarded<std::filesystem::path>(r, [&]() -> Result<std::filesystem::path> {
    auto& b = r.b();
    r.step("요청했던 리포트ID 확인");
    auto logged = store::return_requested_report_info("price_report", r.account());
    r.step("다운로드된 파일이 있는지 확인");
    // The outcome of the rename is not looked at here; the search for the target name just below
    // decides whether a finished workbook exists.
    if (auto base = find_report_files(kFragment, r.folder()))
      (void)rename_xlsx_file(*base, target(r) + ".xlsx");
    r.step("이름까지 변경된 파일이 있는지 확인");
    if (auto done = find_report_files(target(r), r.folder())) return *done;
    // Checked only after the folder, because a workbook that is already there can be imported
    // without a logged id.
    if (logged.report_name.empty()) return r.failed("no workbook was requested today", false);
    r.step("다운된 파일이 없어서 링크로 다운받기 진입");
    b.first_tab();
    b.open(download_address(r, logged.report_name));
    r.pause(1);
    // When the page says there is no file, the wait is skipped and the routine goes straight to
    // the download history instead of using up its rounds.
    if (!b.if_visible(E.no_file))
      if (auto f = r.wait_download(kFragment, target(r), rounds)) return *f;
    r.step("링크로 10초 안에 다운로드 확인 실패");
    open_history(r);
    const std::string link = wing::price_history_link(logged.report_name);
    // A round looks once: a link that shows is clicked and the workbook waited for; otherwise the
    // history is refreshed and given a second.
    std::optional<std::filesystem::path> file;
    std::optional<Failure> broke;  // a click that fails ends the routine, as any failed step
    auto downloaded = [&] {
      r.step("버튼으로 다운로드 진입");
      if (!b.if_clickable(link)) return false;
      r.step("다운로드 버튼 클릭");
      try {
        b.slow_click(link);
      } catch (const std::exception& e) {
        broke = r.failed(e.what());
        // True only stops the polling here; no file has arrived. That is why broke is tested
        // before file once the polling is over.
        return true;
      }
      // A click that brings no workbook within the rounds counts as a failed look, so the history
      // is refreshed and the link tried again.
      file = r.wait_download(kFragment, target(r), rounds);
      return file.has_value();
    };
    (void)r.poll_refreshing(
        waits::kHistoryLink, downloaded,
        [&](int) {
          r.step("새로고침 클릭");
          b.slow_click(E.history_refresh);
          r.pause(1);
        },
        Routine::kOneLook);
    if (broke) return *broke;
    if (file) return *file;
    r.step("다운로드-새로고침-재요청 오류");
    return r.failed("the requested workbook never arrived");
  });
  if (!got) return got.failure();
  r.step("파일 가져오기");
  if (auto imported = imports::price_file(*got, r.account()); !imported) {
    r.step("파일은 있지만, 디비가 업데이트 안됨");
    std::error_code ec;  // a workbook it refuses is downloaded anew by the next run
    // Both steps take a file under the target name as already downloaded, so a refused workbook
    // left in the folder would be handed to the importer again. With the error code, a removal
    // that fails does not throw, and the importer's error is still the one reported.
    std::filesystem::remove(*got, ec);
    return r.failed(imported.error());
  }
  return ok();
}

}  // namespace plumaro::collect
