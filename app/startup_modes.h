// What runs around the dispatch on the first argument: the ranking start of both modes, the
// daily task registration of the start page, crawl mode's sequence and the services the program
// wires into the pages.
#pragma once

#include <memory>

#include "app/services.h"
#include "common/settings.h"
#include "platform/task_scheduler.h"

namespace plumaro::app {

// Starts the ranking explorer when keywords are tracked and some were not searched today.
// Every error is logged and goes no further: it never stops start-up.
void keyword_ranking_auto();

// Registers (or refreshes) the daily 08:00 start of `plumaro crawl` and removes the tasks that
// earlier installations registered (the name kept in table scheduler_name, and
// "Plumaro_ranking"). Failures of the removals are logged and go no further; a failure when the
// registration failed.
[[nodiscard]] Status create_daily_schedule(platform::TaskScheduler& scheduler,
                                           const InstallSettings& s);

// How crawl mode ended: its exit code, and whether the user asked the summary window for the main
// window, which the caller then opens in this process.
struct CrawlEnd {
  int code = 0;
  bool open_window = false;
};

// Crawl mode: version check, scheduled collection, ranking start, and last the summary window of
// yesterday's figures (printed instead when it cannot be shown), so that nothing after the
// collection depends on how the user leaves the window.
[[nodiscard]] CrawlEnd run_crawl(const Services& services);

// The services of the installed program.
[[nodiscard]] Services program_services(const InstallSettings& s);

// Makes sure the installation has a session-signing key: generates one at first start, stores it
// in the settings file and in `s` (before start_up() installs `s`). Returns the key as bytes.
// Throws std::invalid_argument for a malformed stored key.
std::string ensure_signing_key(InstallSettings& s);

}  // namespace plumaro::app
