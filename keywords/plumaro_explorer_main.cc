// plumaro-explorer: ranks the tracked keywords that were not ranked today and exits. Plumaro
// starts it detached; an operator may start it by hand. A second explorer started while one runs
// exits at once, and SIGTERM or SIGINT end it before its next page without a half-written day.
//
//   plumaro-explorer [--config FILE] [--home DIR] [--pace-ms N] [--max-pages N] [--notify]
//
// Exit codes: 0 done (also: nothing due, or another explorer is running), 1 a keyword could not be
// ranked or the store cannot be used, 2 usage.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

#include "common/clock.h"
#include "common/settings.h"
#include "keywords/ranking_explorer.h"
#include "platform/notifier.h"

namespace {
std::atomic<bool> g_stop{false};
void request_stop(int) { g_stop = true; }

void say(const std::string& line) {
  std::printf("%s plumaro-explorer: %s\n", plumaro::clock::now_text().c_str(), line.c_str());
  std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
  using namespace plumaro;
  CLI::App cli{"plumaro-explorer: ranks the tracked keywords in the storefront's search"};
  std::string config, home;
  std::optional<int> pace_ms;
  int max_pages = 10;
  cli.add_option("--config", config,
                 "installation settings (default: $PLUMARO_CONFIG or "
                 "plumaro.toml beside the program)");
  cli.add_option("--home", home, "program folder whose catalogue marks the seller's items");
  cli.add_option("--pace-ms", pace_ms, "pause between two pages (default: [explorer] pace_ms)")
      ->check(CLI::Range(0, 600000));
  cli.add_option("--max-pages", max_pages, "search pages read per keyword")
      ->check(CLI::Range(1, 50));
  bool notify = false;
  cli.add_flag("--notify", notify,
               "show a desktop notification with the count of ranked keywords when a run that "
               "had keywords to rank ends (Plumaro's starts ask for it)");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }

  InstallSettings s;
  try {
    std::optional<std::filesystem::path> h;
    if (!home.empty()) h = std::filesystem::path(home);
    s = load_settings(config, h);
    install_settings(s);
  } catch (const std::exception& e) {
    say(e.what());
    return 1;
  }

  keywords::ExplorerLock lock(s.seldb_path());
  if (!lock.held()) {
    if (lock.busy()) {
      say("another explorer is running; this one ends");
      return 0;
    }
    say("cannot make the lock file beside " + s.seldb_path().string());
    return 1;
  }
  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);

  keywords::ExplorerOptions o;
  o.storefront = s.storefront_base_url;
  o.seldb = s.seldb_path();
  o.catalogue = s.db_path();
  o.pace = std::chrono::milliseconds(pace_ms.value_or(s.explorer_pace_ms));
  o.max_pages = max_pages;
  o.stop = &g_stop;
  o.progress = say;
  std::unique_ptr<platform::Notifier> notifier;
  if (notify) {
    notifier = platform::desktop_notifier(s.static_folder() / "icon.png");
    o.notifier = notifier.get();
  }
  const auto done = keywords::run_explorer(o);
  if (!done) {
    say(done.failure().text());
    return 1;
  }
  say("done: " + std::to_string(done->ranked) + " keywords ranked" +
      (done->failed.empty() ? "" : ", " + std::to_string(done->failed.size()) + " not") +
      (done->stopped ? ", stopped" : ""));
  return done->failed.empty() ? 0 : 1;
}
