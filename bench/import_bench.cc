// Import benchmark: the 100,000-row ad report workbook into an account with 3,000 options (read,
// sum, write adsreport, rewrite the ad figures of total), and a 20,000-option price workbook.
// Prints the time of each run, the median of the runs (five by default) and its ratio to the
// goal (ad report under 1 s). The workbooks are written once by make_import_data.py into
// <build>/bench-data/.
//
//   import_bench [--runs N] [--openpyxl]
// --openpyxl also times openpyxl reading the ad report, for comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/testing/testing.h"
#include "importers/ads_import.h"
#include "importers/catalogue.h"
#include "store/testing_store.h"
#include "workbook/table.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;

std::filesystem::path data_file(const char* kind, const char* name) {
  const auto dir = std::filesystem::path(PLUMARO_BUILD_ROOT) / "bench-data";
  const auto file = dir / name;
  if (!std::filesystem::exists(file)) {
    std::filesystem::create_directories(dir);
    std::printf("writing %s with openpyxl (once)...\n", file.c_str());
    std::fflush(stdout);
    const std::string cmd = std::string("/usr/bin/python3 '") + PLUMARO_SOURCE_ROOT +
                            "/bench/make_import_data.py' " + kind + " '" + file.string() +
                            ".tmp' && mv '" + file.string() + ".tmp' '" + file.string() + "'";
    std::string out;
    if (testing::run_command(cmd, &out) != 0) {
      std::fprintf(stderr, "cannot write %s:\n%s\n", file.c_str(), out.c_str());
      std::exit(1);
    }
  }
  return file;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool openpyxl = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--openpyxl") == 0) openpyxl = true;
  }
  const auto ads = data_file("ads", "import_ads_report_100k.xlsx");
  const auto price = data_file("price", "import_price_20k.xlsx");

  clock::ScopedPin pin("2025-06-15 08:00:00");  // the report's last day is yesterday
  store::testing::TestStore store;
  {
    // The account: 3,000 options in 600 products, 40 campaigns of 300 groups (as the report names
    // them).
    auto db = store.db();
    SQLite::Transaction tx(db);
    SQLite::Statement opt(
        db,
        "INSERT INTO optlist (account, optcode, prdcode, deltype, price) VALUES (?, ?, ?, ?, ?)");
    for (int i = 0; i < 3000; ++i) {
      opt.bind(1, "seller1");
      opt.bind(2, std::to_string(90000000000LL + i));
      opt.bind(3, std::to_string(1000000 + i / 5));
      opt.bind(4, i % 3 == 0 ? "jet" : "direct");
      opt.bind(5, 10000 + i);
      opt.exec();
      opt.reset();
    }
    SQLite::Statement grp(
        db,
        "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname) VALUES (?, ?, ?, ?)");
    for (int g = 0; g < 300; ++g) {
      char name[32];
      std::snprintf(name, sizeof name, "그룹 %03d", g);
      grp.bind(1, "seller1");
      grp.bind(2, std::to_string(3000000000LL + g % 40));
      grp.bind(3, std::to_string(4000000000LL + g));
      grp.bind(4, name);
      grp.exec();
      grp.reset();
    }
    tx.commit();
  }

  {
    // The floor: the workbook reader walking every cell of the report as text.
    const auto start = Clock::now();
    const double cpu0 = cpu_seconds();
    xlsx::Workbook wb(ads);
    xlsx::Table t(wb, size_t{0});
    size_t cells = 0;
    while (t.next()) {
      for (uint32_t c = 0; c < 18; ++c) cells += t.text(c).size();
    }
    std::printf("reader alone, every cell of the ad report as text: %.3f s wall, %.3f s CPU\n",
                seconds_since(start), cpu_seconds() - cpu0);
  }

  constexpr double kGoal = 1.0;
  std::printf("adsReportUpdate, 100,000-row report, 3,000 options (goal %.1f s)\n", kGoal);
  std::vector<double> walls, cpus;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    const double cpu0 = cpu_seconds();
    const auto result = importers::adsReportUpdate(ads, "seller1");
    const double s = seconds_since(start);
    const double cpu = cpu_seconds() - cpu0;
    std::printf("  run %d: %.3f s wall, %.3f s CPU  (%.2f of the goal)  -> %s\n", r + 1, s, cpu,
                s / kGoal, std::string(importers::result_word(result)).c_str());
    if (!result) std::printf("    %s\n", result.failure().text().c_str());
    walls.push_back(s);
    cpus.push_back(cpu);
  }
  if (!walls.empty()) {
    // Run 1 imports into an empty table, the others replace the same days. This machine's speed
    // varies from minute to minute (shared virtual cores): the median is what a seller may see,
    // the CPU time what the import costs whatever else runs.
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    const double median = walls[walls.size() / 2];
    std::printf("  ad report, median of %d runs: %.3f s wall (%.2f of the goal), %.3f s CPU\n",
                runs, median, median / kGoal, cpus[cpus.size() / 2]);
  }
  {
    auto db = store.db();
    std::printf("  adsreport rows: %lld, total rows with ad cost: %lld\n",
                static_cast<long long>(db.execAndGet("SELECT COUNT(*) FROM adsreport").getInt64()),
                static_cast<long long>(
                    db.execAndGet("SELECT COUNT(*) FROM total WHERE adscost > 0").getInt64()));
  }

  std::printf("priceFileUpdate, 20,000 options\n");
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    const double cpu0 = cpu_seconds();
    const auto result = importers::priceFileUpdate(price, "seller1");
    const double s = seconds_since(start);
    std::printf("  run %d: %.3f s wall, %.3f s CPU  -> %s\n", r + 1, s, cpu_seconds() - cpu0,
                result ? "true" : "false");
    if (!result) std::printf("    %s\n", result.failure().text().c_str());
  }

  if (openpyxl) {
    const auto start = Clock::now();
    std::string out;
    testing::run_command(
        "/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1], "
        "read_only=True); n=sum(1 for _ in wb.worksheets[0].iter_rows(values_only=True)); "
        "print(n)\" '" +
            ads.string() + "'",
        &out);
    const double s = seconds_since(start);
    std::printf("openpyxl reading the ad report alone: %.3f s\n", s);
  }
  return 0;
}
