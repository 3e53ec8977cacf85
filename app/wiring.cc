// The real operations behind the pages. An operation that this build does not provide stays
// empty, which the routes treat as a failed call.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ads/applier.h"
#include "ads/change_kinds.h"
#include "app/crawl.h"
#include "app/startup_modes.h"
#include "collect/daily_crawl.h"
#include "collect/routine.h"
#include "collect/storefront_search.h"
#include "common/version.h"
#include "platform/code_entry.h"
#include "platform/notifier.h"
#include "platform/process.h"
#include "service/client.h"
#include "service/credentials.h"
#include "service/update.h"

namespace plumaro::app {

Services program_services(const InstallSettings& s) {
  Services out;

  out.return_user = [] {
    std::vector<ServiceUser> users;
    for (const auto& u : service::return_user()) users.push_back({u.email, u.password});
    return users;
  };
  out.rest_api_Login = [](const std::string& email, const std::string& password) {
    auto cnt = service::rest_api_Login(email, password);
    return cnt ? LoginResult{true, static_cast<int>(*cnt)} : LoginResult{};
  };
  out.send_password_via_email = [](const std::string& email) {
    return service::send_password_via_email(email);
  };
  out.rest_api_coupang_accounts = []() -> std::optional<std::vector<ServiceAccount>> {
    auto list = service::rest_api_coupang_accounts();
    if (!list || !list->is_array()) return std::nullopt;
    std::vector<ServiceAccount> accounts;
    for (const auto& a : *list) {
      if (!a.is_object()) continue;
      accounts.push_back({a.value("account", ""), a.value("password", "")});
    }
    return accounts;
  };
  out.decrypt = [](const std::string& token) -> std::optional<std::string> {
    try {
      return service::decrypt(token);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  out.rest_api_add_coupang_accounts = [](const std::string& account, const std::string& password) {
    return service::rest_api_add_coupang_accounts(account, password);
  };
  out.rest_api_delete_coupang_account = [](const std::string& account) {
    return service::rest_api_delete_coupang_account(account);
  };
  out.delete_account = [](const std::string& sid) { return service::delete_account(sid); };
  out.account_info = [] { return nlohmann::json::parse(service::account_info().dump()); };
  out.get_accounts = [] { return service::get_accounts(); };
  out.get_notice = [] { (void)service::get_notice(); };

  out.auto_update = [] {
    const service::UpdateOutcome r = service::auto_update(
        version::plumaro_ver, version::venv_ver, version::explorer_ver, version::updater_ver);
    using K = service::UpdateOutcome::Kind;
    return UpdateAnswer{r.ok()                 ? UpdateAnswer::done
                        : r.kind == K::refused ? UpdateAnswer::refused
                                               : UpdateAnswer::failed,
                        r.message};
  };
  out.is_need_update = []() -> std::optional<bool> {
    auto v = service::version_check();
    if (!v) return std::nullopt;
    // Installed not older than published is up to date; see service::is_need_update.
    return v->plumaro > version::plumaro_ver && std::fabs(v->plumaro - version::plumaro_ver) > 1e-9;
  };

  // PLUMARO_NO_SCHEDULE (set by the demo) keeps the machine's timers and crontab untouched.
  const char* no_schedule = std::getenv("PLUMARO_NO_SCHEDULE");
  if (!no_schedule || !*no_schedule)
    out.create_daily_schedule = [s] {
      auto scheduler = platform::system_scheduler();
      (void)create_daily_schedule(*scheduler, s);
    };
  std::shared_ptr<platform::Notifier> notifier =
      platform::desktop_notifier(s.static_folder() / "icon.png");
  out.send_window_message = [notifier](const std::string& text) {
    std::thread([notifier, text] { notifier->send_window_message(text); }).detach();
  };
  out.open_with_default_app = [](const std::string& path) {
    try {
      (void)platform::start_detached("/usr/bin/xdg-open", {path});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  out.keyword_ranking_auto = [] { keyword_ranking_auto(); };

  // ---- Daily collection ----
  // One code-entry window for the process: the sign-in asks it for an SMS code.
  std::shared_ptr<platform::CodeEntryWindow> code_entry =
      platform::make_code_entry_window(s.static_folder());
  out.daily_crawl = [s, code_entry](const std::string& account, const std::string& password,
                                    const std::string& mission, const collect::Flash& flash,
                                    const collect::ProgressSink& progress) {
    auto portals = collect::portals_from_settings();
    if (!portals) throw std::runtime_error(portals.error());
    collect::RunSetup setup;
    setup.account = account;
    setup.password = password;
    setup.portals = *portals;
    setup.wait_scale = s.collect_wait_scale;
    setup.browser.download_folder = s.program_folder / "downloaded_files";
    setup.code_entry = code_entry.get();
    setup.flash = flash;
    setup.progress = progress;
    return collect::daily_crawl(setup, mission);
  };
  out.add_account_mission = [run = out.daily_crawl](const std::string& account,
                                                    const std::string& password) {
    return run(account, password, "add_account", {}, {}) == collect::CrawlResult::collected;
  };
  out.edit_account = [run = out.daily_crawl](const std::string& account,
                                             const std::string& password) -> std::string {
    auto login_check = [&run](const std::string& a, const std::string& p) {
      return run(a, p, "login_check", {}, {}) == collect::CrawlResult::collected;
    };
    switch (service::edit_account(account, password, login_check)) {
      case service::EditResult::changed:
        return "true";
      case service::EditResult::equal:
        return "equal";
      case service::EditResult::failed:
        return "false";
    }
    return "false";
  };
  // The live refresh collects nothing in this release: its figures are never fresh.
  out.today_data = [](const std::string&, const std::string&) { return false; };
  out.show_custom_notification = [static_folder =
                                      s.static_folder()](const platform::SummaryFigures& figures) {
    return platform::show_custom_notification(figures, static_folder);
  };
  // The scheduled collection calls the operations above.
  out.auto_task_action = [base = out] { return auto_task_action(base); };

  // Ads pages: the apply run of one account, the same run `plumaroctl ads apply` makes.
  out.apply_ad_changes = [s, code_entry](const std::string& account, const std::string& password) {
    AdApplyAnswer answer;
    auto portals = collect::portals_from_settings();
    if (!portals) {
      answer.message = portals.error();
      return answer;
    }
    collect::RunSetup setup;
    setup.account = account;
    setup.password = password;
    setup.portals = *portals;
    setup.wait_scale = s.collect_wait_scale;
    setup.browser.download_folder = s.program_folder / "downloaded_files";
    setup.code_entry = code_entry.get();
    auto report = ads::apply_changes(setup);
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
  };

  // ---- Keyword analysis and the data reset ----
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
  return out;
}

}  // namespace plumaro::app
