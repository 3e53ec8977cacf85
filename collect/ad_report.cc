// The ad report's request and download.
#include "collect/ad_report.h"

#include <optional>
#include <stdexcept>

#include "collect/ads_elements.h"
#include "collect/ads_portal.h"
#include "collect/download_folder.h"
#include "common/clock.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

// Requests the ad keyword report on the portal's report page and later fetches it from the list
// there. request_ad_report settles for a file already in the folder or a recorded report that is
// still listed; otherwise it has create_report fill in the form until an attempt shows its result.
// Both entry points rely on the stored period and name: create_report writes them, and
// download_ad_report builds the XPath of the row's download button from them. A download therefore
// needs either a file at hand or a recorded request and a tab on the report page.
const auto& E = ads::kReport;
const char* kFragment = "pa_daily_keyword";

std::string target(const Routine& r) { return r.named("ads_file"); }

std::string wanted_term() {
  // Both ends count, so the span is 14 days: on 2026-03-10 this gives "2026-02-24 ~ 2026-03-09".
  // create_report compares the text with the list's period cell, so the format must match the
  // portal's exactly.
  const std::string today = clock::today();
  return clock::add_days(today, -14) + " ~ " + clock::add_days(today, -1);
}

std::string row_of(const store::RequestedReport& logged) {
  return ads::report_row(logged.report_term, logged.report_name);
}

std::vector<std::string> column(Routine& r, const char* xpath) {
  std::vector<std::string> out;
  for (const auto& e : r.b().driver().find_all(xpath)) out.push_back(r.b().driver().text(e));
  return out;
}

void pick_day(Routine& r, const std::string& day) {
  const std::string cell = ads::picker_day(day);
  // The picker goes back one step at most, so the day must be on show already or appear after a
  // single click; otherwise the click on the cell has nothing to hit.
  if (!r.b().if_visible(cell)) r.b().click(E.picker_prev);
  r.b().click(cell);
}

// One creation attempt; true when the new report shows at the top of the list with our period
// (and is recorded).
bool create_report(Routine& r) {
  auto& b = r.b();
  r.step("가장 최근 보고서 정보 저장");
  std::vector<std::string> periods, campaigns;
  try {
    periods = column(r, E.period_column);
    campaigns = column(r, E.campaign_column);
  } catch (const std::exception&) {
    // Both go, even if only the campaigns failed to load: the test for a change below takes an
    // empty pair as "nothing to compare with" and leaves the decision to the period check.
    periods.clear();
    campaigns.clear();
  }
  r.step("보고서 날짜 설정");
  b.click(E.period_setting);
  b.click(E.start_date);
  const std::string today = clock::today();
  pick_day(r, clock::add_days(today, -14));
  pick_day(r, clock::add_days(today, -1));
  r.step("보고서 기간 구분");
  b.click(E.daily);
  r.step("전체 캠페인 선택");
  b.click(E.campaign_picker);
  b.click(E.all_campaigns);
  b.click(E.confirm);
  r.pause(0.5);
  r.step("보고서 구조 선택");
  b.click(E.structure);
  r.step("보고서 만들기 버튼 클릭");
  b.click(E.create);
  r.pause(1);
  r.step("보고서 요청 정보 저장");
  std::optional<std::string> made;  // name of the new report
  for (int round = 0; round < waits::kNewReportShown.count && !made; ++round) {
    try {
      r.reload();
      ads::wait_for_report_list(r, waits::kCapture, {16});
      r.pause(3);
      auto now_periods = column(r, E.period_column);
      auto now_campaigns = column(r, E.campaign_column);
      bool changed = periods.empty() && campaigns.empty();
      for (const auto& p : now_periods) changed = changed || (!periods.empty() && p != periods[0]);
      for (const auto& c : now_campaigns)
        changed = changed || (!campaigns.empty() && c != campaigns[0]);
      if (changed) {
        std::string period = b.text(E.newest_period);
        std::string name = b.text(E.newest_name);
        // A changed list is not proof enough, as the top row may belong to another report. With
        // any other period the round ends without a name and the list is reloaded.
        if (period == wanted_term()) {
          made = name;
          break;
        }
      }
    } catch (const std::exception&) {
      // A round that found the list half drawn: look again.
    }
    r.pause(1);
  }
  // False lets request_ad_report fill in the form again, while the throw below leaves its attempt
  // loop, so a report that was made but not recorded is not followed by another.
  if (!made) return false;
  // A request that is not recorded would be made again by the next run.
  if (auto s =
          store::logging_requested_report_name("ads_report", *made, wanted_term(), r.account());
      !s)
    throw std::runtime_error(s.error());
  return true;
}

}  // namespace

Result<AdReportRequest> request_ad_report(Routine& r) {
  r.flow("광고 리포트 생성");
  return guarded<AdReportRequest>(r, [&]() -> Result<AdReportRequest> {
    auto& b = r.b();
    r.step("다운로드 된 renamed 파일 있는지 확인");
    if (find_report_files(target(r), r.folder())) return AdReportRequest::ready;
    r.step("다운로드 된 base 파일 있는지 확인");
    // A download still under the portal's own name counts too, since download_ad_report starts by
    // looking for such a file.
    if (find_report_files("_pa_daily_keyword", r.folder())) return AdReportRequest::ready;
    r.step("생성요청된 보고서가 있는지 확인");
    auto logged = store::return_requested_report_info("ads_report", r.account());
    r.step("광고보고서 페이지 이동");
    const std::string page = r.portals().ads + ads::kReportPage;
    if (r.current_url() != page) {
      b.new_tab();
      b.open(page);
    }
    r.step("로그인 버튼이 있을 경우 로그인 클릭");
    ads::sign_in_if_asked(r);
    r.step("페이지 언어 확인 및 변경");
    ads::korean(r, waits::kReportFooterSeconds, 0);
    r.pause(2);
    r.step("광고보고서 페이지 로딩 대기");
    const bool listed = ads::wait_for_report_list(r, waits::kReportList, {11, 36});
    // Checked before the missing list, so that an outage is reported as such.
    if (b.if_visible(ads::kPortal.unavailable))
      return r.failed("the report page answers 503 Service Temporarily Unavailable");
    // Without the list no request can be confirmed, and every attempt would only add a report.
    if (!listed) return r.failed("the report list never showed");
    r.pause(3);
    ads::close_notices(r);
    r.step("요청된 파일이 있는지 확인");
    if (!logged.report_name.empty() && b.if_visible(row_of(logged)))
      return AdReportRequest::in_list;
    for (int attempt = 0; attempt < waits::kReportRequests.count; ++attempt)
      if (create_report(r)) return AdReportRequest::ready;
    return r.failed("the new report did not show in the list after three requests");
  });
}

Result<std::filesystem::path> download_ad_report(Routine& r) {
  r.flow("광고 리포트 다운로드");
  return guarded<std::filesystem::path>(r, [&]() -> Result<std::filesystem::path> {
    auto& b = r.b();
    r.step("다운로드 된 파일 확인");
    auto logged = store::return_requested_report_info("ads_report", r.account());
    // Comes before the checks on tab and record, so a file that is already there needs neither.
    if (auto f = r.take_download(kFragment, target(r), waits::kDownloadOnItsWay)) return *f;
    r.step("보고서 페이지 찾기");
    if (!r.tab_at(r.portals().ads + ads::kReportPage))
      return r.failed("no tab shows the report page", false);
    if (logged.report_name.empty()) return r.failed("no report was requested today", false);
    const std::string button = ads::report_download_button(row_of(logged));
    for (int round = 0; round < waits::kReportDownloads.count; ++round) {
      r.step("보고서 다운로드");
      if (b.if_visible(ads::kPortal.unavailable))
        return r.failed("the report page answers 503 Service Temporarily Unavailable", false);
      // A click in an earlier round may have delivered its file late; taking it here avoids a
      // second download.
      if (auto f = r.take_download(kFragment, target(r), waits::kDownloadOnItsWay)) return *f;
      r.pause(1);
      b.click(E.list_refresh);
      r.pause(2);
      // The list is fetched again after the click: give it a moment to show the row.
      if (r.poll(waits::kSettle, [&] { return b.if_visible(button); })) {
        try {
          b.slow_click(button);
          if (auto f = r.wait_download(kFragment, target(r), waits::kLongDownload)) return *f;
        } catch (const std::exception&) {
          // The list redrew under the click: the next round looks again.
        }
      }
      r.pause(1);
    }
    return r.failed("the report never downloaded", false);
  });
}

}  // namespace plumaro::collect
