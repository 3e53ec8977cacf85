// The real operations behind the pages, wired into the services table one group at a time. An
// operation that this build does not provide stays empty, which the routes treat as a failed call.
// Every operation answers in the table's result types and never throws: where a module below
// throws by contract (the store under a collection run, starting a program), run_step turns it
// into a failure with its reason.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ads/applier.h"
#include "ads/change_kinds.h"
#include "app/crawl.h"
#include "app/startup_modes.h"
#include "collect/daily_crawl.h"
#include "collect/routine.h"
#include "collect/storefront_search.h"
#include "common/operation.h"
#include "common/version.h"
#include "platform/code_entry.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "service/client.h"
#include "service/credentials.h"
#include "service/update.h"

namespace plumaro::app {

namespace {

// The maker's service and its local mirror, in the table's types.
void wire_service_calls(Services& out) {
  out.return_user = []() -> Result<std::vector<ServiceUser>> {
    auto stored = service::return_user();
    if (!stored) return stored.failure();
    std::vector<ServiceUser> users;
    for (const auto& u : *stored) users.push_back({u.email, u.password});
    return users;
  };
  out.rest_api_Login = [](const std::string& email, const std::string& password) -> Result<int> {
    auto cnt = service::rest_api_Login(email, password);
    if (!cnt) return cnt.failure();
    return static_cast<int>(*cnt);
  };
  out.send_password_via_email = service::send_password_via_email;
  out.rest_api_coupang_accounts = []() -> Result<std::vector<ServiceAccount>> {
    auto list = service::rest_api_coupang_accounts();
    if (!list) return list.failure();
    std::vector<ServiceAccount> accounts;
    for (const auto& a : *list) {
      if (!a.is_object()) continue;
      accounts.push_back({a.value("account", ""), a.value("password", "")});
    }
    return accounts;
  };
  out.decrypt = service::open_token;
  out.rest_api_add_coupang_accounts = service::rest_api_add_coupang_accounts;
  out.rest_api_delete_coupang_account = service::rest_api_delete_coupang_account;
  out.delete_account = service::delete_account;
  out.account_info = []() -> Result<nlohmann::json> {
    auto info = service::account_info();
    if (!info) return info.failure();
    return nlohmann::json::parse(info->dump());
  };
  out.get_accounts = service::get_accounts;
  out.get_notice = service::get_notice;
}

// The self-update and the check against the published version.
void wire_update(Services& out) {
  out.auto_update = [] {
    const service::UpdateOutcome r = service::auto_update(
        version::plumaro_ver, version::venv_ver, version::explorer_ver, version::updater_ver);
    using K = service::UpdateOutcome::Kind;
    return UpdateAnswer{r.ok()                 ? UpdateAnswer::done
                        : r.kind == K::refused ? UpdateAnswer::refused
                                               : UpdateAnswer::failed,
                        r.message};
  };
  out.is_need_update = []() -> Result<bool> {
    auto v = service::version_check();
    if (!v) return fail("the maker's service did not tell the published version");
    // Installed not older than published is up to date; see service::is_need_update.
    return v->plumaro > version::plumaro_ver && std::fabs(v->plumaro - version::plumaro_ver) > 1e-9;
  };
}

// The desktop: the daily task, the toasts, opening a file, the ranking explorer.
void wire_desktop(Services& out, const InstallSettings& s) {
  // PLUMARO_NO_SCHEDULE (set by the demo) keeps the machine's timers and crontab untouched.
  const char* no_schedule = std::getenv("PLUMARO_NO_SCHEDULE");
  if (!no_schedule || !*no_schedule)
    out.create_daily_schedule = [s] {
      auto scheduler = platform::system_scheduler();
      return create_daily_schedule(*scheduler, s);
    };
  std::shared_ptr<platform::Notifier> notifier =
      platform::desktop_notifier(s.static_folder() / "icon.png");
  out.send_window_message = [notifier](const std::string& text) {
    std::thread([notifier, text] { notifier->send_window_message(text); }).detach();
  };
  out.open_with_default_app = [](const std::string& path) {
    // Starting a program throws by contract when it cannot be started.
    return run_step(
        "starting xdg-open",
        [&] {
          (void)platform::start_detached("/usr/bin/xdg-open", {path});
          return ok();
        },
        "the file could not be opened");
  };
  out.keyword_ranking_auto = [] { keyword_ranking_auto(); };
  out.show_custom_notification = [static_folder =
                                      s.static_folder()](const platform::SummaryFigures& figures) {
    return platform::show_custom_notification(figures, static_folder);
  };
}

// What every portal run of this process starts from: the installation's portals, wait scale and
// download folder, and the one code-entry window the sign-in asks for an SMS code.
class PortalRuns {
 public:
  explicit PortalRuns(const InstallSettings& s)
      : s_(s), code_entry_(platform::make_code_entry_window(s.static_folder())) {}

  [[nodiscard]] Result<collect::RunSetup> setup(const std::string& account,
                                                const std::string& password) const {
    auto portals = collect::portals_from_settings();
    if (!portals) return portals.failure();
    collect::RunSetup setup;
    setup.account = account;
    setup.password = password;
    setup.portals = *portals;
    setup.wait_scale = s_.collect_wait_scale;
    setup.browser.download_folder = s_.program_folder / "downloaded_files";
    setup.code_entry = code_entry_.get();
    return setup;
  }

 private:
  InstallSettings s_;
  std::shared_ptr<platform::CodeEntryWindow> code_entry_;
};

// The words of a run's verdict, for the reason of a mission that did not complete.
const char* verdict(collect::CrawlResult r) {
  switch (r) {
    case collect::CrawlResult::complete:
      return "nothing was due";
    case collect::CrawlResult::collected:
      return "collected";
    case collect::CrawlResult::missing:
      return "the sign-in failed or items are still due";
    case collect::CrawlResult::unknown_mission:
      return "unknown mission";
  }
  return "unknown mission";
}

// A mission that must end `collected` (the sign-in check, the first catalogue).
Status completed(const Result<collect::CrawlResult>& r, const std::string& mission) {
  if (!r) return r.failure();
  if (*r != collect::CrawlResult::collected)
    return fail("the seller portal's " + mission + " did not complete: " + verdict(*r));
  return ok();
}

// What one apply run made of an account's queued changes, in the ads pages' words.
AdApplyAnswer ad_apply_answer(const Result<ads::ApplyReport>& report) {
  AdApplyAnswer answer;
  if (!report) {
    answer.message = report.error();
    return answer;
  }
  answer.ok = true;
  for (const auto& row : report->rows) {
    if (row.took) {
      ++answer.took;
      continue;
    }
    // The change list names kinds by their labels and shows campaign rows without a group.
    const auto kind = ads::kind_of_settype(row.kind);
    answer.missed.push_back({row.campaigncode,
                             row.groupcode == ads::kCampaignChange ? "" : row.groupcode,
                             kind ? std::string(kind->label) : row.kind,
                             row.keyword == ads::kNotKeyword ? "" : row.keyword, row.why});
  }
  return answer;
}

// The collection runs, the operations built on them and the scheduled collection.
void wire_collection(Services& out, const InstallSettings& s) {
  auto runs = std::make_shared<const PortalRuns>(s);
  out.daily_crawl = [runs](const std::string& account, const std::string& password,
                           const std::string& mission, const collect::Flash& flash,
                           const collect::ProgressSink& progress) -> Result<collect::CrawlResult> {
    auto setup = runs->setup(account, password);
    if (!setup) return setup.failure();
    setup->flash = flash;
    setup->progress = progress;
    // A run throws only on a store error, which ends it.
    return run_step(
        "collection of " + account,
        [&]() -> Result<collect::CrawlResult> { return collect::daily_crawl(*setup, mission); },
        "the collection stopped on a store error");
  };
  out.add_account_mission = [run = out.daily_crawl](const std::string& account,
                                                    const std::string& password) {
    return completed(run(account, password, "add_account", {}, {}), "first collection");
  };
  out.edit_account = [run = out.daily_crawl](const std::string& account,
                                             const std::string& password) {
    auto login_check = [&run](const std::string& a, const std::string& p) {
      return completed(run(a, p, "login_check", {}, {}), "sign-in");
    };
    return service::edit_account(account, password, login_check);
  };
  // The live refresh collects nothing in this release: its figures are never fresh.
  out.today_data = [](const std::string&, const std::string&) -> Status {
    return fail("today's live figures are not collected in this release");
  };
  // The ads pages' apply run of one account, the same run `plumaroctl ads apply` makes.
  out.apply_ad_changes = [runs](const std::string& account, const std::string& password) {
    auto setup = runs->setup(account, password);
    if (!setup) return ad_apply_answer(setup.failure());
    return ad_apply_answer(ads::apply_changes(*setup));
  };
  // The scheduled collection calls the operations wired so far.
  out.auto_task_action = [base = out] { return auto_task_action(base); };
}

// The keyword analysis's storefront search and the end of the program after the data reset.
void wire_keywords_and_reset(Services& out) {
  out.storefront_search = [](const std::string& keyword) -> Result<keywords::StorefrontFinds> {
    auto finds = collect::read_storefront_search(keyword);
    if (!finds) return finds.failure();
    return keywords::StorefrontFinds{finds->suggestions, finds->related};
  };
  out.quit_program = [] {
    // The answer that says the store was reset has to reach the window before the process ends;
    // the next start sets the store up again.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      std::_Exit(0);
    }).detach();
  };
}

}  // namespace

Services program_services(const InstallSettings& s) {
  Services out;
  wire_service_calls(out);
  wire_update(out);
  wire_desktop(out, s);
  wire_collection(out, s);
  wire_keywords_and_reset(out);
  return out;
}

}  // namespace plumaro::app
