// Jet settlement reports of the seller portal.
#include "collect/jet_settlements.h"

#include <set>
#include <vector>

#include "collect/download_folder.h"
#include "collect/imports.h"
#include "collect/xpath.h"
#include "common/clock.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

struct Kind {
  const char* kind;
  const char* label;  // step label
  const char* button;
  const char* list_label;
  const char* fragment;
};

const Kind kKinds[] = {
    {"sellfee", "판매수수료",
     "//button[text() ='판매수수료 리포트' or contains(text(), '판매수수료')]",
     "리포트 :판매수수료 리포트", "CATEGORY_TR"},
    {"jetcost", "입출고배송비",
     "//button[text() ='입출고/배송비 리포트' or contains(text(), '입출고/배송비')]",
     "리포트 :입출고/배송비 리포트", "WAREHOUSING_SHIPPING"},
    {"storagefee", "보관비", "//button[text() ='보관비 리포트' or contains(text(), '보관비')]",
     "리포트 :보관비 리포트", "STORAGE_FEE"},
    {"returnfee", "반품비",
     "//button[text() ='반품 회수/재입고 비용 리포트' or contains(text(), '회수/재입고')]",
     "리포트 :반품 회수/재입고 비용 리포트", "CRETURN_PICKUP_RESTOCKING"},
    {"compensation", "재고손실",
     "//button[text() ='재고 손실 보상 리포트' or contains(text(), '재고 손실')]",
     "리포트 :재고 손실 보상 리포트", "INVENTORY_COMPENSATION"},
};

const char* kPage = "/tenants/rfm/settlements/status-new";
const char* kRows = "//div[@class='status-table-container']/div/table/tbody/tr";
const char* kStamp = "//p[@class='timestamp']";
const char* kListRefresh = "(//button[text()='새로 고침'])[2]";

bool last_of_month(const std::string& day) { return clock::add_days(day, 1).substr(8) == "01"; }

// A workbook asked for twice (a click whose download had not landed within the wait, then
// another) lands twice, and the late copy carries the same kind's name as the next period's
// workbook: it must not be taken for it. So before a period's first click, downloads still on
// their way land, and the kind's workbooks that no period took are removed.
void drop_strays(Routine& r, const std::string& fragment) {
  (void)r.poll(waits::kDownload, [&] { return !download_in_flight(r.folder()); });
  while (auto stray = find_report_files(fragment, r.folder())) {
    std::error_code ec;
    if (!std::filesystem::remove(*stray, ec)) break;
  }
}

// Waits for a fresh table: a time stamp other than the last one seen, and rows.
void wait_for_table(Routine& r, std::string& stamp) {
  auto& b = r.b();
  r.poll(waits::kList, [&] {
    if (!b.if_visible(kStamp)) return false;
    std::string now = b.text(kStamp);
    if (now == stamp || r.count(kRows) == 0) return false;
    stamp = now;
    return true;
  });
}

// Which kinds a listed period gets; empty for a period that is neither a week nor a month.
std::vector<const Kind*> kinds_for(const std::string& type, const std::string& start,
                                   const std::string& end) {
  std::vector<const Kind*> all, regular;
  for (const auto& k : kKinds) all.push_back(&k);
  regular.assign(all.begin(), all.end() - 1);
  if (type.find("월") != std::string::npos) return all;
  if (type.find("주") == std::string::npos) return {};
  if (!last_of_month(end)) return regular;
  if (clock::today() < start) return {&kKinds[4]};
  return all;
}

}  // namespace

Result<std::optional<std::string>> request_settlement_reports(Routine& r) {
  r.flow("제트5종");
  using Answer = std::optional<std::string>;
  return guarded<Answer>(r, [&]() -> Result<Answer> {
    auto& b = r.b();
    r.step("시작일 확인");
    auto from = store::return_jet_start_date(r.account());
    const std::string start_date = from ? *from : clock::days_before_today(14);
    r.step("정산페이지 이동");
    if (r.current_url() != r.portals().wing + kPage) {
      b.new_tab();
      b.open(r.portals().wing + kPage);
    }
    std::string stamp;
    wait_for_table(r, stamp);
    r.step("모달창 있으면 제거");
    const char* onboarding = "//div[@class='on-boarding-footer']/button[text()='닫기']";
    if (b.if_visible(onboarding)) b.slow_click(onboarding);
    r.step("매출인식일로 기준 변경");
    b.click("//option[@value='SALES']");
    r.step("시작일 달력 클릭");
    b.click("//div[@class='search-option-area']/span[1]");
    r.step("1일자 클릭");
    b.click("//td[@data-wuic-action='day-clicked']/span[text()='1']");
    r.step("달력다시 클릭해서 닫기");
    b.click("//div[@class='search-option-area']/span[1]");
    r.step("검색 클릭");
    b.click("//div[@class='search-button-area']/button[text()='검색']");
    wait_for_table(r, stamp);
    r.pause(3);

    r.step("결과 TR 설정");
    struct Period {
      std::string type, term;
    };
    std::vector<Period> periods;
    auto& d = b.driver();
    for (const auto& row : d.find_all(kRows)) {
      auto type = d.find_all_in(row, "./td[2]");
      auto term = d.find_all_in(row, "./td[4]");
      if (type.empty() || term.empty()) continue;
      periods.push_back({d.text(type[0]), d.text(term[0])});
    }
    if (periods.empty()) return Answer();  // the run logs it as collected, "no-result"

    r.step("TR 돌면서 유효 기간 올리기");
    std::set<std::string> kept;
    std::vector<std::pair<std::string, std::vector<const Kind*>>> wanted;
    for (const auto& p : periods) {
      if (p.term.size() != 21 || p.term[10] != '~') continue;
      const std::string start = p.term.substr(0, 10), end = p.term.substr(11);
      if ((start < start_date && end < start_date) || kept.count(p.term)) continue;
      kept.insert(p.term);
      auto kinds = kinds_for(p.type, start, end);
      if (kinds.empty()) {
        r.step("월/주가 없는 케이스");
        (void)r.failed("a period that is neither a week nor a month: " + p.term);
        continue;
      }
      wanted.emplace_back(p.term, kinds);
    }

    for (const auto& [term, kinds] : wanted) {
      const std::string menu = xpath::jet_download_menu(term);
      r.step("엑셀 다운로드 버튼 클릭");
      // The button toggles the menu: a menu left open by an earlier try must stay open.
      if (!b.if_visible(kKinds[0].button)) b.click(menu);
      r.pause(1);
      for (const Kind* k : kinds) {
        const std::string key = r.account() + "_jet_" + term + "_" + k->kind;
        if (!store::logCheck(key, r.account()) || find_report_files(key, r.folder()) ||
            !store::is_need_download(key))
          continue;
        const std::string label = k->label;
        r.step(label + " 다운로드 버튼 클릭");
        b.slow_click(k->button);
        r.step(label + " 새로고침 로딩 대기");
        const char* newest_label = "(//p[@class='report-type']/parent::td/parent::tr/td[3])[1]";
        auto shows = [&] {
          try {
            return b.if_present(newest_label) && b.text_content(newest_label) == k->list_label;
          } catch (const std::exception&) {
            return false;  // the list redrew while it was read: look again
          }
        };
        // A round looks until its time is up, then asks the list to refresh.
        const bool listed = r.poll_refreshing(
            waits::kElement, shows,
            [&](int) {
              try {
                b.click(kListRefresh);
              } catch (const std::exception&) {
                // The list may not be open yet; the next round looks again.
              }
            },
            k == &kKinds[0] ? 1 : 0.3);
        if (!listed) return r.failed("the requested report never showed in the list");
        r.step(label + " 보고서 Term 저장 및 로깅");
        std::string at;
        r.poll(waits::kSettle, [&] {
          try {
            at = b.text_content("(//p[@class='report-type']/parent::td/parent::tr/td[1])[1]");
            return true;
          } catch (const std::exception&) {
            return false;  // redrawn under the read
          }
        });
        if (at.empty()) return r.failed("the request time of the report could not be read");
        if (auto s = store::logging_requested_report_name(k->kind, key, at, r.account()); !s)
          return r.failed(s.error(), false);
        r.step(label + " 엑셀목록 창 닫기");
        b.slow_click("(//i[@title='closed'])[2]");
      }
      if (b.if_visible(kKinds[0].button)) b.click(menu);
    }
    r.step("엑셀 다운로드 목록 이동");
    b.slow_click("//button[text()='정산관리 엑셀 다운로드 목록']");
    return Answer(r.current_url());
  });
}

Status download_settlement_reports(Routine& r, const std::string& list_address) {
  r.flow("제트5종 다운로드 & 업데이트");
  return guarded_status(r, [&]() -> Status {
    auto& b = r.b();
    r.step("핸들정의");
    if (!r.tab_at(list_address)) return r.failed("no tab shows the list of requested reports");
    r.step("목록창 기다리기");
    if (!r.poll(waits::kElement, [&] { return b.if_visible(kListRefresh); }))
      return r.failed("the list of requested reports never showed");
    for (const auto& k : kKinds) {
      const std::string label = k.label;
      for (const auto& at : store::return_jet_report_info(k.kind, r.account())) {
        r.step(label + "이름 받기");
        auto name = store::return_jet_report_name(at);
        if (!name) continue;
        r.step(label + "보고서 날짜 정의");
        auto pos = name->find("_jet_");
        if (pos == std::string::npos || name->size() < pos + 5 + 21) continue;
        const std::string start = name->substr(pos + 5, 10), end = name->substr(pos + 16, 10);
        const std::string key = r.account() + "_jet_" + start + "~" + end + "_" + k.kind;
        if (!store::logCheck(key, r.account())) continue;
        r.step(label + "이미 다운로드 된 파일 찾기");
        auto file = find_report_files(*name, r.folder());
        const std::string button = xpath::jet_download_button(at);
        auto ready = [&] {
          try {
            return b.if_present(button) && b.text_content(button) == "다운로드";
          } catch (const std::exception&) {
            return false;  // the list redrew while it was read: look again
          }
        };
        if (!file) drop_strays(r, std::string("-") + k.fragment + "-");
        for (int round = 0; round < 20 && !file; ++round) {
          try {
            if (ready()) {
              r.pause(1);
              b.click(button);
              file = r.wait_download(std::string("-") + k.fragment + "-", *name, waits::kDownload);
              if (file) break;
            }
          } catch (const std::exception&) {
            // The list redrew under the click: refresh and look again.
          }
          b.click(kListRefresh);
          r.poll(waits::kGlance, ready);
        }
        if (!file)
          return r.failed("the " + std::string(k.kind) + " report of " + start + "~" + end +
                          " never downloaded");
        r.step(label + " 가져오기");
        if (auto imported = imports::jet_settlement(k.kind, start, end, *file, r.account());
            !imported)
          return r.failed(imported.error());  // the refusal carries the importer's reasons
      }
    }
    return ok();
  });
}

}  // namespace plumaro::collect
