// Reading the ad change history with each change's effect, timed against the report goal (300 ms).
//
// The store (made once into <build>/bench-data/history-v1/): one account with the ads benchmark's
// shape of ad report (300 groups in 30 campaigns, 8 search keywords, 2 options and 2 placements a
// group and day, a year: 3,504,000 rows) and a year of changes: 3,000 applied bid changes, 600
// applied group settings and 400 failed attempts (4,000 rows). Prints, best of five,
// `ad_change_history` of the account (every change with its effect, 7 and 14 days compared), of
// one group and of one month, as `plumaroctl report` runs them, with the ratio to the goal; and
// the first read after the kept effects are dropped, which sums every change's days once.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ads/operations.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/db.h"
#include "store/store.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kNow = "2025-12-20 10:00:00";
constexpr const char* kAccount = "seller";
constexpr int kCampaigns = 30, kGroups = 300, kKeywords = 8, kDays = 365;
constexpr int kBidChanges = 3000, kSettings = 600, kFailed = 400;

std::string keyword_of(int g, int k) {
  return "키워드" + std::to_string(g) + "_" + std::to_string(k);
}

void fill(const InstallSettings& settings) {
  auto db = store::open_database(settings.db_path(), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA synchronous = OFF");
  db.exec("PRAGMA journal_mode = OFF");
  std::mt19937_64 rng(30);
  SQLite::Transaction tx(db);
  SQLite::Statement group(
      db,
      "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, pricing,"
      " isactive, roastarget, keywordtargeting) VALUES (?, ?, ?, ?, 'MANUAL_BID', 300, 1, 300,"
      " 'MANUAL')");
  SQLite::Statement report(
      db,
      "INSERT INTO adsreport (account, adsdate, campaigncode, groupcode, prdcode, exeoptcode,"
      " soldoptcode, dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost,"
      " adsorderq, adsorderamount, adsorderq14, adsorderamount14) VALUES (?1, ?2, ?3, ?4, ?5, ?6,"
      " ?6, ?7, ?8, ?8, ?9, ?10, ?11, ?12, ?13, ?12, ?13)");
  const std::string first = clock::days_before_today(kDays);
  for (int g = 0; g < kGroups; ++g) {
    const std::string campaign = std::to_string(500000 + g % kCampaigns);
    const std::string code = std::to_string(900000 + g);
    group.reset();
    group.bind(1, kAccount);
    group.bind(2, campaign);
    group.bind(3, code);
    group.bind(4, "광고그룹 " + std::to_string(g));
    group.exec();
    for (int d = 0; d < kDays; ++d) {
      const std::string day = clock::add_days(first, d);
      for (int k = 0; k < kKeywords; ++k)
        for (int o = 0; o < 2; ++o)
          for (const char* placement : {"검색 영역", "비검색 영역"}) {
            const int64_t cost = static_cast<int64_t>(rng() % 3000);
            const int64_t orders = rng() % 4 == 0 ? 1 : 0;
            report.reset();
            report.bind(1, kAccount);
            report.bind(2, day);
            report.bind(3, campaign);
            report.bind(4, code);
            report.bind(5, std::to_string(70000000 + g));
            report.bind(6, std::to_string(80000000000LL + g * 2 + o));
            report.bind(7, placement);
            report.bind(8, keyword_of(g, k));
            report.bind(9, cost * 3);
            report.bind(10, cost / 300);
            report.bind(11, cost);
            report.bind(12, orders);
            report.bind(13, orders * cost * static_cast<int64_t>(rng() % 9));
            report.exec();
          }
    }
  }
  SQLite::Statement change(
      db,
      "INSERT INTO adchangehistory (account, campaigncode, campaignname, groupcode, groupname,"
      " settype, keyword, shown, prev, toward, queuedat, appliedat, runid, outcome, reason)"
      " VALUES (?, ?, '캠페인', ?, '광고그룹', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  auto add = [&](int g, const std::string& settype, const std::string& keyword, int day_no,
                 bool failed) {
    const std::string day = clock::add_days(first, day_no);
    change.reset();
    change.bind(1, kAccount);
    change.bind(2, std::to_string(500000 + g % kCampaigns));
    change.bind(3, std::to_string(900000 + g));
    change.bind(4, settype);
    change.bind(5, keyword);
    change.bind(6, "300");
    change.bind(7, "300");
    change.bind(8, std::to_string(100 * (1 + rng() % 9)));
    change.bind(9, clock::add_days(day, -1) + " 21:00:00");
    change.bind(10, day + " 09:" + std::to_string(10 + g % 50) + ":00");
    change.bind(11, "run-" + day);
    change.bind(12, failed ? "failed" : "applied");
    change.bind(13, failed ? "the portal shows 300 after saving" : "");
    change.exec();
  };
  for (int i = 0; i < kBidChanges; ++i)
    add(static_cast<int>(rng() % kGroups), "change_cpc",
        keyword_of(static_cast<int>(rng() % kGroups), static_cast<int>(rng() % kKeywords)),
        static_cast<int>(rng() % kDays), false);
  for (int i = 0; i < kSettings; ++i)
    add(static_cast<int>(rng() % kGroups), i % 2 ? "group_roas" : "nonkeyword_pricing",
        "notkeyword", static_cast<int>(rng() % kDays), false);
  for (int i = 0; i < kFailed; ++i)
    add(static_cast<int>(rng() % kGroups), "change_cpc", keyword_of(0, 0),
        static_cast<int>(rng() % kDays), true);
  tx.commit();
  db.exec("ANALYZE");
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

fs::path bench_home() {
  const fs::path home = fs::path(PLUMARO_BUILD_ROOT) / "bench-data" / "history-v1";
  if (fs::exists(load_settings(home / "plumaro.toml", home).db_path())) return home;
  std::printf("making the store once into %s ...\n", home.c_str());
  std::fflush(stdout);
  const fs::path staging = home.string() + ".tmp";
  fs::remove_all(staging);
  fs::create_directories(staging);
  plumaro::testing::write_file(staging / "plumaro.toml", "");
  const auto settings = load_settings(staging / "plumaro.toml", staging);
  for (const auto& line : store::setup(settings)) (void)line;
  const auto t = Clock::now();
  fill(settings);
  fs::remove_all(home);
  fs::rename(staging, home);
  std::printf("made in %.1f s\n", std::chrono::duration<double>(Clock::now() - t).count());
  return home;
}

}  // namespace

int main(int argc, char** argv) {
  // --keep: leaves the kept effects of an earlier run (for profiling the later reads).
  const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
  clock::pin(kNow);
  const auto home = bench_home();
  const auto settings = load_settings(home / "plumaro.toml", home);
  install_settings(settings);
  for (const auto& line : store::setup(settings)) std::printf("%s\n", line.c_str());
  {
    auto db = store::db_conn();
    std::printf(
        "store: %s, %lld ad report rows, %lld history rows, clock %s\n", home.c_str(),
        static_cast<long long>(db.execAndGet("SELECT count(*) FROM adsreport").getInt64()),
        static_cast<long long>(db.execAndGet("SELECT count(*) FROM adchangehistory").getInt64()),
        kNow);
  }
  const Operation* op = nullptr;
  for (const auto& o : ads::ads_operations())
    if (o.name == "ad_change_history") op = &o;
  if (op == nullptr) return 1;
  const std::vector<std::map<std::string, std::string>> calls = {
      {{"account", kAccount}},
      {{"account", kAccount}, {"days", "14"}},
      {{"account", kAccount}, {"groupcode", "900001"}},
      {{"account", kAccount}, {"from", "2025-11-01"}, {"to", "2025-11-30"}},
  };
  const double goal = 300;
  int missed = 0;
  // The first read computes every effect and keeps the settled ones; the later reads are what a
  // seller sees from then on (only the last weeks' changes are summed again).
  if (!keep) {
    auto db = store::db_conn();
    db.exec("DELETE FROM adchangeeffect");
  }
  // The machine may be shared: the process's own CPU time is printed beside the wall time.
  std::printf("\n%-44s %7s %9s %9s %8s %5s %6s\n", "ad_change_history", "changes", "first ms",
              "best ms", "cpu ms", "goal", "ratio");
  for (const auto& args : calls) {
    std::string shown;
    for (const auto& [k, v] : args) shown += (shown.empty() ? "" : " ") + k + "=" + v;
    double best = 1e18, first = 0, best_cpu = 1e18;
    size_t n = 0;
    std::string error;
    for (int run = 0; run < 5; ++run) {
      const auto t0 = Clock::now();
      const double c0 = cpu_ms();
      auto r = run_operation(*op, args);
      best_cpu = std::min(best_cpu, cpu_ms() - c0);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (run == 0) first = ms;
      best = std::min(best, ms);
      if (!r)
        error = r.error();
      else
        n = (*r)["changes"].size();
    }
    const bool met = error.empty() && best < goal;
    missed += met ? 0 : 1;
    std::printf("%-44s %7zu %9.1f %9.1f %8.1f %5.0f %6.2f %s%s\n", shown.c_str(), n, first, best,
                best_cpu, goal, best / goal, met ? "ok" : "MISSED",
                error.empty() ? "" : (" (" + error + ")").c_str());
  }
  std::printf("goals missed: %d\n", missed);
  return 0;
}
