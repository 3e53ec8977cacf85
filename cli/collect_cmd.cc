/*
 * Turns the item words into a checked list, builds the run setup, asks for the automation lock,
 * collects, and prints one line per item. Names are checked before the setup is built, so a
 * mistyped item ends the command early. The lock is held just around the collecting, and the
 * reports are printed after its release. A failed item sets the caller's exit code, while an
 * unknown name or a refused lock leaves by exception.
 */
#include "cli/collect_cmd.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/run_setup.h"
#include "collect/automation_lock.h"
#include "collect/items.h"

namespace plumaro::cli {
namespace {

// Frees the automation lock however the command ends.
struct LockHeld {
  ~LockHeld() {
    // An exception leaving a destructor ends the program, so it is swallowed here.
    try {
      (void)collect::end_process();
    } catch (...) {
      // The lock goes stale after ten minutes on its own.
    }
  }
};

}  // namespace

void add_collect_command(CLI::App& app, const std::string& home, int& exit_code) {
  auto item = std::make_shared<std::vector<std::string>>();
  auto account = std::make_shared<std::string>();
  std::string names;
  for (const auto& n : collect::item_names()) names += (names.empty() ? "" : ", ") + n;
  auto* cmd =
      app.add_subcommand("collect",
                         "collect from the portals with the account's sign-in (password in the "
                         "environment variable PLUMARO_PORTAL_PASSWORD)");
  cmd->add_option("items", *item, "what to collect: all, or one or more of " + names)->required();
  cmd->add_option("--account", *account, "seller account (portal login name)")->required();
  cmd->callback([item, account, &home, &exit_code] {
    std::vector<std::string> items;
    const auto& known = collect::item_names();
    for (const auto& name : *item) {
      // "all" replaces the names gathered so far and stops the loop, so names after it are not
      // checked.
      if (name == "all") {
        items = known;
        break;
      }
      if (std::find(known.begin(), known.end(), name) == known.end())
        throw CLI::ValidationError("items", "unknown item \"" + name + "\"");
      items.push_back(name);
    }
    collect::RunSetup setup = portal_run_setup(home, *account);
    setup.progress = [](const collect::RunStep& step) {
      std::printf("> %s\n", collect::describe(step).c_str());
      std::fflush(stdout);
    };

    // Must precede LockHeld: its destructor calls end_process, which must not run when another run
    // holds the lock.
    if (!collect::is_usable("auto"))
      throw std::runtime_error("another collection run holds the automation lock; try later");
    std::vector<collect::ItemReport> reports;
    {
      LockHeld lock;
      reports = collect::collect_items(items, setup);
    }
    for (const auto& r : reports) {
      switch (r.outcome) {
        case collect::Outcome::collected:
          std::printf("%s: collected\n", r.item.c_str());
          break;
        case collect::Outcome::skipped:
          std::printf("%s: skipped: %s\n", r.item.c_str(), r.why.c_str());
          break;
        case collect::Outcome::failed:
          std::printf("%s: failed: %s\n", r.item.c_str(), r.why.c_str());
          exit_code = 1;
          break;
      }
    }
  });
}

}  // namespace plumaro::cli
