// The sales workbook by product and the coupon workbook of the seller portal.
#include "collect/coupons.h"

#include <chrono>

#include "collect/download_folder.h"
#include "collect/imports.h"
#include "collect/wing_elements.h"
#include "common/clock.h"

namespace plumaro::collect {
namespace {

const char* kCouponPage = "/tenants/seller-promotion-platform/v2/seller-funding-coupon/application";
const char* kFragment = "applied-product-list";
const char* kSalesWorkbook = "SELLER_INSIGHTS_VENDOR_ITEM_METRICS_(0).xlsx";

std::string target(const Routine& r) { return r.named("promotion_file"); }

int64_t epoch_ms(const std::string& moment) {
  auto t = clock::parse_local(moment);
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Clicks the element once it is clickable, looking up to ten times half a second apart.
void click_when_ready(Routine& r, const std::string& xpath) {
  r.poll(waits::kElement, [&] { return r.b().if_clickable(xpath); });
  r.b().slow_click(xpath);
}

// Types the product ID list into the search field. A seller with many products sold has a list
// of thousands of characters, which typed key by key takes seconds; the field gets the whole text
// at once, replacing what it held, with the input and change events that typing fires, so the
// page sees it as typed. The caller has waited for the field to show.
void type_list(Routine& r, const std::string& xpath, const std::string& text) {
  auto& b = r.b();
  auto field = b.driver().find(xpath);
  if (!field) throw StepError("element not found: " + xpath);
  b.driver().execute(
      "const f = arguments[0];"
      "const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(f), 'value').set;"
      "set.call(f, arguments[1]);"
      "f.dispatchEvent(new Event('input', {bubbles: true}));"
      "f.dispatchEvent(new Event('change', {bubbles: true}));",
      nlohmann::json::array({field->ref(), text}));
}

}  // namespace

Result<Listing> prepare_coupon_list(Routine& r) {
  r.flow("프로모션 파일");
  return guarded<Listing>(r, [&]() -> Result<Listing> {
    auto& b = r.b();
    r.step("이미 다운로드 된 프로모션 renamed 파일 있는지 확인");
    if (find_report_files(target(r), r.folder())) return Listing::workbook;
    r.step("이미 다운로드 된 프로모션 base 파일 있는지 확인");
    if (auto base = find_report_files(kFragment, r.folder()))
      if (rename_xlsx_file(*base, target(r) + ".xlsx")) return Listing::workbook;
    r.step("새 탭 열기");
    b.new_tab();
    r.step("판매상품 리스트를 위한 밀리초 계산");
    const std::string today = clock::today();
    const int64_t start = epoch_ms(clock::add_days(today, -14) + " 00:00:00");
    const int64_t end = epoch_ms(today + " 23:59:59") + 999;
    r.step("판매분석 페이지 이동");
    b.open(r.portals().wing + "/tenants/rfm-ss/business-insight/sales-analysis?startDate=" +
           std::to_string(start) + "&endDate=" + std::to_string(end));
    r.step("엑셀다운로드 클릭");
    click_when_ready(r, wing::kSalesAnalysis.excel_menu);
    r.step("상품별 다운로드 버튼 클릭");
    click_when_ready(r, wing::kSalesAnalysis.by_product);
    r.step("엑셀다운로드 대기");
    const auto sales = r.folder() / kSalesWorkbook;
    if (!r.poll(waits::kFile, [&] { return std::filesystem::exists(sales); }))
      return r.failed("the sales workbook by product never arrived");
    r.pause(1);
    r.step("2주간 판매상품코드 리스트 가져오기");
    auto ids = imports::sold_products(sales, r.account());
    std::error_code ec;  // used once: a later run downloads it anew
    std::filesystem::remove(sales, ec);
    if (!ids) return r.failed(ids.error());
    if (!ids->has_value()) return Listing::empty;
    r.step("프로모션 페이지로 이동");
    b.open(r.portals().wing + kCouponPage);
    r.step("검색영역에 판매상품코드 붙이기");
    const char* field = wing::kCoupons.product_ids;
    if (!r.poll(waits::kElement, [&] { return b.if_visible(field); }))
      return r.failed("the product ID field never showed");
    r.pause(1);
    type_list(r, field, **ids);
    r.step("검색버튼 클릭하기");
    b.slow_click(wing::kCoupons.search);
    r.pause(1);
    return Listing::workbook;
  });
}

Result<std::filesystem::path> download_coupon_workbook(Routine& r) {
  r.flow("프로모션 파일 다운로드 & 업데이트");
  return guarded<std::filesystem::path>(r, [&]() -> Result<std::filesystem::path> {
    auto& b = r.b();
    r.step("다운로드된 파일이 있는지 확인");
    if (auto base = find_report_files(kFragment, r.folder())) {
      (void)rename_xlsx_file(*base, target(r) + ".xlsx");
      r.pause(2);
    }
    r.step("이름까지 변경된 파일이 있는지 확인");
    if (auto f = find_report_files(target(r), r.folder())) return *f;
    if (!r.tab_at(r.portals().wing + kCouponPage))
      return r.failed("no tab shows the coupon page", false);
    r.poll(waits::kRedraw, [&] { return !b.if_visible(wing::kCoupons.loading); });
    const char* button = wing::kCoupons.excel_download;
    r.poll(waits::kRedraw, [&] { return b.if_visible(button); });
    for (int attempt = 0; attempt < waits::kButtonClicks.count && b.if_visible(button); ++attempt) {
      if (!b.if_clickable(button)) continue;
      r.pause(2);
      b.slow_click(button);
      if (auto f = r.wait_download(kFragment, target(r), waits::kLongDownload)) return *f;
    }
    return r.failed("the coupon workbook never arrived", false);
  });
}

}  // namespace plumaro::collect
