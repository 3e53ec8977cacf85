// Report operations on a seller of realistic size: 5,000 options in 1,000 products with a row of
// daily totals per option and day over three years (5,475,000 rows; a few products sell most),
// the catalogue, and the ad report rows of the advertised options. Prints, best of five, the
// time of each dashboard operation (goal under 100 ms) and of the product reports the dashboard
// and product pages open with (goal under 300 ms), and the process's peak memory (goal under
// 100 MB).
//
// The store is generated once, in a child process, into <build>/bench-data/reports-v1/ and read
// in place afterwards; delete that folder to generate it again. The clock is pinned to
// 2025-12-20, so that the current year holds 353 days: the year figures' worst case.
//
// Operations are reached by name through the report catalogue, as plumaroctl reaches them; one
// that is not in the catalogue is listed as "not built yet".
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/settings.h"
#include "reports/operations.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/store.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;

constexpr const char* kNow = "2025-12-20 10:00:00";
constexpr const char* kAccount = "seller";
constexpr int kProducts = 1000;
constexpr int kOptions = 5000;
constexpr int kDays = 3 * 365;
constexpr int kAdvertisedProducts = 20;  // their options get ad report rows every day
// Options of the last product code are sold under the placeholder product (not in the catalogue).
constexpr int kUnknownOptions = 10;

std::string prdcode(int p) { return std::to_string(70000000 + p); }
std::string optcode(int o) { return std::to_string(80000000000LL + o); }
int product_of(int o) { return o / (kOptions / kProducts); }
int price_of(int o) { return 9000 + (o % 40) * 1000; }
bool is_jet(int o) { return o % 4 == 0; }

void fill(const InstallSettings& settings) {
  auto db = store::open_database(settings.db_path(), SQLite::OPEN_READWRITE);
  db.exec("PRAGMA synchronous = OFF");
  db.exec("PRAGMA journal_mode = OFF");
  db.exec("PRAGMA cache_size = -262144");
  // Building the indexes and rollups of total once after the rows is much faster than keeping
  // them in step; set-up builds them again at the end.
  for (const auto& index : store::db_indexes())
    if (index.table == "total") db.exec("DROP INDEX IF EXISTS " + store::quote_ident(index.name));
  for (const auto& rollup : store::db_rollups()) {
    for (const auto& [name, sql] : rollup.triggers)
      db.exec("DROP TRIGGER IF EXISTS " + store::quote_ident(name));
    db.exec("DROP TABLE IF EXISTS " + store::quote_ident(rollup.table.name));
  }

  std::mt19937_64 rng(20251220);
  SQLite::Transaction tx(db);
  SQLite::Statement prd(
      db,
      "INSERT INTO prdlist (account, prdcode, prdname, catcode, sellfee, thumb, createat) "
      "VALUES (?, ?, ?, '56137', 11.88, ?, '2022-01-01')");
  for (int p = 0; p < kProducts; ++p) {
    prd.reset();
    prd.bind(1, kAccount);
    prd.bind(2, prdcode(p));
    prd.bind(3, "상품 " + std::to_string(p));
    prd.bind(4, "https://img.example/" + std::to_string(p) + ".jpg");
    prd.exec();
  }
  SQLite::Statement opt(
      db,
      "INSERT INTO optlist (account, optcode, prdcode, dispcode, dispname, optname, deltype, "
      "delprice, price, prdcost, realshipcost, jetcost, stock, thumb) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 2500, ?, ?, 3000, 4500, 20, ?)");
  for (int o = 0; o < kOptions - kUnknownOptions; ++o) {
    const int p = product_of(o);
    opt.reset();
    opt.bind(1, kAccount);
    opt.bind(2, optcode(o));
    opt.bind(3, prdcode(p));
    opt.bind(4, std::to_string(60000000 + p));
    opt.bind(5, "상품 " + std::to_string(p) + " 옵션 " + std::to_string(o % 5));
    opt.bind(6, "옵션 " + std::to_string(o % 5));
    opt.bind(7, is_jet(o) ? "jet" : "direct");
    opt.bind(8, price_of(o));
    opt.bind(9, price_of(o) * 3 / 10);
    opt.bind(10, "https://img.example/" + std::to_string(p) + ".jpg");
    opt.exec();
  }

  // Product p sells in proportion to 1 / (p + 1)^1.1: the first product about a quarter of
  // everything, the last ones a unit now and then.
  std::vector<double> per_option(kOptions);
  double weights = 0;
  for (int p = 0; p < kProducts; ++p) weights += 1.0 / std::pow(p + 1, 1.1);
  for (int o = 0; o < kOptions; ++o)
    per_option[o] = 1500.0 / weights / std::pow(product_of(o) + 1, 1.1) / 5.0;

  SQLite::Statement tot(
      db,
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
      "shipamount, prdcost, realshipcost, jetcost, returncnt, returnfee, sellfee, storagefee, "
      "compensation, adscost, impressioncnt, clickcnt, adsorderq, adsorderamount, margin, "
      "pageview, visitor, cart) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
      "?19, ?20, ?21, ?22, ?23, ?24, ?25)");
  SQLite::Statement ads(
      db,
      "INSERT INTO adsreport (account, adsdate, bidtype, selltype, adstype, campaigncode, "
      "campaignname, groupcode, adsgroupname, prdcode, exeoptcode, soldprdcode, soldoptcode, "
      "dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, "
      "adsorderamount, adsorderq14, adsorderamount14, campaignstart) "
      "VALUES (?1, ?2, 'MANUAL', 'SELF', 'PA', ?3, ?4, ?5, ?6, ?7, ?8, ?7, ?8, '검색', ?9, ?9, "
      "?10, ?11, ?12, ?13, ?14, ?13, ?14, 0)");
  const std::string first_day = clock::days_before_today(kDays);
  for (int d = 0; d < kDays; ++d) {
    const std::string day = clock::add_days(first_day, d);
    for (int o = 0; o < kOptions; ++o) {
      const int p = product_of(o);
      const bool unknown = o >= kOptions - kUnknownOptions;
      const bool jet = is_jet(o);
      std::poisson_distribution<int> sold(per_option[o]);
      const int64_t q = sold(rng);
      const int64_t returned = q > 2 && rng() % 25 == 0 ? -1 : 0;
      const int64_t amount = q * price_of(o);
      const int64_t ship = !jet && q > 0 ? 2500 : 0;
      const int64_t sellfee = amount * 1188 / 10000;
      const int64_t prdcost = amount * 3 / 10;
      const int64_t shipcost = !jet && q > 0 ? 3000 : 0;
      const int64_t jetcost = jet ? q * 4500 : 0;
      const int64_t storage = jet ? 30 : 0;
      const int64_t returnfee = returned != 0 ? 3000 : 0;
      const bool advertised = p < kAdvertisedProducts * 3;
      const int64_t adscost = advertised ? static_cast<int64_t>(rng() % 20000) : 0;
      const int64_t adsrev = advertised ? adscost * static_cast<int64_t>(rng() % 700) / 100 : 0;
      const int64_t margin =
          amount + ship - sellfee - prdcost - shipcost - jetcost - storage - returnfee - adscost;
      tot.reset();
      tot.bind(1, kAccount);
      tot.bind(2, day);
      tot.bind(3, optcode(o));
      tot.bind(4, unknown ? std::string("99999999") : prdcode(p));
      tot.bind(5, jet ? "jet" : "direct");
      tot.bind(6, q + returned);
      tot.bind(7, amount);
      tot.bind(8, ship);
      tot.bind(9, prdcost);
      tot.bind(10, shipcost);
      tot.bind(11, jetcost);
      tot.bind(12, returned);
      tot.bind(13, returnfee);
      tot.bind(14, sellfee);
      tot.bind(15, storage);
      tot.bind(16, static_cast<int64_t>(rng() % 5000 == 0 ? 10000 : 0));
      tot.bind(17, adscost);
      tot.bind(18, adscost / 2);
      tot.bind(19, adscost / 300);
      tot.bind(20, adsrev / std::max(price_of(o), 1));
      tot.bind(21, adsrev);
      tot.bind(22, margin);
      tot.bind(23, q * 40);
      tot.bind(24, q * 25);
      tot.bind(25, q * 3);
      tot.exec();
      if (p < kAdvertisedProducts && !unknown) {
        ads.reset();
        ads.bind(1, kAccount);
        ads.bind(2, day);
        ads.bind(3, "C" + std::to_string(p % 4));
        ads.bind(4, "캠페인 " + std::to_string(p % 4));
        ads.bind(5, "G" + std::to_string(p));
        ads.bind(6, "그룹 " + std::to_string(p));
        ads.bind(7, prdcode(p));
        ads.bind(8, optcode(o));
        ads.bind(9, "키워드" + std::to_string(o % 3));
        ads.bind(10, adscost / 2);
        ads.bind(11, adscost / 300);
        ads.bind(12, adscost);
        ads.bind(13, adsrev / std::max(price_of(o), 1));
        ads.bind(14, adsrev);
        ads.exec();
      }
    }
  }
  tx.commit();
  (void)store::setup(settings);
  db.exec("ANALYZE");
}

// The cached store, generated in a child process so that the generator's memory does not count
// in this process's peak.
std::filesystem::path bench_home() {
  const auto home = std::filesystem::path(PLUMARO_BUILD_ROOT) / "bench-data" / "reports-v1";
  const auto settings = load_settings(home / "plumaro.toml", home);
  if (std::filesystem::exists(settings.db_path())) return home;
  std::printf("generating the store once into %s ...\n", home.c_str());
  std::fflush(stdout);
  const auto staging = home.string() + ".tmp";
  std::filesystem::remove_all(staging);
  const auto t = Clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const auto s = load_settings(std::filesystem::path(staging) / "plumaro.toml", staging);
    (void)store::setup(s);
    fill(s);
    std::_Exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "generating the store failed\n");
    std::exit(1);
  }
  std::filesystem::remove_all(home);
  std::filesystem::rename(staging, home);
  std::printf("generated in %.1f s\n", std::chrono::duration<double>(Clock::now() - t).count());
  return home;
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timed {
  const char* name;
  std::map<std::string, std::string> args;  // given only when the operation declares them
  double goal_ms;
};

const Operation* find(const std::string& name) {
  for (const auto& op : reports::report_operations())
    if (op.name == name) return &op;
  return nullptr;
}

}  // namespace

int main() {
  clock::pin(kNow);
  const auto home = bench_home();
  const auto settings = load_settings(home / "plumaro.toml", home);
  install_settings(settings);
  // Indexes and rollups added since the store was generated.
  for (const auto& line : store::setup(settings)) std::printf("%s\n", line.c_str());
  {
    auto db = store::db_conn();
    SQLite::Statement n(db, "SELECT COUNT(*) FROM total");
    n.executeStep();
    std::printf("store: %s, %lld total rows, db.db %.0f MB, clock %s\n", home.c_str(),
                static_cast<long long>(n.getColumn(0).getInt64()),
                static_cast<double>(std::filesystem::file_size(settings.db_path())) / 1e6, kNow);
  }

  const std::string best_product = "70000000";  // the most popular product by construction
  const double dash = 100, other = 300;
  const std::vector<Timed> timed = {
      {"dashboard_summary", {}, dash},
      {"table_dashboard_prdreport", {}, dash},
      {"chart_dashboard_daily_sales", {}, dash},
      {"chart_dashboard_daily_margin", {}, dash},
      {"chart_dashboard_daily_roas", {}, dash},
      {"chart_dashboard_monthly_sales", {}, dash},
      {"chart_dashboard_monthly_margin", {}, dash},
      {"chart_dashboard_monthly_roas", {}, dash},
      {"month_sales", {}, dash},
      {"month_margin", {}, dash},
      {"month_margin_reverse", {}, dash},
      {"month_roas", {}, dash},
      {"year_sales", {}, dash},
      {"year_margin", {}, dash},
      {"year_margin_reverse", {}, dash},
      {"year_roas", {}, dash},
      {"attention_prd", {}, other},
      {"rank_margin", {{"start", "30"}, {"end", "1"}}, other},
      {"term_sales_summary", {{"start", "90"}, {"end", "1"}}, other},
      {"term_report", {{"start", "90"}, {"end", "1"}}, other},
      {"sales_summary", {{"prdcode", best_product}, {"start", "30"}, {"end", "1"}}, other},
  };
  std::printf("\n%-32s %-34s %9s %9s %7s\n", "operation", "arguments", "best ms", "cpu ms", "goal");
  int missed = 0;
  for (const auto& t : timed) {
    const Operation* op = find(t.name);
    if (op == nullptr) {
      std::printf("%-32s %-34s %9s\n", t.name, "", "not built yet");
      continue;
    }
    std::map<std::string, std::string> given;
    std::string shown;
    for (const auto& [k, v] : t.args) {
      bool declared = false;
      for (const auto& a : op->args) declared = declared || a.name == k;
      if (!declared) continue;
      given[k] = v;
      shown += (shown.empty() ? "" : " ") + k + "=" + v;
    }
    double best = 1e18, best_cpu = 1e18;
    std::string error;
    for (int run = 0; run < 5; ++run) {
      const auto t0 = Clock::now();
      const double c0 = cpu_ms();
      auto r = run_operation(*op, given);
      best_cpu = std::min(best_cpu, cpu_ms() - c0);
      best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!r) error = r.error();
    }
    const bool met = error.empty() && best < t.goal_ms;
    missed += met ? 0 : 1;
    std::printf("%-32s %-34s %9.1f %9.1f %4.0f %s%s\n", t.name, shown.c_str(), best, best_cpu,
                t.goal_ms, met ? "ok" : "MISSED",
                error.empty() ? "" : (" (" + error + ")").c_str());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("\npeak memory of this process: %.1f MB (goal under 100 MB: %s)\n", peak_mb,
              peak_mb < 100 ? "ok" : "MISSED");
  std::printf("goals missed: %d\n", missed + (peak_mb < 100 ? 0 : 1));
  return 0;
}
