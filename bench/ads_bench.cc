// The ads pages' heaviest reads and the ad change applier, timed.
//
// Reads: the store of the reports benchmark (5,000 options, three years of daily totals; made by
// reports_bench into <build>/bench-data/reports-v1/, which this program runs once when it is
// missing) copied to <build>/bench-data/ads-v1/ and given a year of ad report rows for 300 ad
// groups in 30 campaigns (8 keywords, 2 options and 2 placements a group and day: 3,504,000
// rows), their groups and keywords. Prints, best of five, each operation of the ads overview and
// the group report as `plumaroctl report` runs it (goal under 300 ms).
//
// Applier: starts plumaro-sim, collects the simulated seller's campaigns, queues N changes of
// every kind the applier makes over its four groups, and times `plumaroctl ads apply` with the
// waits at 0 (the sim's settings); prints the time per row. `ads_bench --no-applier` skips it.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ads/operations.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "store/db.h"
#include "store/store.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kNow = "2025-12-20 10:00:00";  // the reports benchmark's clock
constexpr const char* kAccount = "seller";
// Groups are dealt round the campaigns, 300 over 30, so ten to a campaign. kKeywords counts only
// the keywords that get report rows; add_ads stores four more per group without any.
constexpr int kCampaigns = 30, kGroups = 300, kKeywords = 8, kDays = 365;

// The LL suffix matters: 80,000,000,000 does not fit in 32 bits. Option 7 becomes 80000000007.
std::string optcode(int o) { return std::to_string(80000000000LL + o); }
// Integer division puts five neighbouring options under one product: options 5 to 9 all give
// 70000001, option 10 gives 70000002.
std::string prdcode_of(int o) { return std::to_string(70000000 + o / 5); }

// Fills the store that settings names, which must already hold the tables. Only adsreport is
// emptied first; campaigns, groups and keywords are added to whatever the store has. The clock
// must be pinned before the call, because the report days are counted from it.
void add_ads(const InstallSettings& settings) {
  auto db = store::open_database(settings.db_path(), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA synchronous = OFF");
  db.exec("PRAGMA journal_mode = OFF");
  // The fixed seed gives the same figures on every rebuild. Adding, removing or reordering a draw
  // shifts all the values after it, so timings would then come from different data.
  std::mt19937_64 rng(300);
  SQLite::Transaction tx(db);
  db.exec("DELETE FROM adsreport");
  for (int c = 0; c < kCampaigns; ++c) {
    SQLite::Statement s(db,
                        "INSERT INTO campaign (account, campaigncode, campaignname, isactive, "
                        "budget, vendortype, is_deleted) VALUES (?, ?, ?, 1, 50000, '3P', ?)");
    s.bind(1, kAccount);
    s.bind(2, std::to_string(500000 + c));
    s.bind(3, "캠페인 " + std::to_string(c));
    s.bind(4, kNow);
    s.exec();
  }
  SQLite::Statement group(
      db,
      "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, pricing, "
      "isactive, roastarget, keywordtargeting, smarttargetingpricing) "
      "VALUES (?, ?, ?, ?, ?, 300, 1, 300, 'MANUAL', 150)");
  SQLite::Statement keyword(db,
                            "INSERT INTO keyword (account, keyword, campaigncode, groupcode, "
                            "type, pricing) VALUES (?, ?, ?, ?, ?, ?)");
  // Numbered parameters let one value fill several columns: the sold product and option equal the
  // advertised ones (?7, ?8), the trimmed keyword equals the keyword (?10), and the 14-day orders
  // and revenue equal the plain ones (?14, ?15).
  SQLite::Statement report(
      db,
      "INSERT INTO adsreport (account, adsdate, bidtype, selltype, adstype, campaigncode, "
      "campaignname, groupcode, adsgroupname, prdcode, exeoptcode, soldprdcode, soldoptcode, "
      "dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, "
      "adsorderamount, adsorderq14, adsorderamount14, campaignstart) "
      "VALUES (?1, ?2, 'MANUAL', 'SELF', 'PA', ?3, ?4, ?5, ?6, ?7, ?8, ?7, ?8, ?9, ?10, ?10, "
      "?11, ?12, ?13, ?14, ?15, ?14, ?15, 0)");
  const std::string first = clock::days_before_today(kDays);
  for (int g = 0; g < kGroups; ++g) {
    // Group 31 lands in campaign 500001 again, next to group 1. The same remainder picks the
    // campaign name in the report rows, so code and name stay paired.
    const std::string campaign = std::to_string(500000 + g % kCampaigns);
    const std::string code = std::to_string(900000 + g);
    // A statement that has been stepped must be reset before SQLite accepts new bindings. Reusing
    // the prepared statement saves parsing the SQL for each row; binding temporaries is fine
    // because SQLiteCpp copies the text.
    group.reset();
    group.bind(1, kAccount);
    group.bind(2, campaign);
    group.bind(3, code);
    group.bind(4, "광고그룹 " + std::to_string(g));
    group.bind(5, g % 3 == 0 ? "AUTO_BID" : "MANUAL_BID");
    group.exec();
    // Keywords 0 to 7 are manual and named again in the report rows below; 8 to 11 are blacklisted
    // and have no figures.
    for (int k = 0; k < kKeywords + 4; ++k) {
      keyword.reset();
      keyword.bind(1, kAccount);
      keyword.bind(2, "키워드" + std::to_string(g) + "_" + std::to_string(k));
      keyword.bind(3, campaign);
      keyword.bind(4, code);
      keyword.bind(5, k < kKeywords ? "manual" : "blacklist");
      // Prices step from 100 to 900 and start over: k = 8 gives 900, k = 9 gives 100.
      keyword.bind(6, 100 * (1 + k % 9));
      keyword.exec();
    }
    for (int d = 0; d < kDays; ++d) {
      const std::string day = clock::add_days(first, d);
      for (int k = 0; k < kKeywords; ++k)
        for (int o = 0; o < 2; ++o)
          for (const char* placement : {"검색 영역", "비검색 영역"}) {
            // Each group advertises two neighbouring options, group 1 taking 7 and 8. The highest
            // result is 299 * 7 + 1 = 2094, so the remainder changes nothing unless kGroups grows.
            const int opt = (g * 7 + o) % 4990;
            const int64_t cost = static_cast<int64_t>(rng() % 3000);
            // About one row in four may have revenue, at 0 to 8 times its cost. A cost or factor
            // of 0 still gives no revenue, and the second draw is made only when the first one
            // hits.
            const int64_t revenue = rng() % 4 == 0 ? cost * static_cast<int64_t>(rng() % 9) : 0;
            report.reset();
            report.bind(1, kAccount);
            report.bind(2, day);
            report.bind(3, campaign);
            report.bind(4, "캠페인 " + std::to_string(g % kCampaigns));
            report.bind(5, code);
            report.bind(6, "광고그룹 " + std::to_string(g));
            report.bind(7, prdcode_of(opt));
            report.bind(8, optcode(opt));
            report.bind(9, placement);
            report.bind(10, "키워드" + std::to_string(g) + "_" + std::to_string(k));
            // Impressions and clicks follow from the cost: 1250 gives 3750 impressions and, by
            // integer division, 4 clicks. A cost under 300 has no click, yet can still have an
            // order.
            report.bind(11, cost * 3);
            report.bind(12, cost / 300);
            report.bind(13, cost);
            report.bind(14, revenue > 0 ? 1 : 0);
            report.bind(15, revenue);
            report.exec();
          }
    }
  }
  // The commit ends the write lock before store::setup works on the same store.
  tx.commit();
  (void)store::setup(settings);
  // Runs last so that the query planner's statistics count the new rows.
  db.exec("ANALYZE");
}

// Returns the folder of a filled store, building it only when its database file is absent. A
// change to add_ads therefore has no effect on a store that already exists until that folder is
// removed or renamed.
fs::path bench_home() {
  const fs::path data = fs::path(PLUMARO_BUILD_ROOT) / "bench-data";
  const fs::path home = data / "ads-v1";
  if (fs::exists(load_settings(home / "plumaro.toml", home).db_path())) return home;
  const fs::path reports = data / "reports-v1";
  if (!fs::exists(load_settings(reports / "plumaro.toml", reports).db_path())) {
    std::printf("the reports benchmark's store is missing: running reports_bench once ...\n");
    // Without the flush, a buffered line could appear after the output of the child program, which
    // shares this standard output.
    std::fflush(stdout);
    if (std::system((fs::path(PLUMARO_BUILD_ROOT) / "bin/reports_bench").c_str()) != 0) {
      std::fprintf(stderr, "reports_bench failed\n");
      std::exit(1);
    }
  }
  std::printf("adding a year of ad report rows for %d groups into %s ...\n", kGroups, home.c_str());
  std::fflush(stdout);
  // The fill happens beside the final folder and is renamed into place at the end, so a database
  // under home means a finished one. Leftovers of an interrupted fill are removed first.
  const fs::path staging = home.string() + ".tmp";
  fs::remove_all(staging);
  fs::copy(reports, staging, fs::copy_options::recursive);
  const auto t = Clock::now();
  add_ads(load_settings(staging / "plumaro.toml", staging));
  // A rename cannot replace a folder that has content, so a home without a database is cleared
  // first. add_ads has closed its connection by now.
  fs::remove_all(home);
  fs::rename(staging, home);
  std::printf("added in %.1f s\n", std::chrono::duration<double>(Clock::now() - t).count());
  return home;
}

// Processor time of the whole process, all threads together, in milliseconds. Read beside the
// elapsed time, a much smaller value means the operation mostly waited, and a larger one means
// several threads worked at once.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One line of the table: the operation's name as ads_operations() lists it, and its arguments. The
// map sorts by key, so groupcode is printed before start whatever order they are written in.
struct Timed {
  const char* name;
  std::map<std::string, std::string> args;
};

// Returns how many operations missed the goal. An operation that is not found is printed as not
// built and is not counted.
int time_reads() {
  // Has to precede bench_home, whose report days depend on the clock; the periods asked for below
  // then end where the data ends.
  clock::pin(kNow);
  const auto home = bench_home();
  const auto settings = load_settings(home / "plumaro.toml", home);
  install_settings(settings);
  for (const auto& line : store::setup(settings)) std::printf("%s\n", line.c_str());
  {
    auto db = store::db_conn();
    std::printf("store: %s, %lld total rows, %lld ad report rows, clock %s\n", home.c_str(),
                static_cast<long long>(db.execAndGet("SELECT count(*) FROM total").getInt64()),
                static_cast<long long>(db.execAndGet("SELECT count(*) FROM adsreport").getInt64()),
                kNow);
  }
  // This is group 1 of add_ads: campaign 500001, manual bidding, options 7 and 8. It has 8 * 2 * 2
  // = 32 rows a day, so 11,680 over the year.
  const std::string g = "900001";
  const std::vector<Timed> timed = {
      {"ads_summary", {{"start", "30"}}},
      {"ads_summary", {{"start", "365"}, {"type", "year"}}},
      {"table_grouplist", {{"start", "30"}}},
      {"ads_prd_performance_table", {{"start", "30"}}},
      {"attention_keyword", {{"start", "30"}}},
      {"group_summary", {{"groupcode", g}, {"start", "30"}}},
      {"group_summary", {{"groupcode", g}, {"start", "365"}, {"type", "year"}}},
      {"table_groupreport_keyword", {{"groupcode", g}, {"start", "30"}}},
      {"table_groupreport_mannual_keyword", {{"groupcode", g}, {"start", "30"}}},
      {"group_option_table", {{"groupcode", g}, {"start", "30"}}},
      {"group_channel", {{"groupcode", g}, {"start", "30"}}},
  };
  const double goal = 300;
  int missed = 0;
  std::printf("\n%-36s %-32s %9s %9s %6s\n", "operation", "arguments", "best ms", "cpu ms", "goal");
  for (const auto& t : timed) {
    const Operation* op = nullptr;
    for (const auto& o : ads::ads_operations())
      if (o.name == t.name) op = &o;
    std::string shown;
    for (const auto& [k, v] : t.args) shown += (shown.empty() ? "" : " ") + k + "=" + v;
    if (op == nullptr) {
      std::printf("%-36s %-32s %9s\n", t.name, shown.c_str(), "not built");
      continue;
    }
    // The two minimums are kept separately and may come from different runs. A failure in any of
    // the five runs stays in error, so later successes do not turn the line to ok.
    double best = 1e18, best_cpu = 1e18;
    std::string error;
    for (int run = 0; run < 5; ++run) {
      const auto t0 = Clock::now();
      const double c0 = cpu_ms();
      auto r = run_operation(*op, t.args);
      best_cpu = std::min(best_cpu, cpu_ms() - c0);
      best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!r) error = r.error();
    }
    const bool met = error.empty() && best < goal;
    missed += met ? 0 : 1;
    std::printf("%-36s %-32s %9.1f %9.1f %6.0f %s%s\n", t.name, shown.c_str(), best, best_cpu, goal,
                met ? "ok" : "MISSED", error.empty() ? "" : (" (" + error + ")").c_str());
  }
  std::printf("goals missed: %d\n", missed);
  return missed;
}

// `plumaroctl ARGS` in an installation pointed at the sim; its exit code.
int ctl(const fs::path& settings, const fs::path& home, const std::string& args) {
  // The shell splits args into words, so its values must hold no spaces or shell characters; the
  // paths are quoted. All output is discarded, which leaves the exit code as the only sign of
  // failure.
  return plumaro::testing::run_command(
      "PLUMARO_CONFIG='" + settings.string() + "' PLUMARO_PORTAL_PASSWORD=bench TMPDIR='" +
      (home / "tmp").string() + "' '" + (fs::path(PLUMARO_BUILD_ROOT) / "bin/plumaroctl").string() +
      "' --home '" + home.string() + "' " + args + " >/dev/null 2>&1");
}

void time_applier() {
  // Declared before the sim so that it is destroyed after it: the folder holds the settings file
  // whose path the sim is given and ctl reads.
  plumaro::testing::TempDir dir;
  const fs::path settings = dir.path() / "plumaro.toml", home = dir.path() / "home";
  plumaro::testing::SimProcess sim({"--settings", settings.string()});
  fs::create_directories(home / "static");
  fs::create_directories(home / "tmp");
  fs::copy_file(fs::path(PLUMARO_BUILD_ROOT) / "bin/static/coupangfee.db",
                home / "static/coupangfee.db");
  const std::string account = " --account wingseller01";
  if (ctl(settings, home, "collect campaigns" + account) != 0) {
    std::printf("applier: the campaigns could not be collected from the sim\n");
    return;
  }
  // Every kind the applier makes over the seller's four groups: 4 + 4 * 8 = 36 rows.
  std::vector<std::string> queue = {"campaign_name campaigncode=601000001 campaignname=봄",
                                    "campaign_budget campaigncode=601000001 budget=15000",
                                    "campaign_name campaigncode=601000004 campaignname=여름",
                                    "campaign_budget campaigncode=601000004 budget=25000"};
  const std::vector<std::pair<std::string, std::string>> groups = {{"601000001", "601000002"},
                                                                   {"601000001", "601000003"},
                                                                   {"601000004", "601000005"},
                                                                   {"601000004", "601000006"}};
  for (const auto& [c, g] : groups) {
    // The first element is already a std::string through the +, and the others are wrapped because
    // a braced list in a range-for needs a single element type.
    for (const std::string& op : {"group_name groupname=새" + g, std::string("group_roas roas=350"),
                                  std::string("nonkeyword_pricing pricing=300"),
                                  std::string("smarttargeting_onoff onoff=on"),
                                  std::string("smarttargeting_pricing pricing=150")})
      queue.push_back(op + " groupcode=" + g);
    queue.push_back("add_blacklist onoff=on keyword=제외" + g + " groupcode=" + g +
                    " campaigncode=" + c);
    queue.push_back("add_search_list onoff=on keyword=추가" + g + " cpc=250 groupcode=" + g);
  }
  for (const auto& q : queue)
    if (ctl(settings, home, "ads queue " + q) != 0) std::printf("not queued: %s\n", q.c_str());
  SQLite::Database db((home / "data/db.db").string());
  // Counted in the table instead of taken from queue.size(), since a command that fails above is
  // only reported and leaves no row to apply.
  const int64_t rows = db.execAndGet("SELECT count(*) FROM changegroupset").getInt64();
  const auto t0 = Clock::now();
  const int code = ctl(settings, home, "ads apply" + account);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const int64_t left = db.execAndGet("SELECT count(*) FROM changegroupset").getInt64();
  std::printf(
      "\napplier, waits at 0: %lld rows in %.1f s (exit %d, %lld left queued): %.2f s a row"
      " (the browser's start and sign-in included)\n",
      static_cast<long long>(rows), s, code, static_cast<long long>(left),
      s / static_cast<double>(std::max<int64_t>(rows, 1)));
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at. The exit code stays 0 when goals are missed; the printed
  // table is where to see them.
  const bool applier = !(argc > 1 && std::string(argv[1]) == "--no-applier");
  if (applier) time_applier();
  (void)time_reads();
  return 0;
}
