// The collection page: the dashboard's collect button runs the daily collection of every seller
// account under the automation lock while its loading page polls the run's progress; and the
// refresh of today's live figures.
#include <memory>

#include "app/routes.h"
#include "collect/automation_lock.h"
#include "common/log.h"
#include "common/operation.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

constexpr const char* kNeedUpdate =
    "새로운 Plumaro 버전이 발견되었습니다. Plumaro를 업데이트(껐다가 다시 켜기) 후 다시 시도해 "
    "주세요.";
constexpr const char* kNoAccount = "윙 계정을 추가해주세요.";
constexpr const char* kServiceDown =
    "Plumaro 서비스에 연결하지 못했습니다. 인터넷 연결을 확인한 뒤 다시 시도해 주세요.";
constexpr const char* kRunBroken =
    "데이터 수집 중 오류가 발생해 수집을 멈췄습니다. 다시 수집버튼을 눌러주세요.";
constexpr const char* kCollectToast =
    "데이터 수집 프로세스가 종료되었습니다. 결과를 확인해 주세요.";
constexpr const char* kTodayToast =
    "실시간 매출데이터 수집프로세스가 완료되었습니다. 확인해주세요.";
constexpr const char* kTodayFailed =
    "실시간 매출 데이터를 새로 가져오지 못했습니다. 화면의 수치는 마지막으로 수집된 값입니다.";

// The seller account page with no account, as after a fetch that found none.
void no_accounts(Page& p) {
  flash(p, kNoAccount, FlashStyle::none);
  p.render("selleraccount.html",
           {{"accounts", ordered_json::array()}, {"account_count", 0}, {"has_accounts", false}});
}

// Where a collection request leads; its loading page goes there when the request answers.
constexpr const char* kDashboard = "/dashboard";
constexpr const char* kSellerAccounts = "/selleraccounts";

// Frees the automation lock and ends the progress record however the run ends.
class RunGuard {
 public:
  explicit RunGuard(collect::RunProgress& progress) : progress_(progress) {}
  void leads_to(const char* next) { next_ = next; }
  ~RunGuard() {
    progress_.end(next_);
    // Clearing the lock's stamp throws by contract on a store error; run_step logs it, and the
    // lock goes stale after ten minutes on its own.
    (void)run_step("freeing the automation lock", [] {
      (void)collect::end_process();
      return ok();
    });
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  collect::RunProgress& progress_;
  const char* next_ = kDashboard;
};

// Collects every account; the lock is held by the caller. A run that fails ends the collection.
Status collect_accounts(Page& p, const Services& s, const std::vector<ServiceAccount>& accounts,
                        collect::RunProgress& progress) {
  const collect::Flash to_page = [&p](const std::string& m, const std::string& c) {
    p.flash(m, c);
  };
  const collect::ProgressSink step = [&progress](const collect::RunStep& st) { progress.step(st); };
  progress.begin(static_cast<int>(accounts.size()));
  for (size_t i = 0; i < accounts.size(); ++i) {
    const ServiceAccount& a = accounts[i];
    progress.account(static_cast<int>(i), a.account);
    // A token that does not decrypt is tried as it came, as the seller-account page shows it.
    const auto clear = call_service("reading a password token", s.decrypt, a.password);
    const std::string& password = clear ? *clear : a.password;
    auto run = [&]() -> Result<collect::CrawlResult> {
      if (!s.daily_crawl) return collect::CrawlResult::unknown_mission;
      return s.daily_crawl(a.account, password, "daily_data", to_page, step);
    };
    auto r = run();
    if (!r) return r.failure();
    if (*r == collect::CrawlResult::complete) continue;
    if (*r != collect::CrawlResult::collected) {
      r = run();
      if (!r) return r.failure();
    }
    if (*r == collect::CrawlResult::collected)
      flash(p, a.account + " : 성공적으로 데이터 수집을 완료했습니다.", FlashStyle::info);
    else
      flash(p, a.account + " 계정의 일부 정보를 수집하지 못했습니다. 다시 수집버튼을 눌러주세요.",
            FlashStyle::none);
  }
  return ok();
}

}  // namespace

void register_collect_routes(WebApp& app, const Services& services) {
  const Services& s = services;
  auto progress = std::make_shared<collect::RunProgress>();

  app.get("/dailyscrawl_loading", [](Page& p) { p.render("load_page/daily.html"); });

  app.get("/api_collect_progress", [progress](Page& p) { p.json(progress->snapshot()); });

  app.get("/daily_data", [&s, progress](Page& p) {
    // Collecting with a release the service no longer publishes could store what that release
    // no longer reads; a check that cannot be made blocks as well, since the accounts come from
    // the same service.
    const auto refused = [&](const char* message) {
      if (message) flash(p, message, FlashStyle::danger);
      progress->settle(kDashboard);
      p.redirect(kDashboard);
    };
    const auto need = call_service("the version check", s.is_need_update);
    if (!ok_or_log(need, "daily collection")) return refused(kServiceDown);
    if (*need) return refused(kNeedUpdate);
    // The lock's reads throw by contract on a store error or an unopenable lock file; run_step
    // logs it.
    const auto usable = run_step("taking the automation lock", [&p]() -> Result<bool> {
      return collect::is_usable(
          "", [&p](const std::string& m, const std::string& c) { p.flash(m, c); });
    });
    if (!usable) flash(p, kRunBroken, FlashStyle::danger);
    if (!usable || !*usable) return refused(nullptr);

    RunGuard guard(*progress);
    const auto accounts = call_service("the seller accounts", s.rest_api_coupang_accounts);
    if (!ok_or_log(accounts, "daily collection")) {
      flash(p, kServiceDown, FlashStyle::danger);
      return p.redirect(kDashboard);
    }
    if (accounts->empty()) {
      // A redirect, not the page itself: the loading page's request must leave the message for
      // the page it opens next.
      guard.leads_to(kSellerAccounts);
      flash(p, kNoAccount, FlashStyle::none);
      return p.redirect(kSellerAccounts);
    }
    if (ok_or_log(collect_accounts(p, s, *accounts, *progress), "daily collection stopped")) {
      if (s.send_window_message) s.send_window_message(kCollectToast);
    } else {
      // The accounts not reached yet wait for the next press of the button.
      flash(p, kRunBroken, FlashStyle::danger);
    }
    p.redirect(kDashboard);
  });

  app.get("/scr_today", [&s](Page& p) {
    const auto accounts = call_service("the seller accounts", s.rest_api_coupang_accounts);
    if (accounts && accounts->empty()) return no_accounts(p);
    bool refreshed = ok_or_log(accounts, "today's figures");
    if (accounts) {
      for (const auto& a : *accounts) {
        const auto clear = call_service("reading a password token", s.decrypt, a.password);
        const std::string& password = clear ? *clear : a.password;
        if (!ok_or_log(call_service("today's figures", s.today_data, a.account, password),
                       "today's figures of " + a.account))
          refreshed = false;
      }
    }
    if (s.send_window_message) s.send_window_message(kTodayToast);
    // The page shows what the tables hold; it must not pass old figures off as fresh ones.
    if (!refreshed) flash(p, accounts ? kTodayFailed : kServiceDown, FlashStyle::danger);
    p.redirect("/today_render");
  });
}

}  // namespace plumaro::app
