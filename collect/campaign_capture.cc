// Campaign and ad group capture on the advertising portal.
#include "collect/campaign_capture.h"

#include <random>

#include "collect/ads_elements.h"
#include "collect/ads_portal.h"
#include "collect/imports.h"
#include "common/clock.h"
#include "importers/ads_import.h"
#include "store/grouplist.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

using json = nlohmann::json;

const auto& E = ads::kCampaignList;

bool campaign_page(const json& j) {
  return j.is_object() && j.contains("campaigns") && j["campaigns"].is_array() &&
         j.contains("pageInfo") && j["pageInfo"].is_object();
}

}  // namespace

Status capture_campaigns(Routine& r) {
  r.flow("캠페인 데이터 수집");
  return guarded_status(r, [&]() -> Status {
    auto& b = r.b();
    const std::string page = r.portals().ads + ads::kCampaignPage;
    r.step("캠페인 페이지로 이동");
    b.first_tab();
    (void)b.driver().read_performance_log();  // answers of earlier pages are not this listing's
    if (r.current_url() != page) {
      r.pause(1);
      b.open(page);
    }
    r.step("로그인창이 나타날 경우 로그인 버튼 클릭");
    ads::sign_in_if_asked(r);
    r.step("캠페인 데이터 페이지 확인 및 이동");
    if (r.current_url() != page) {
      r.pause(1);
      b.open(page);
    }
    r.pause(1.3);
    r.step("캠페인 데이터 페이지 로딩 대기");
    r.poll(waits::kCapture, [&] { return b.if_present(E.loaded); });
    r.pause(3);
    ads::close_notices(r);
    r.step("페이지 언어 확인 및 변경");
    ads::korean(r, waits::kFooterSeconds, 1.9);

    r.step("토탈페이지 확인");
    const std::string listing = r.portals().ads + "/marketing/tetris-api/campaigns";
    int64_t pages = 0;
    try {
      pages = std::stoll(b.text(E.total_pages));
    } catch (const std::exception&) {
      pages = 0;
    }
    if (pages > 2) {
      // Empties the log of the first page's answer before the page size changes.
      (void)b.capture_response(listing, r.budget(10), campaign_page);
      r.step("토탈페이지 변경");
      b.select_by_value(E.rows_per_page, "20");
      r.pause(3);
    }

    r.step("big while 진입");
    bool more = true;
    while (more) {
      auto got = b.capture_response(listing, r.budget(10), campaign_page);
      if (!got) {
        r.step("캠페인 정보 캡쳐 못함");
        return r.failed("a page of the campaign list was not captured; no campaign was removed");
      }
      if (auto imported = imports::campaigns((*got)["campaigns"], r.account()); !imported)
        return r.failed(imported.error());
      more = (*got)["pageInfo"].value("hasNextPage", false);
      if (!more) break;
      if (!b.if_clickable(E.next)) {
        r.step("다음 페이지 버튼");
        return r.failed(
            "the campaign list says more pages follow but offers no next page; no campaign was "
            "removed");
      }
      b.click(E.next);
      r.pause(1);
    }

    r.step("변경된 그룹정보 업데이트");
    std::mt19937 random(std::random_device{}());
    for (const auto& address : store::return_grouplist(r.account())) {
      b.open(address);
      r.pause(std::uniform_int_distribution<int>(2, 4)(random));
      json detail = json::parse(b.document_text(), nullptr, false);
      if (detail.is_discarded()) return r.failed("the ad group answer is not JSON: " + address);
      if (auto imported = imports::ad_group(detail, r.account()); !imported)
        return r.failed(imported.error());
    }
    r.step("업어진 캠페인 삭제");
    if (auto s = importers::delete_deleted_campaign(r.account()); !s) return r.failed(s.error());
    r.step("캠페인 업데이트 종료");
    if (auto s = store::logUpdate(r.account(), "log_campaign", "", clock::today()); !s)
      return r.failed(s.error(), false);
    return ok();
  });
}

}  // namespace plumaro::collect
