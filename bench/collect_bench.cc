// Collection benchmark: `collect all` for the simulated marketplace's demo account made big (300
// options, 90 days of history), run the way `plumaroctl collect all` runs it, in headless
// Chromium. First with the waits scaled to 0: the time of each item, the browser's start and the
// sign-in. Then, after forgetting today's collection, with the waits at 1 as in an installation:
// the run's time against the sum of the fixed pauses the routines owe the portals (counted as
// they are taken, at their installation length), and the overhead above them (goal under 20 %).
//
//   collect_bench [--options N] [--days D] [--scaled-only]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "collect/automation_lock.h"
#include "collect/items.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "store/reset.h"

namespace {

using namespace plumaro;

const char* const kAccount = "wingseller01";
constexpr double kOverheadGoal = 0.20;

const char* outcome_word(collect::Outcome o) {
  switch (o) {
    case collect::Outcome::collected:
      return "collected";
    case collect::Outcome::skipped:
      return "skipped";
    case collect::Outcome::failed:
      return "failed";
  }
  return "?";
}

struct Run {
  std::vector<collect::ItemReport> items;
  collect::RunStart start;
  double seconds = 0;
  bool all_collected = true;
};

Run collect_all(const collect::Portals& portals, const std::filesystem::path& downloads,
                double wait_scale) {
  collect::RunSetup setup;
  setup.account = kAccount;
  setup.password = "sim-secret";
  setup.portals = portals;
  setup.wait_scale = wait_scale;
  setup.browser.download_folder = downloads;
  if (!collect::is_usable("auto")) {
    std::fprintf(stderr, "the automation lock is held\n");
    std::exit(1);
  }
  Run run;
  const auto began = std::chrono::steady_clock::now();
  run.items = collect::collect_items(collect::item_names(), setup, &run.start);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  (void)collect::end_process();
  for (const auto& r : run.items) {
    if (r.outcome != collect::Outcome::collected) run.all_collected = false;
  }
  return run;
}

void print_items(const Run& run, bool with_pauses) {
  std::printf("  %-18s %-10s %9s%s\n", "item", "outcome", "time s",
              with_pauses ? "  pauses s" : "");
  for (const auto& r : run.items) {
    std::printf("  %-18s %-10s %9.2f", r.item.c_str(), outcome_word(r.outcome), r.seconds);
    if (with_pauses) std::printf("  %8.1f", r.fixed_pauses);
    if (!r.why.empty()) std::printf("  (%s)", r.why.c_str());
    std::printf("\n");
  }
  std::printf("  %-29s %9.2f", "browser start and sign-in", run.start.seconds);
  if (with_pauses) std::printf("  %8.1f", run.start.fixed_pauses);
  std::printf("\n  %-29s %9.2f\n", "whole run", run.seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int options = 300, days = 90;
  bool scaled_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--options") == 0 && i + 1 < argc) options = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc) days = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--scaled-only") == 0) scaled_only = true;
  }

  // The sim and the shipped files of this build, wherever the bench is started from.
  setenv("PLUMARO_BUILD_DIR", PLUMARO_BUILD_ROOT, 0);
  testing::TempDir dir;
  const auto home = dir.path() / "home";
  std::filesystem::create_directories(home / "static");
  std::filesystem::create_directories(dir.path() / "tmp");
  std::filesystem::copy_file(testing::build_dir() / "bin/static/coupangfee.db",
                             home / "static/coupangfee.db");
  const auto settings = dir.path() / "plumaro.toml";
  testing::SimProcess sim({"--settings", settings.string(), "--options", std::to_string(options),
                           "--days", std::to_string(days)});
  // The sim's settings point the program at it; the browser's profile goes under the bench's
  // folder, so that nothing of it outlives the run.
  setenv("PLUMARO_CONFIG", settings.c_str(), 1);
  setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
  app::start_up(std::optional<std::filesystem::path>(home));
  auto portals = collect::portals_from_settings();
  if (!portals) {
    std::fprintf(stderr, "%s\n", portals.error().c_str());
    return 1;
  }

  std::printf("collect all, %s with %d options and %d days of history, waits scaled to 0\n",
              kAccount, options, days);
  const Run scaled = collect_all(*portals, home / "downloaded_files_0", 0);
  print_items(scaled, false);
  if (!scaled.all_collected) std::printf("  NOT EVERY ITEM WAS COLLECTED\n");
  if (scaled_only) return scaled.all_collected ? 0 : 1;

  // Today's collection forgotten (and today's rows), so that every item is due again.
  if (auto s = store::initialize("0", "part", kAccount); !s) {
    std::fprintf(stderr, "%s\n", s.error().c_str());
    return 1;
  }
  std::printf("collect all again, waits at 1 (as in an installation)\n");
  const Run full = collect_all(*portals, home / "downloaded_files_1", 1);
  print_items(full, true);
  double pauses = full.start.fixed_pauses;
  for (const auto& r : full.items) pauses += r.fixed_pauses;
  const double overhead = pauses > 0 ? full.seconds / pauses - 1 : 0;
  std::printf(
      "  run %.1f s against %.1f s of fixed pauses: overhead %.0f %% (goal under %.0f %%)\n",
      full.seconds, pauses, overhead * 100, kOverheadGoal * 100);
  if (!full.all_collected) std::printf("  NOT EVERY ITEM WAS COLLECTED\n");
  return scaled.all_collected && full.all_collected ? 0 : 1;
}
