// Jet settlement reports of the seller portal.
#include "collect/jet_settlements.h"

#include <set>
#include <vector>

#include "collect/download_folder.h"
#include "collect/imports.h"
#include "collect/wing_elements.h"
#include "common/clock.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

const auto& E = wing::kJetSettlement;

struct Kind {
  const char* kind;
  const char* label;  // step label
  const wing::JetReportElements& page;
  const char* fragment;
};

const Kind kKinds[] = {
    {"sellfee", "판매수수료", wing::kSellFeeReport, "CATEGORY_TR"},
    {"jetcost", "입출고배송비", wing::kJetCostReport, "WAREHOUSING_SHIPPING"},
    {"storagefee", "보관비", wing::kStorageFeeReport, "STORAGE_FEE"},
    {"returnfee", "반품비", wing::kReturnFeeReport, "CRETURN_PICKUP_RESTOCKING"},
    {"compensation", "재고손실", wing::kCompensationReport, "INVENTORY_COMPENSATION"},
};

const char* kPage = "/tenants/rfm/settlements/status-new";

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
    if (!b.if_visible(E.stamp)) return false;
    std::string now = b.text(E.stamp);
    if (now == stamp || r.count(E.rows) == 0) return false;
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

// A settlement period as the page lists it.
struct Period {
  std::string type, term;
};

// The reports one period still needs, by its term.
struct Wanted {
  std::string term;
  std::vector<const Kind*> kinds;
};

// Opens the settlement page in a tab of its own (unless it shows already) and waits for its table.
void open_settlement_page(Routine& r, std::string& stamp) {
  auto& b = r.b();
  r.step("정산페이지 이동");
  if (r.current_url() != r.portals().wing + kPage) {
    b.new_tab();
    b.open(r.portals().wing + kPage);
  }
  wait_for_table(r, stamp);
}

// Lists the periods by the day of sale from the first of the month on.
void search_by_day_of_sale(Routine& r, std::string& stamp) {
  auto& b = r.b();
  r.step("모달창 있으면 제거");
  if (b.if_visible(E.onboarding_close)) b.slow_click(E.onboarding_close);
  r.step("매출인식일로 기준 변경");
  b.click(E.sales_basis);
  r.step("시작일 달력 클릭");
  b.click(E.start_calendar);
  r.step("1일자 클릭");
  b.click(E.first_day);
  r.step("달력다시 클릭해서 닫기");
  b.click(E.start_calendar);
  r.step("검색 클릭");
  b.click(E.search);
  wait_for_table(r, stamp);
  r.pause(3);
}

// The periods the table lists, in its order.
std::vector<Period> listed_periods(Routine& r) {
  r.step("결과 TR 설정");
  std::vector<Period> periods;
  auto& d = r.b().driver();
  for (const auto& row : d.find_all(E.rows)) {
    auto type = d.find_all_in(row, E.period_type);
    auto term = d.find_all_in(row, E.period_term);
    if (type.empty() || term.empty()) continue;
    periods.push_back({d.text(type[0]), d.text(term[0])});
  }
  return periods;
}

// The periods that reach `start_date` or later, each once, with the kinds they get. A period that
// is neither a week nor a month is reported (with an error capture) and left out.
std::vector<Wanted> wanted_reports(Routine& r, const std::vector<Period>& periods,
                                   const std::string& start_date) {
  r.step("TR 돌면서 유효 기간 올리기");
  std::set<std::string> kept;
  std::vector<Wanted> wanted;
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
    wanted.push_back({p.term, kinds});
  }
  return wanted;
}

// Requests one kind of report of the period whose download menu is open, waits for the request
// to show at the top of the list of requested reports, logs its request time and closes the list.
Status request_report(Routine& r, const std::string& key, const Kind& k) {
  auto& b = r.b();
  const std::string label = k.label;
  r.step(label + " 다운로드 버튼 클릭");
  b.slow_click(k.page.button);
  r.step(label + " 새로고침 로딩 대기");
  auto shows = [&] {
    try {
      return b.if_present(E.newest_label) && b.text_content(E.newest_label) == k.page.list_label;
    } catch (const std::exception&) {
      return false;  // the list redrew while it was read: look again
    }
  };
  // A round looks until its time is up, then asks the list to refresh.
  const bool listed = r.poll_refreshing(
      waits::kElement, shows,
      [&](int) {
        try {
          b.click(E.list_refresh);
        } catch (const std::exception&) {
          // The list may not be open yet; the next round looks again.
        }
      },
      &k == &kKinds[0] ? 1 : 0.3);
  if (!listed) return r.failed("the requested report never showed in the list");
  r.step(label + " 보고서 Term 저장 및 로깅");
  std::string at;
  r.poll(waits::kSettle, [&] {
    try {
      at = b.text_content(E.newest_requested);
      return true;
    } catch (const std::exception&) {
      return false;  // redrawn under the read
    }
  });
  if (at.empty()) return r.failed("the request time of the report could not be read");
  if (auto s = store::logging_requested_report_name(k.kind, key, at, r.account()); !s)
    return r.failed(s.error(), false);
  r.step(label + " 엑셀목록 창 닫기");
  b.slow_click(E.close_list);
  return ok();
}

// Requests the period's kinds that are not yet downloaded, imported or logged as requested.
Status request_period(Routine& r, const Wanted& period) {
  auto& b = r.b();
  const std::string menu = wing::jet_download_menu(period.term);
  r.step("엑셀 다운로드 버튼 클릭");
  // The button toggles the menu: a menu left open by an earlier try must stay open.
  if (!b.if_visible(kKinds[0].page.button)) b.click(menu);
  r.pause(1);
  for (const Kind* k : period.kinds) {
    const std::string key = r.account() + "_jet_" + period.term + "_" + k->kind;
    if (!store::logCheck(key, r.account()) || find_report_files(key, r.folder()) ||
        !store::is_need_download(key))
      continue;
    if (auto s = request_report(r, key, *k); !s) return s;
  }
  if (b.if_visible(kKinds[0].page.button)) b.click(menu);
  return ok();
}

}  // namespace

Result<std::optional<std::string>> request_settlement_reports(Routine& r) {
  r.flow("제트5종");
  using Answer = std::optional<std::string>;
  return guarded<Answer>(r, [&]() -> Result<Answer> {
    r.step("시작일 확인");
    auto from = store::return_jet_start_date(r.account());
    const std::string start_date = from ? *from : clock::days_before_today(14);
    std::string stamp;
    open_settlement_page(r, stamp);
    search_by_day_of_sale(r, stamp);
    const auto periods = listed_periods(r);
    if (periods.empty()) return Answer();  // the run logs it as collected, "no-result"
    for (const auto& period : wanted_reports(r, periods, start_date))
      if (auto s = request_period(r, period); !s) return s.failure();
    r.step("엑셀 다운로드 목록 이동");
    r.b().slow_click(E.list_page);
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
    if (!r.poll(waits::kElement, [&] { return b.if_visible(E.list_refresh); }))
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
        const std::string button = wing::jet_download_button(at);
        auto ready = [&] {
          try {
            return b.if_present(button) && b.text_content(button) == E.download_ready;
          } catch (const std::exception&) {
            return false;  // the list redrew while it was read: look again
          }
        };
        // A round looks once: a ready button is clicked and the workbook waited for; otherwise
        // the list is asked to refresh and given a round to show the button ready.
        auto downloaded = [&] {
          try {
            if (!ready()) return false;
            r.pause(1);
            b.click(button);
            file = r.wait_download(std::string("-") + k.fragment + "-", *name, waits::kDownload);
            return file.has_value();
          } catch (const std::exception&) {
            return false;  // the list redrew under the click: refresh and look again
          }
        };
        if (!file) {
          drop_strays(r, std::string("-") + k.fragment + "-");
          (void)r.poll_refreshing(
              waits::kReportReady, downloaded,
              [&](int) {
                b.click(E.list_refresh);
                r.poll(waits::kGlance, ready);
              },
              Routine::kOneLook);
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
