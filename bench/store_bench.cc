// Store set-up and lookups on a store of realistic size: 5,000 options in 1,000 products over three
// accounts, and three years of daily totals (by default 500 options with a row per day, 547,500
// rows; STORE_BENCH_ROWS_PER_DAY=5000 fills every option every day). Prints each time and its
// ratio to a reference run in the same process: set-up against set-up of an empty up-to-date
// store, lookups against one plain read of the option table.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/db.h"
#include "store/logs.h"
#include "store/lookups.h"
#include "store/margin_rate.h"
#include "store/periods.h"
#include "store/store.h"

namespace {

using namespace plumaro;

// Products are numbered by integer division of the option number by five, so 5,000 options give
// products P0 to P999. A count that is not a multiple of five would leave the last options naming
// a product that the product loop does not insert.
constexpr int kOptions = 5000;
constexpr int kDays = 3 * 365;

InstallSettings make_settings(const std::filesystem::path& home) {
  return load_settings(home / "plumaro.toml", home);
}

std::string code(const char* prefix, int n) { return prefix + std::to_string(n); }
// Spreads numbers over seller0, seller1 and seller2 by remainder: option 7 goes to seller1. The
// same rule serves products, campaigns and the log, so the lookups by account find rows of each
// kind.
std::string account_of(int opt) { return "seller" + std::to_string(opt % 3); }

void fill(const InstallSettings& s, int rows_per_day) {
  // The flag opens for reading and writing but does not ask for creation, and nothing here creates
  // a table, so store::setup must have run on these settings first.
  auto db = store::open_database(s.db_path(), SQLite::OPEN_READWRITE);
  // SQLite then does not wait for the disk, which is acceptable for a store that can be filled
  // again. The setting belongs to this connection alone, so the timed connections do not inherit
  // it. It has to precede the transaction, because SQLite refuses to change it inside one.
  db.exec("PRAGMA synchronous = OFF");
  // One transaction covers the whole fill; a commit per row would dominate the filling time. An
  // exception before the commit rolls everything back.
  SQLite::Transaction tx(db);
  SQLite::Statement prd(
      db,
      "INSERT INTO prdlist (account, prdcode, prdname, catcode, sellfee, thumb, createat) "
      "VALUES (?, ?, ?, '56137', ?, ?, '2023-01-01')");
  for (int p = 0; p < kOptions / 5; ++p) {
    // A statement that has run must be reset before SQLite accepts new bindings. The reset keeps
    // the old values, which is why the branch below binds NULL explicitly.
    prd.reset();
    prd.bind(1, account_of(p * 5));
    prd.bind(2, code("P", p));
    prd.bind(3, "상품 " + std::to_string(p));
    // Products whose number divides by seven (143 of the 1,000) have no fee of their own, so fee
    // lookups meet NULL as well as a stored rate.
    if (p % 7 == 0) {
      prd.bind(4);
    } else {
      prd.bind(4, 11.88);
    }
    prd.bind(5, "https://img.example/" + std::to_string(p) + ".jpg");
    prd.exec();
  }
  SQLite::Statement opt(
      db,
      "INSERT INTO optlist (account, optcode, prdcode, dispcode, dispname, optname, deltype, "
      "delprice, price, prdcost, realshipcost, jetcost, stock, thumb) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 2500, ?, ?, 3000, 0, 10, ?)");
  for (int o = 0; o < kOptions; ++o) {
    opt.reset();
    opt.bind(1, account_of(o));
    opt.bind(2, code("O", o));
    // Five consecutive options share a product: option 7 belongs to P1, is shown under D1 and is
    // named as that product's option 2, from 7 / 5 and 7 % 5.
    opt.bind(3, code("P", o / 5));
    opt.bind(4, code("D", o / 5));
    opt.bind(5, "상품 " + std::to_string(o / 5) + " 옵션 " + std::to_string(o % 5));
    opt.bind(6, "옵션 " + std::to_string(o % 5));
    opt.bind(7, o % 4 == 0 ? "jet" : "direct");
    // Prices repeat in a cycle of fifty, from 10,000 for option 0 to 34,500 for option 49.
    opt.bind(8, 10000 + (o % 50) * 500);
    // This is the same remainder test as in account_of, so the zero costs fall on exactly
    // seller0's options, while seller1 and seller2 have 4000 throughout.
    opt.bind(9, o % 3 == 0 ? 0 : 4000);
    opt.bind(10, "https://img.example/" + std::to_string(o / 5) + ".jpg");
    opt.exec();
  }
  SQLite::Statement camp(db,
                         "INSERT INTO campaign (account, campaigncode, campaignname, isactive, "
                         "budget) VALUES (?, ?, ?, 1, 50000)");
  SQLite::Statement grp(
      db,
      "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, isactive) "
      "VALUES (?, ?, ?, ?, 'MANUAL_BID', 1)");
  SQLite::Statement gp(db,
                       "INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, "
                       "optcode) VALUES (?, ?, ?, ?, ?)");
  // Sixty campaigns with five groups of twenty options give 300 groups and 6,000 group rows,
  // twenty campaigns to an account.
  for (int c = 0; c < 60; ++c) {
    camp.reset();
    camp.bind(1, account_of(c));
    camp.bind(2, code("C", c));
    camp.bind(3, "캠페인 " + std::to_string(c));
    camp.exec();
    for (int g = 0; g < 5; ++g) {
      // Numbers groups across campaigns so that a group code is never reused: group 3 of campaign
      // 2 is G13.
      const int gc = c * 5 + g;
      grp.reset();
      grp.bind(1, account_of(c));
      grp.bind(2, code("C", c));
      grp.bind(3, code("G", gc));
      grp.bind(4, "그룹 " + std::to_string(g));
      grp.exec();
      for (int k = 0; k < 20; ++k) {
        // Steps of three keep the twenty options of a group distinct, while the offset of 17 lets
        // groups overlap: G0 holds options 0 to 57 in threes, and G3 starts at 51 and shares 51,
        // 54 and 57 with it. The remainder wraps high groups back to the low options.
        const int o = (gc * 17 + k * 3) % kOptions;
        gp.reset();
        gp.bind(1, account_of(c));
        gp.bind(2, code("C", c));
        gp.bind(3, code("G", gc));
        gp.bind(4, code("P", o / 5));
        gp.bind(5, code("O", o));
        gp.exec();
      }
    }
  }
  // Read once, so the totals and the log count from the same start even if midnight passes during
  // the fill. The last day written is kDays - 1 days later, which is yesterday.
  const std::string first_day = clock::days_before_today(kDays);
  SQLite::Statement disc(db, "INSERT INTO discount VALUES (?, ?, ?, ?, ?)");
  // Counts back from today inclusive, so today's promotion lookup has rows to find. With each
  // tenth option that makes 500 rows a day and 15,000 in all.
  for (int d = 0; d < 30; ++d) {
    const std::string day = clock::add_days(clock::today(), -d);
    for (int o = 0; o < kOptions; o += 10) {
      disc.reset();
      // Day and option code joined give a value that differs from row to row, since an option
      // comes up once per day.
      disc.bind(1, day + code("O", o));
      disc.bind(2, account_of(o));
      disc.bind(3, code("O", o));
      disc.bind(4, day);
      disc.bind(5, 9000);
      disc.exec();
    }
  }
  SQLite::Statement tot(
      db,
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
      "shipamount, prdcost, realshipcost, jetcost, returncnt, returnfee, sellfee, adscost, "
      "impressioncnt, clickcnt, adsorderq, adsorderamount, margin) "
      "VALUES (?, ?, ?, ?, ?, 2, 24000, 2500, 8000, 3000, 0, 0, 0, 2851, 1200, 800, 12, 1, 12000, "
      "8449)");
  for (int d = 0; d < kDays; ++d) {
    const std::string day = clock::add_days(first_day, d);
    for (int i = 0; i < rows_per_day; ++i) {
      // The start moves by 37 options a day: day 0 covers options 0 to 499, day 1 covers 37 to
      // 536, and day 135 starts at 4995 and wraps to 0 after 4999. An option appears at most once
      // a day as long as rows_per_day does not exceed kOptions, which main ensures.
      const int o = (d * 37 + i) % kOptions;  // a rotating share of the options sells each day
      tot.reset();
      tot.bind(1, account_of(o));
      tot.bind(2, day);
      tot.bind(3, code("O", o));
      tot.bind(4, code("P", o / 5));
      tot.bind(5, o % 4 == 0 ? "jet" : "direct");
      tot.exec();
    }
  }
  // No columns are named, so the values must match the log table's columns in number and order.
  // The loops write 12 rows a day, four actions for each of three accounts, or 13,140 rows.
  SQLite::Statement log(db, "INSERT INTO log VALUES (?, ?, '', ?)");
  for (int d = 0; d < kDays; ++d) {
    for (const char* action : {"log_adsreport", "log_pricefile", "log_orderlist", "log_campaign"}) {
      for (int a = 0; a < 3; ++a) {
        log.reset();
        log.bind(1, account_of(a));
        log.bind(2, action);
        log.bind(3, clock::add_days(first_day, d));
        log.exec();
      }
    }
  }
  // Without this call the transaction's destructor would discard the whole fill.
  tx.commit();
}

// Records the real time per iteration of every run, for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Aggregates such as a mean over repetitions are skipped. The time is in the unit the
      // benchmark was registered with, milliseconds throughout, as the ratio table prints. If a
      // name is reported again, the later run replaces the earlier.
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    // Hands the runs on to the base class, which prints the usual console table.
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& times() const { return times_; }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int rows_per_day = 500;
  // Text that is not a number reads as 0 and becomes 1, and 9000 becomes 5000. The upper limit
  // keeps the options within one day distinct in fill.
  if (const char* v = std::getenv("STORE_BENCH_ROWS_PER_DAY"))
    rows_per_day = std::max(1, std::min(kOptions, std::atoi(v)));

  testing::TempDir empty_home, home;
  const InstallSettings empty = make_settings(empty_home.path());
  (void)store::setup(empty);
  // This set-up makes the tables that fill writes to. The lookups below receive no settings as an
  // argument, so the settings installed next are those of this full store and not of the empty
  // one.
  const InstallSettings s = make_settings(home.path());
  (void)store::setup(s);
  // The shipped category fee file comes from beside the benchmark program (the default shipped
  // folder).
  install_settings(s);
  const auto t0 = std::chrono::steady_clock::now();
  fill(s, rows_per_day);
  const double fill_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf(
      "store: %d options, %d days of totals x %d options/day = %lld rows; filled in %.1f s; db.db "
      "%.0f MB\n",
      kOptions, kDays, rows_per_day, static_cast<long long>(kDays) * rows_per_day, fill_s,
      std::filesystem::file_size(s.db_path()) / 1e6);

  // The closures hold references to locals of main, which is sound because the benchmarks run
  // before main returns.
  benchmark::RegisterBenchmark("setup/reference_empty_store", [&](benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(store::setup(empty));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("setup/full_store", [&](benchmark::State& st) {
    for (auto _ : st) {
      auto report = store::setup(s);
      // A report with entries means set-up had work to do, so the time would not be that of an
      // up-to-date store; the run is marked as an error instead.
      if (!report.empty()) st.SkipWithError("set-up changed an up-to-date store");
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lookup/reference_read_optlist", [&](benchmark::State& st) {
    for (auto _ : st) {
      // The connection is opened inside the timed loop, so its cost is part of the reference that
      // the lookups are divided by.
      auto db = store::db_conn();
      SQLite::Statement q(db, "SELECT optcode, prdcode FROM optlist");
      // Adding up the code lengths makes the loop use each row it reads. The codes from fill come
      // to 23,890 bytes: 10 of two, 90 of three, 900 of four and 4,000 of five.
      int64_t n = 0;
      while (q.executeStep()) n += q.getColumn(0).size();
      benchmark::DoNotOptimize(n);
    }
  })->Unit(benchmark::kMillisecond);

  // seller1 owns 1,667 of the options, so the lookups by account return about a third of the
  // table.
  const std::string acc = "seller1";
  // Results of different types are reduced to one size_t, so a single function type fits the whole
  // table. The same table drives both registration and the ratio printout, so a new lookup needs
  // an entry only here.
  const std::vector<std::pair<const char*, std::function<size_t()>>> lookups = {
      {"categoryfee", [] { return store::categoryfee().size(); }},
      {"prdCodeByOpt", [] { return store::prdCodeByOpt().size(); }},
      {"catcodeByOpt", [] { return store::catcodeByOpt().size(); }},
      {"prdCostByOpt", [&] { return store::prdCostByOpt(acc).size(); }},
      {"realShipCostByOpt", [&] { return store::realShipCostByOpt(acc).size(); }},
      {"jetCostByOpt", [&] { return store::jetCostByOpt(acc).size(); }},
      {"optNameByOpt", [] { return store::optNameByOpt().size(); }},
      {"delTypeByOpt", [] { return store::delTypeByOpt().size(); }},
      {"priceByOpt", [] { return store::priceByOpt().size(); }},
      {"stockByOpt", [] { return store::stockByOpt().size(); }},
      {"dispnameByOpt", [] { return store::dispnameByOpt().size(); }},
      {"delpriceByOpt", [&] { return store::delpriceByOpt(acc).size(); }},
      {"dict_thumb_by_opt", [] { return store::dict_thumb_by_opt("P7").size(); }},
      {"prdNameByPrd", [] { return store::prdNameByPrd().size(); }},
      {"thumbByPrd", [] { return store::thumbByPrd().size(); }},
      {"sellFeeByPrd", [] { return store::sellFeeByPrd().size(); }},
      {"discountPrice", [&] { return store::discountPrice(acc).size(); }},
      {"today_promotion_price", [] { return store::today_promotion_price().size(); }},
      {"campBudgetByCampCode", [&] { return store::campBudgetByCampCode(acc).size(); }},
      {"campnameByCampCode", [] { return store::campnameByCampCode().size(); }},
      {"groupnameByGroupCode", [] { return store::groupnameByGroupCode().size(); }},
      {"groupcodeByCampcodeGroupname", [] { return store::groupcodeByCampcodeGroupname().size(); }},
      {"groupcodeByCampcode", [] { return store::groupcodeByCampcode().size(); }},
      {"optcodeBydispname", [&] { return store::optcodeBydispname(acc).size(); }},
      {"optcodeByprdnameplusoptname",
       [&] { return store::optcodeByprdnameplusoptname(acc).size(); }},
      {"prdcodelistBythumb", [&] { return store::prdcodelistBythumb(acc).size(); }},
      {"prdcodelistByDisp", [&] { return store::prdcodelistByDisp(acc).size(); }},
      {"optnamelistByprdcode", [] { return store::optnamelistByprdcode("P4").size(); }},
      {"default_cost_factor",
       [] { return static_cast<size_t>(store::default_cost_factor().prdcost); }},
      {"costexcepadscostbyopt", [] { return store::costexcepadscostbyopt().size(); }},
      {"manual_gcode_exept_me_by_prdcode",
       [] { return store::manual_gcode_exept_me_by_prdcode("G4").size(); }},
      // Period and log operations that read the daily totals and the log.
      {"get_date_ranges", [] { return store::get_date_ranges().size(); }},
      {"prd_begin_date", [] { return store::prd_begin_date("P9").value_or("").size(); }},
      {"logCheck", [&] { return static_cast<size_t>(store::logCheck("log_adsreport", acc)); }},
      {"default_margin_rate_all_products",
       [] {
         std::vector<std::string> prds;
         // The list of 1,000 codes is rebuilt on each call, inside the measured time.
         for (int p = 0; p < kOptions / 5; ++p) prds.push_back(code("P", p));
         return store::default_margin_rate(prds).size();
       }},
  };
  for (const auto& [name, fn] : lookups) {
    // The prefix and name must match what the ratio loop at the end builds, since times are found
    // by that text. The function is copied into the closure because C++17 does not allow a
    // structured binding to be captured directly.
    benchmark::RegisterBenchmark((std::string("lookup/") + name).c_str(),
                                 [fn = fn](benchmark::State& st) {
                                   for (auto _ : st) benchmark::DoNotOptimize(fn());
                                 })
        ->Unit(benchmark::kMillisecond);
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& t = reporter.times();
  auto ratio = [&](const std::string& name, const std::string& ref) {
    // A command-line filter can leave out a benchmark or its reference; the line is then dropped
    // silently, as it is for a zero reference. Otherwise 12 ms against 4 ms prints as 3.00 x.
    if (!t.count(name) || !t.count(ref) || t.at(ref) == 0) return;
    std::printf("%-42s %10.3f ms  %6.2f x %s\n", name.c_str(), t.at(name), t.at(name) / t.at(ref),
                ref.c_str());
  };
  std::printf("\nratios\n");
  ratio("setup/full_store", "setup/reference_empty_store");
  // Walks the table rather than the recorded times, because the map would give the names in
  // alphabetical order.
  for (const auto& [name, fn] : lookups)
    ratio(std::string("lookup/") + name, "lookup/reference_read_optlist");
  benchmark::Shutdown();
  return 0;
}
