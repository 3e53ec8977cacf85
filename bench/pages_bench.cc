// The dashboard as a seller opens it, on the benchmark store of reports_bench (5,000 options,
// three years of daily totals): the page and the JSON endpoints its scripts load, answered
// by the application's own web server in this process over loopback. Prints, best of five, the
// time of each request and of the dashboard's together (goal under 120 ms), and the product pages
// that open with the heaviest reports (goal under 200 ms each).
//
// The store is the one reports_bench generates into <build>/bench-data/reports-v1/; when it is
// missing, reports_bench is run once to make it.
#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/db.h"
#include "store/store.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;

constexpr const char* kNow = "2025-12-20 10:00:00";  // the clock reports_bench pins
constexpr double kGoalMs = 120;      // the dashboard page and its endpoints together
constexpr double kPageGoalMs = 200;  // every other request

struct Request {
  const char* path;
  bool dashboard;  // part of the dashboard's goal
};

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timing {
  double wall = 1e18;  // best of five, ms
  double cpu = 1e18;   // best of five, ms of this process (server and client)
};

// Best of five of one GET; fails the run on any answer but 200.
Timing time_get(httplib::Client& client, const std::string& path, const httplib::Headers& h) {
  Timing best;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = Clock::now();
    const double c0 = cpu_ms();
    auto r = client.Get(path, h);
    best.cpu = std::min(best.cpu, cpu_ms() - c0);
    best.wall =
        std::min(best.wall, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!r || r->status != 200) {
      std::fprintf(stderr, "%s answered %d\n", path.c_str(), r ? r->status : -1);
      std::exit(1);
    }
  }
  return best;
}

// The generated store has daily totals but no split of them: fill it as the collection's
// recomputes would have left it, every seller-shipped fee and every jet cost estimated (the most
// rows the split can have), once.
void fill_estimates() {
  auto db = store::db_conn();
  auto empty = [&](const char* table) {
    SQLite::Statement q(db, std::string("SELECT NOT EXISTS (SELECT 1 FROM ") + table + ")");
    return q.executeStep() && q.getColumn(0).getInt() != 0;
  };
  if (!empty("total_estimate_day")) return;
  std::printf("filling the estimated parts of the totals once ...\n");
  std::fflush(stdout);
  SQLite::Transaction tx(db);
  if (empty("total_estimate"))
    db.exec(
        "INSERT INTO total_estimate SELECT account, orderdate, optcode, prdcode, "
        "CASE WHEN deltype = 'jet' THEN COALESCE(jetcost, 0) ELSE 0 END, 0, "
        "CASE WHEN deltype = 'jet' THEN 0 ELSE COALESCE(sellfee, 0) END FROM total "
        "WHERE COALESCE(jetcost, 0) <> 0 OR COALESCE(sellfee, 0) <> 0");
  db.exec(
      "INSERT INTO total_estimate_day SELECT t.account, t.orderdate, TOTAL(t.margin), "
      "TOTAL(t.sellfee) + TOTAL(t.adscost) + TOTAL(t.jetcost) + TOTAL(t.storagefee) + "
      "TOTAL(t.returnfee), TOTAL(t.adsorderamount), COALESCE(e.jet, 0), 0, COALESCE(e.fee, 0) "
      "FROM total t "
      "LEFT JOIN (SELECT account, orderdate, TOTAL(jetcost_est) AS jet, TOTAL(sellfee_est) AS fee "
      "FROM total_estimate GROUP BY 1, 2) e ON e.account = t.account AND e.orderdate = t.orderdate "
      "GROUP BY t.account, t.orderdate");
  tx.commit();
}

}  // namespace

int main() {
  const auto home = std::filesystem::path(PLUMARO_BUILD_ROOT) / "bench-data" / "reports-v1";
  if (!std::filesystem::exists(load_settings(home / "plumaro.toml", home).db_path())) {
    std::printf("the benchmark store is missing; running reports_bench to generate it ...\n");
    std::fflush(stdout);
    if (std::system(PLUMARO_REPORTS_BENCH " > /dev/null") != 0) {
      std::fprintf(stderr, "reports_bench failed\n");
      return 1;
    }
  }
  clock::pin(kNow);
  const auto settings = load_settings(home / "plumaro.toml", home);
  install_settings(settings);
  for (const auto& line : store::setup(settings)) std::printf("%s\n", line.c_str());
  fill_estimates();

  // The server as `plumaro` runs it, reached the way the window reaches it: through the entry
  // address (the access key) and signed in.
  setenv("PLUMARO_SOURCE_DIR", PLUMARO_SOURCE_ROOT, 0);  // the fixture's templates
  app::testing::AppFixture server(app::Services{});
  app::testing::Browser browser(server);
  httplib::Client client(server.origin());
  client.set_read_timeout(120, 0);
  const httplib::Headers own_page = {{"Sec-Fetch-Site", "same-origin"},
                                     {"Referer", server.origin() + "/"},
                                     {"Cookie", browser.cookie_header()}};
  // The first product of the store, as the detail pages need one chosen.
  (void)client.Get("/detail_report?prdcode=70000000", own_page);

  const std::vector<Request> requests = {
      {"/dashboard", true},
      {"/api_table_dashboard_prdreport", true},
      {"/api_chart_dashboard_daily_sales", true},
      {"/api_chart_dashboard_daily_margin", true},
      {"/api_chart_dashboard_daily_roas", true},
      {"/api_chart_dashboard_monthly_sales", true},
      {"/api_chart_dashboard_monthly_margin", true},
      {"/api_chart_dashboard_monthly_roas", true},
      {"/api_settled_daily", true},
      {"/product_report_main", false},
      {"/table_prdlist", false},
      {"/term_report?type=&start_date=90", false},
      {"/term_prd_performance_table", false},
  };
  std::printf("\n%-40s %9s %9s\n", "request (best of 5)", "wall ms", "cpu ms");
  Timing dashboard{0, 0};
  for (const auto& r : requests) {
    const Timing t = time_get(client, r.path, own_page);
    if (r.dashboard) {
      dashboard.wall += t.wall;
      dashboard.cpu += t.cpu;
    }
    std::printf("%-40s %9.1f %9.1f  %s\n", r.path, t.wall, t.cpu,
                r.dashboard            ? "(dashboard)"
                : t.wall < kPageGoalMs ? "ok"
                : t.cpu < kPageGoalMs  ? "ok in cpu"
                                       : "MISSED");
  }
  // On a machine shared with other work the wall time mostly measures the wait for a core; the
  // CPU time is what the server spent, and what an idle machine would show as wall time.
  double load = 0;
  if (getloadavg(&load, 1) != 1) load = -1;
  std::printf(
      "\ndashboard page + its %zu JSON endpoints: %.1f ms wall (%s), %.1f ms cpu (%s); goal under "
      "%.0f ms; load average %.1f\n",
      static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                        [](const Request& r) { return r.dashboard; })) -
          1,
      dashboard.wall, dashboard.wall < kGoalMs ? "ok" : "MISSED", dashboard.cpu,
      dashboard.cpu < kGoalMs ? "ok" : "MISSED", kGoalMs, load);
  return 0;
}
