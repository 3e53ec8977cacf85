// Product list capture on the seller portal.
#include "collect/product_capture.h"

#include "collect/imports.h"
#include "collect/wing_elements.h"
#include "common/clock.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

// Imports the product list from the JSON responses the list page receives, not from its drawn
// rows. The start day comes from the account's log_prdinformByJson entry and goes into a fixed
// query of 500 products a page. For each page capture_product_list counts the rows, waits for a
// search response that fits the count, imports it and moves on while a next button shows. The log
// entry is updated only after the last page, so a failure midway leaves the start day unchanged,
// although the pages before it are already imported.
std::string list_address(const Routine& r, const std::string& start) {
  return r.portals().wing + "/vendor-inventory/list2-legacy?searchIds=&startTime=" + start +
         "&endTime=2099-12-31&productName=&brandName=&manufacturerName=&productType=&"
         "autoPricingStatus=ALL&dateType=productRegistrationDate&dateRangeShowStyle=true&"
         "dateRange=all&saleEndDatePeriodType=&includeUsedProduct=&deleteType=false&"
         "deliveryMethod=&shippingType=&shipping=&otherType=&productStatus=SAVED,WAIT_FOR_SALE,"
         "VALID,SOLD_OUT,INVALID,END_FOR_SALE,APPROVING,IN_REVIEW,DENIED,PARTIAL_APPROVED,"
         "APPROVED,ALL&advanceConditionShow=false&displayCategoryCodes=&currentMenuCode=&"
         "rocketMerchantVersion=&registrationType=&upBundling=ALL&hasUpBundlingItem=&"
         "hasBadImage=false&page=1&countPerPage=500&sortField=vendorInventoryId&desc=true&"
         "fromListV2=true&locale=ko_KR&vendorItemViolationType=&coupangAttributeOptimized=FALSE&"
         "autoPricingActive=";
}

const auto& E = wing::kProductList;

}  // namespace

Status capture_product_list(Routine& r) {
  r.flow("상품 Json 정보");
  return guarded_status(r, [&]() -> Status {
    auto& b = r.b();
    r.step("상품검색 페이지 이동");
    b.first_tab();
    // Only responses of this visit count: drop what the network log holds from earlier pages.
    (void)b.driver().read_performance_log();
    // The log has to be drained before this call, not after it, or the first page's own search
    // response could be thrown away with the old ones.
    b.open(list_address(r, store::searchFrom("log_prdinformByJson", r.account())));
    r.step("페이지 로딩 대기");
    r.poll(waits::kLongCapture, [&] {
      if (b.if_visible(E.no_result)) return true;
      if (!b.if_present(E.total)) return false;
      // Commas and blanks are dropped before the total is read: "1,234" becomes 1234 and ends the
      // wait. An empty text, other characters or a total of 0 mean the page is looked at again.
      std::string digits;
      for (char c : b.text_content(E.total))
        if (c != ',' && c != ' ') digits += c;
      return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
             std::stoll(digits) > 0;
    });
    r.step("검색결과 없음 확인 시작");
    // An empty result skips the import but still reaches the log update below, so the day counts
    // as captured.
    if (!b.if_visible(E.no_result)) {
      const std::string search = r.portals().wing + "/tenants/seller-web/vendor-inventory/search";
      for (;;) {
        r.step("상품수 확인");
        const size_t rows = r.count(E.rows);
        r.step("첫 번째 페이지 함수 호출 시작");
        auto page = b.capture_response(search, r.budget(30), [&](const nlohmann::json& j) {
          const auto* list =
              j.contains("body") && j["body"].is_object() && j["body"].contains("resultV2")
                  ? &j["body"]["resultV2"]
                  : nullptr;
          // The list may be one shorter than the counted rows: 51 rows accept 50 products or more,
          // but not 49. A response without an array in body.resultV2 is passed over.
          return list && list->is_array() && list->size() + 1 >= rows;
        });
        if (!page) {
          r.step("데이터 찾지 못함");
          return r.failed("the product data of the page was not captured");
        }
        r.step("상품정보 가져오기");
        if (auto imported = imports::products((*page)["body"]["resultV2"], r.account()); !imported)
          return r.failed(imported.error());
        r.step("페이지 로딩 대기");
        if (!b.if_visible(E.next)) break;
        b.click(E.next);
        // Gives the new rows time to show before the loop counts them. A count of 0 or 1 would let
        // even an empty list pass the size test.
        r.poll(waits::kList, [&] { return r.count(E.next_rows) > 0; });
      }
    }
    r.step("상품정보 JSON 업데이트 완료");
    if (auto s = store::logUpdate(r.account(), "log_prdinformByJson", "", clock::today()); !s)
      return r.failed(s.error(), false);
    return ok();
  });
}

}  // namespace plumaro::collect
