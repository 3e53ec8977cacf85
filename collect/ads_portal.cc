// Shared steps on the advertising portal.
#include "collect/ads_portal.h"

#include <algorithm>
#include <chrono>

namespace plumaro::collect::ads {

void sign_in_if_asked(Routine& r) {
  if (r.b().if_present(kPortal.sign_in_link)) r.b().slow_click(kPortal.sign_in_link);
}

void korean(Routine& r, double assert_seconds, double pause_after) {
  const char* selector = kPortal.language_selector;
  try {
    auto& b = r.b();
    // The look for the footer may fail as it always could (and gives up the switch); the look for
    // the error page only ever shortens the wait.
    auto down = [&] {
      try {
        return b.if_visible(kPortal.unavailable);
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
    if (b.text(selector) == kPortal.korean_text) return;
    b.click(selector);
    b.slow_click(kPortal.korean);
    r.pause(pause_after);
  } catch (const std::exception&) {
    // Not fatal by design: see the header.
  }
}

void close_notices(Routine& r) {
  auto& b = r.b();
  r.step("팝업처리 - 일단 닫기 2번");
  if (b.if_visible(kPortal.close_second)) b.click(kPortal.close_second);
  if (b.if_visible(kPortal.close_first)) b.click(kPortal.close_first);
  r.step("팝업처리 - 미납요금 안내창");
  if (b.if_visible(kPortal.unpaid_ok)) b.click(kPortal.unpaid_ok);
  r.step("팝업처리 - 이미지 자동처리 동의");
  if (b.if_visible(kPortal.consent_close)) b.click(kPortal.consent_close);
}

bool wait_for_report_list(Routine& r, Rounds rounds, std::initializer_list<int> reload_in) {
  auto& b = r.b();
  auto listed = [&] { return b.if_visible(kReport.empty_list) || b.if_visible(kReport.list_rows); };
  const bool shown = r.poll_refreshing(rounds, listed, [&](int round) {
    if (std::find(reload_in.begin(), reload_in.end(), round) != reload_in.end()) r.reload();
  });
  if (shown) r.pause(1);
  return shown;
}

}  // namespace plumaro::collect::ads
