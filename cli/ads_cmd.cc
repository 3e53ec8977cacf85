/*
 * Registers the ads subcommands with CLI11 and turns a parsed command line into a call of the ads
 * library, whose result goes to stdout. The add_ functions only declare options and a callback;
 * the work runs once the arguments are parsed, so option values live in shared_ptrs the callbacks
 * hold, while home and exit_code are the caller's variables and must outlive parsing. The
 * callbacks run start before the call that does the work, except apply, which gets its set-up from
 * portal_run_setup. Failures leave as exceptions: CLI::RuntimeError(2) for a wrong command line,
 * std::runtime_error with the reason otherwise. Single changes that did not take are reported
 * through exit_code instead.
 */
#include "cli/ads_cmd.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ads/applier.h"
#include "ads/change_list.h"
#include "ads/history.h"
#include "ads/queue.h"
#include "app/startup.h"
#include "cli/run_setup.h"

namespace plumaro::cli {

namespace {

// Shared by queue and drop; drop takes no operation, so there that field stays empty.
struct AdsArgs {
  std::string operation;
  std::vector<std::string> pairs;
};

// Prints the message itself because the exception carries only the exit code. Code 2 keeps a
// mistyped command apart from an operation that failed, which exits 1.
[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "plumaroctl ads: %s\n", message.c_str());
  throw CLI::RuntimeError(2);
}

ads::Form form_of(const std::vector<std::string>& pairs) {
  ads::Form form;
  for (const auto& pair : pairs) {
    const auto eq = pair.find('=');
    // The split is at the first '=', so keyword=a=b gives the value a=b and onoff= gives an empty
    // value, while "groupcode" and "=g1" are refused. A repeated name keeps its last value.
    if (eq == std::string::npos || eq == 0) usage("arguments are NAME=VALUE, not " + pair);
    form[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return form;
}

void start(const std::string& home) {
  std::optional<std::filesystem::path> h;
  // An empty home leaves h unset, so start_up is told that no folder was given rather than handed
  // an empty path.
  if (!home.empty()) h = std::filesystem::path(home);
  app::start_up(h);
}

void add_queue(CLI::App* ads_cmd, const std::string& home) {
  auto args = std::make_shared<AdsArgs>();
  auto* queue = ads_cmd->add_subcommand(
      "queue",
      "queue a change: queue OPERATION [NAME=VALUE ...]; prints what became of it as JSON "
      "(answer: queued, replaced, withdrawn, unchanged, refused or fail)");
  queue->add_option("operation", args->operation, "queue operation name")->required();
  queue->add_option("fields", args->pairs, "form fields as NAME=VALUE");
  // home is captured by reference, so its value is read when the callback runs, not when the
  // command is registered.
  queue->callback([args, &home] {
    bool found = false;
    std::string known;
    // The loop goes on after a match because it also gathers the names for the error message.
    for (const auto& o : ads::queue_operations()) {
      found = found || o.name == args->operation;
      known += "\n  " + o.name;
    }
    // The name and the pairs are checked before start, so a mistyped command exits without
    // starting anything up.
    if (!found) usage("unknown operation " + args->operation + "; known operations:" + known);
    const auto form = form_of(args->pairs);
    start(home);
    // The answer the page gets, failure included; a failure also exits 1 with its reason.
    auto answer = ads::queue(args->operation, form);
    std::printf("%s\n", ads::answer_json(answer).dump().c_str());
    if (!answer) throw std::runtime_error(args->operation + ": " + answer.failure().text());
  });
}

void add_list(CLI::App* ads_cmd, const std::string& home) {
  auto* list = ads_cmd->add_subcommand("list", "print the change list as JSON");
  list->callback([&home] {
    start(home);
    auto rows = ads::table_changeset_list();
    if (!rows) throw std::runtime_error(rows.failure().text());
    std::printf("%s\n", rows->dump().c_str());
  });
}

void add_drop(CLI::App* ads_cmd, const std::string& home) {
  auto args = std::make_shared<AdsArgs>();
  auto* drop = ads_cmd->add_subcommand("drop",
                                       "drop an entry: drop campaigncode=.. groupcode=.. "
                                       "settype=LABEL keyword=..");
  drop->add_option("fields", args->pairs, "form fields as NAME=VALUE");
  drop->callback([args, &home] {
    const auto form = form_of(args->pairs);
    start(home);
    // The form is passed on as given; a settype label that matches no kind comes back as a failure
    // and exits 1, not as a usage error.
    auto done = ads::delete_change_list(form);
    if (!done) throw std::runtime_error(done.failure().text());
    std::printf("dropped\n");
  });
}

// The history through the same operation as the pages and `plumaroctl report`.
void add_history(CLI::App* ads_cmd, const std::string& home) {
  // Holds only the options that were given: one left out has no entry, which differs from an empty
  // value.
  auto filter = std::make_shared<std::map<std::string, std::string>>();
  auto* history = ads_cmd->add_subcommand(
      "history",
      "print the changes the applier made or tried, with their effect, as JSON (newest first)");
  for (const auto& [name, what] : std::vector<std::pair<std::string, std::string>>{
           {"account", "seller account (all: every account)"},
           {"group", "ad group code"},
           {"keyword", "keyword"},
           {"from", "first applied day YYYY-MM-DD"},
           {"to", "last applied day YYYY-MM-DD"},
           {"kind", "kind of change (settype, e.g. change_cpc)"},
           {"days", "days compared before and after each change (default 7)"}}) {
    // The lambda runs during parsing, after this loop's vector is gone, so it keeps its own copy
    // of name. The option --group is stored under groupcode, so --group g1 becomes groupcode=g1;
    // the others keep their names.
    history->add_option_function<std::string>(
        "--" + name,
        [filter, name = name](const std::string& v) {
          (*filter)[name == "group" ? "groupcode" : name] = v;
        },
        what);
  }
  history->callback([filter, &home] {
    const Operation* op = nullptr;
    // op points into this container, so it has to outlive the loop and the run_operation call;
    // being static, it is also built only once.
    static const auto ops = ads::history_operations();
    for (const auto& o : ops)
      if (o.name == "ad_change_history") op = &o;
    start(home);
    auto result = run_operation(*op, *filter);
    if (!result) throw std::runtime_error("ads history: " + result.failure().text());
    std::printf("%s\n", result->dump().c_str());
  });
}

void add_undo(CLI::App* ads_cmd, const std::string& home) {
  // CLI11 converts the argument, so an id that is not an integer is refused before the callback
  // runs; as the option is required, the 0 is never used.
  auto undo_id = std::make_shared<int64_t>(0);
  auto* undo = ads_cmd->add_subcommand(
      "undo",
      "queue the inverse of a change of the history: undo ID; prints what became of it as JSON, "
      "as `ads queue` does");
  undo->add_option("id", *undo_id, "the change's id in `ads history`")->required();
  undo->callback([undo_id, &home] {
    start(home);
    // This only queues the inverse change; the portal keeps the present value until the next
    // apply.
    auto answer = ads::undo_change(*undo_id);
    std::printf("%s\n", ads::answer_json(answer).dump().c_str());
    if (!answer) throw std::runtime_error("undo: " + answer.failure().text());
  });
}

void add_apply(CLI::App* ads_cmd, const std::string& home, int& exit_code) {
  auto account = std::make_shared<std::string>();
  auto* apply = ads_cmd->add_subcommand(
      "apply",
      "make the account's queued changes in the advertising portal (password in the environment "
      "variable PLUMARO_PORTAL_PASSWORD); a line per change, exit 1 when any did not take");
  apply->add_option("--account", *account, "seller account (portal login name)")->required();
  apply->callback([account, &home, &exit_code] {
    const collect::RunSetup setup = portal_run_setup(home, *account);
    auto report = ads::apply_changes(setup);
    // Thrown when the run as a whole failed and there are no rows to print.
    if (!report) throw std::runtime_error(report.failure().text());
    for (const auto& row : report->rows) {
      // A keyword change reads "c1 g1 change_cpc shoes". A groupcode of campaign_change prints as
      // "-", which keeps the kind in third place.
      std::string what = row.campaigncode + " " +
                         (row.groupcode == "campaign_change" ? "-" : row.groupcode) + " " +
                         row.kind + (row.keyword.empty() ? "" : " " + row.keyword);
      if (row.took) {
        std::printf("%s: took\n", what.c_str());
      } else {
        std::printf("%s: failed: %s\n", what.c_str(), row.why.c_str());
        // Set rather than thrown, so the remaining rows are still printed. Nothing sets it back,
        // so one failure among many successes still gives exit 1.
        exit_code = 1;
      }
    }
  });
}

}  // namespace

void add_ads_command(CLI::App& app, const std::string& home, int& exit_code) {
  auto* ads_cmd =
      app.add_subcommand("ads", "the ad change queue: queue, list, drop, apply, history, undo");
  // Exactly one subcommand per call; a bare `plumaroctl ads` is an error.
  ads_cmd->require_subcommand(1);
  add_queue(ads_cmd, home);
  add_list(ads_cmd, home);
  add_drop(ads_cmd, home);
  add_history(ads_cmd, home);
  add_undo(ads_cmd, home);
  add_apply(ads_cmd, home, exit_code);
}

}  // namespace plumaro::cli
