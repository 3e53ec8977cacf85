// Shared steps on the advertising portal.
#include "collect/ads_portal.h"

#include <algorithm>
#include <chrono>

namespace plumaro::collect::ads {

void sign_in_if_asked(Routine& r) {
  const char* link = "//a[@href='/user/wing/authorization']";
  if (r.b().if_present(link)) r.b().slow_click(link);
}

void korean(Routine& r, double assert_seconds, double pause_after) {
  const char* selector = "//div[@class='cap-footer-actions']//div[@class='ant-select-selector']";
  try {
    auto& b = r.b();
    // The look for the footer may fail as it always could (and gives up the switch); the look for
    // the error page only ever shortens the wait.
    auto down = [&] {
      try {
        return b.if_visible(kUnavailable);
      } catch (const WebDriverError&) {
        return false;
      }
    };
    bool footer = false;
    b.wait_up_to(
        assert_seconds,
        [&] {
          footer = b.if_visible(selector);
          return footer || down();
        },
        std::chrono::milliseconds(250));
    if (!footer) return;
    if (b.text(selector) == "한국어") return;
    b.click(selector);
    b.slow_click("//*[text() = '한국어']");
    r.pause(pause_after);
  } catch (const std::exception&) {
    // Not fatal by design: see the header.
  }
}

void close_notices(Routine& r) {
  auto& b = r.b();
  r.step("팝업처리 - 일단 닫기 2번");
  const char* second = "(//span[text()='닫기']/parent::button)[2]";
  const char* first = "(//span[text()='닫기']/parent::button)[1]";
  if (b.if_visible(second)) b.click(second);
  if (b.if_visible(first)) b.click(first);
  r.step("팝업처리 - 미납요금 안내창");
  const char* unpaid = "//span[text()='확인' or text()='OK']/parent::button";
  if (b.if_visible(unpaid)) b.click(unpaid);
  r.step("팝업처리 - 이미지 자동처리 동의");
  const char* consent = "//span[@class='ant-modal-close-x']/parent::button";
  if (b.if_visible(consent)) b.click(consent);
}

bool wait_for_report_list(Routine& r, Rounds rounds, std::initializer_list<int> reload_in) {
  auto& b = r.b();
  auto listed = [&] {
    return b.if_visible("//p[@class='empty-description']") ||
           b.if_visible("//div[@class='ag-center-cols-viewport']//div[@role='row']");
  };
  const bool shown = r.poll_refreshing(rounds, listed, [&](int round) {
    if (std::find(reload_in.begin(), reload_in.end(), round) != reload_in.end()) r.reload();
  });
  if (shown) r.pause(1);
  return shown;
}

}  // namespace plumaro::collect::ads
