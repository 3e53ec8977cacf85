// What the pages call outside the application shell: the maker's service, the collection run,
// the self-update, the scheduled task and the desktop notifications. Routes only see this table
// of functions, so tests can put fakes in place and the program wires the real operations in
// wiring.cc. Every function reports failure through its result, with the reason, and never
// throws; an empty function is an operation this build does not have (see call_service()).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "collect/daily_crawl.h"
#include "collect/flash.h"
#include "collect/progress.h"
#include "common/result.h"
#include "platform/summary_window.h"
#include "service/client.h"

#include "keywords/analysis.h"

namespace plumaro::app {

struct ServiceUser {
  std::string email;
  std::string password;  // in clear, only in memory for the automatic sign-in
};

struct ServiceAccount {
  std::string account;   // seller-portal login name
  std::string password;  // password token as the service keeps it
};

// The self-update as the update page shows it.
struct UpdateAnswer {
  enum Kind {
    done,     // the program is current or the update module was started
    failed,   // worth another try
    refused,  // a release failed a check; another try would fetch the same release
  };
  Kind kind = failed;
  std::string message;  // why, for the page
};

// What the scheduled collection leaves for crawl mode: whether it ran, and yesterday's figures
// for the summary window when yesterday had sales.
struct AutoTaskResult {
  bool ran = false;
  std::optional<platform::SummaryFigures> summary;
};

// What one apply run made of an account's queued ad changes.
struct AdApplyAnswer {
  bool ok = false;      // the run could try the changes (signed in, store readable)
  std::string message;  // why not, when it could not
  struct Row {
    std::string campaigncode, groupcode, settype, keyword;  // as the change list shows them
    std::string why;                                        // what the portal showed instead
  };
  int took = 0;             // changes found in effect after saving
  std::vector<Row> missed;  // changes the portal did not take
};

struct Services {
  // Maker's service and its local mirror.
  std::function<Result<std::vector<ServiceUser>>()> return_user;
  // The number of seller accounts registered with the service (`cnt_wing`).
  std::function<Result<int>(const std::string& email, const std::string& password)> rest_api_Login;
  std::function<Status(const std::string& email)> send_password_via_email;
  std::function<Result<std::vector<ServiceAccount>>()> rest_api_coupang_accounts;
  std::function<Result<std::string>(const std::string& token)> decrypt;
  std::function<Status(const std::string& account, const std::string& password)>
      rest_api_add_coupang_accounts;
  std::function<Status(const std::string& account)> rest_api_delete_coupang_account;
  std::function<Status(const std::string& sid)> delete_account;
  std::function<Result<nlohmann::json>()> account_info;  // {account_number, account_list}
  std::function<Result<std::vector<std::string>>()> get_accounts;
  std::function<Result<service::EditResult>(const std::string& account,
                                            const std::string& password)>
      edit_account;
  std::function<Status()> get_notice;

  std::function<UpdateAnswer()> auto_update;
  // Published program version differs from ours; a failure when it cannot be told.
  std::function<Result<bool>()> is_need_update;

  // Collection run, mission add_account: portal sign-in and the first catalogue collection.
  std::function<Status(const std::string& account, const std::string& password)>
      add_account_mission;
  // Scheduled collection of crawl mode (crawl.h); `ran` is false when nothing was collected.
  std::function<AutoTaskResult()> auto_task_action;

  // ---- Daily collection (routes_collect.cc, crawl.cc) ----
  // One seller account's collection run with `mission`: its messages go to `flash`, its steps to
  // `progress` (either may be empty). A failure (no portal address, a store error) ends the
  // collection; the run's own verdict is the value.
  std::function<Result<collect::CrawlResult>(
      const std::string& account, const std::string& password, const std::string& mission,
      const collect::Flash& flash, const collect::ProgressSink& progress)>
      daily_crawl;
  // Today's live figures of one account; a failure when they could not be refreshed.
  std::function<Status(const std::string& account, const std::string& password)> today_data;
  // The summary window of yesterday's figures; blocks until it is gone.
  std::function<platform::SummaryChoice(const platform::SummaryFigures&)> show_custom_notification;

  // Operating system.
  std::function<Status()> create_daily_schedule;
  // Shows the toast on a thread of its own and returns at once.
  std::function<void(const std::string& text)> send_window_message;
  // Opens a file with the application the desktop registers for it (the cost workbook); a failure
  // when it cannot be started.
  std::function<Status(const std::string& path)> open_with_default_app;
  // Ranking start (keyword_ranking_auto).
  std::function<void()> keyword_ranking_auto;

  // Ads pages: makes the queued ad changes of one seller account in the advertising portal.
  // `password` is the account's portal password in clear, only in memory for the sign-in.
  std::function<AdApplyAnswer(const std::string& account, const std::string& password)>
      apply_ad_changes;

  // Keyword analysis: the storefront's suggestions and related searches (the automated browser).
  keywords::Storefront storefront_search;
  // Ends the program soon after the current answer went out (the full data reset).
  std::function<void()> quit_program;
};

// Services that answer every call with failure (a program built without the real operations).
[[nodiscard]] Services unavailable_services();

// What an operation this build does not have answers.
[[nodiscard]] inline Failure not_available(const char* what) {
  return fail(std::string(what) + " is not available in this build");
}

// Calls an operation of the services table that answers a Result or Status, or answers
// not_available() for an empty one. The operations never throw, so nothing is caught here.
template <typename F, typename... A>
[[nodiscard]] auto call_service(const char* what, const F& fn, A&&... args)
    -> decltype(fn(std::forward<A>(args)...)) {
  if (!fn) return not_available(what);
  return fn(std::forward<A>(args)...);
}

}  // namespace plumaro::app
