// Crawl mode end to end against the simulated marketplace, headless: a fresh program folder signed
// in to the sim's maker service collects every seller account in one `plumaro crawl`, and the
// dashboard's figures equal the marketplace's ground truth; a second process started meanwhile
// is refused by the automation lock with a message; a second run the same day collects nothing;
// a fault in the middle of a run leaves the lock free and no browser behind, and the next run
// collects what was missing. The scheduled collection's own rules run with fake services.
#include "app/crawl.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "collect/automation_lock.h"
#include "collect/testing/processes.h"
#include "common/clock.h"
#include "common/testing/sim_process.h"
#include "common/testing/sim_suite.h"
#include "common/testing/testing.h"
#include "reports/dashboard.h"
#include "sim/testing/ground_truth.h"
#include "store/backup.h"
#include "store/db.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using plumaro::testing::build_dir;
using plumaro::testing::read_file;
using plumaro::testing::wait_for;
using ::testing::HasSubstr;

// A program folder pointed at the sim, whose store is signed in to the sim's maker service with
// the demo user and, optionally, a second seller account.
class Installation {
 public:
  Installation(const fs::path& sim_settings, bool second_account) {
    fs::create_directories(dir_ / "tmp");
    std::vector<std::pair<std::string, std::string>> more;
    if (second_account) more.emplace_back("wingseller02", "wing-pass-02");
    (void)testing::sim_installation(dir_.path(), sim_settings, more);
  }
  fs::path settings() const { return dir_ / "plumaro.toml"; }
  fs::path db() const { return dir_ / "data" / "db.db"; }
  fs::path tmp() const { return dir_ / "tmp"; }

  // The environment of a scheduled start: the installation's settings, no display.
  std::string env() const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY PLUMARO_CONFIG='" + settings().string() +
           "' PLUMARO_NO_SCHEDULE=1 TMPDIR='" + tmp().string() + "' ";
  }
  std::string program(const char* name) const {
    return "'" + (build_dir() / "bin" / name).string() + "'";
  }

  // `plumaro crawl` in the foreground: exit code and output.
  std::pair<int, std::string> crawl() const {
    std::string out;
    int status = plumaro::testing::run_command(env() + program("plumaro") + " crawl 2>&1", &out);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }
  // `plumaro crawl` in the background; its output and exit code land in files.
  void crawl_in_background(const std::string& name) const {
    const fs::path out = dir_ / (name + ".out"), rc = dir_ / (name + ".rc");
    (void)plumaro::testing::run_command("(" + env() + program("plumaro") + " crawl > '" +
                                        out.string() + "' 2>&1; echo $? > '" + rc.string() +
                                        "') > /dev/null 2>&1 &");
  }
  std::string output_of(const std::string& name) const { return read_file(dir_ / (name + ".out")); }
  bool finished(const std::string& name) const { return !read_file(dir_ / (name + ".rc")).empty(); }

  json report(const std::string& args) const {
    std::string out;
    plumaro::testing::run_command(env() + program("plumaroctl") + " --home '" +
                                      dir_.path().string() + "' report " + args + " 2>/dev/null",
                                  &out);
    return json::parse(out, nullptr, false);
  }
  // The run in the background may hold the store's write lock: every read here waits for it as
  // the program's own connections do.
  SQLite::Database open() const { return store::open_database(db(), SQLite::OPEN_READONLY); }
  int64_t rows(const std::string& sql) const {
    SQLite::Database conn = open();
    return conn.execAndGet(sql).getInt64();
  }
  std::string lock() const {
    SQLite::Database conn = open();
    SQLite::Statement q(conn,
                        "SELECT ifnull(last_time, '') FROM use_selenium WHERE process = 'daily'");
    return q.executeStep() ? q.getColumn(0).getString() : "";
  }
  // Every row of the tables a run writes, to tell whether a run changed anything.
  std::string dump() const {
    SQLite::Database conn = open();
    std::string out;
    for (const char* table :
         {"log", "total", "order", "optlist", "campaign", "requested_report_name"}) {
      if (!conn.tableExists(table)) continue;
      SQLite::Statement q(conn, std::string("SELECT * FROM \"") + table + "\" ORDER BY 1, 2, 3");
      while (q.executeStep()) {
        for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + "|";
        out += "\n";
      }
    }
    return out;
  }
  bool browser_left() const { return collect::any_process_with_argument(tmp().string()); }

 private:
  plumaro::testing::TempDir dir_;
};

class Crawl : public plumaro::testing::SimSuite {
 protected:
  static json truth(const std::string& account) {
    return json::parse(sim_->control_get("truth?account=" + account));
  }
};

TEST_F(Crawl, CollectsEveryAccountToTheGroundTruthOnceAndRefusesASecondProcess) {
  Installation inst(sim_settings(), /*second_account=*/true);
  inst.crawl_in_background("first");
  ASSERT_TRUE(wait_for([&] { return !inst.lock().empty(); }, std::chrono::seconds(60)))
      << inst.output_of("first");
  // A second scheduled start while the first drives the portals: refused at once, with a word.
  auto [code, refused] = inst.crawl();
  EXPECT_EQ(code, 0);
  EXPECT_THAT(refused, HasSubstr("another collection run holds the automation lock"));
  EXPECT_THAT(refused, ::testing::Not(HasSubstr("wingseller")));
  ASSERT_TRUE(wait_for([&] { return inst.finished("first"); }, std::chrono::seconds(600)));
  const std::string out = inst.output_of("first");
  EXPECT_THAT(out, HasSubstr("> wingseller01 [1/"));
  EXPECT_THAT(out, HasSubstr("wingseller01: collected"));
  EXPECT_THAT(out, HasSubstr("wingseller02: collected"));
  EXPECT_EQ(inst.lock(), "");
  EXPECT_FALSE(inst.browser_left());

  // Every account's totals are the marketplace's, and so are the dashboard's figures of yesterday.
  double amount = 0, adscost = 0;
  for (const std::string account : {"wingseller01", "wingseller02"}) {
    SCOPED_TRACE(account);
    const json t = truth(account);
    SQLite::Database db(inst.db().string());
    sim::testing::expect_totals_equal_truth(db, t);
    for (const auto& r : t["rows"])
      if (r["date"] == t["days"][1]) {
        amount += r["orderamount"].get<double>() + r["shipamount"].get<double>();
        adscost += r["adscost"].get<double>();
      }
    // One success entry per item: the refused process lost or doubled nothing.
    EXPECT_EQ(inst.rows("SELECT count(*) FROM log WHERE account = '" + account +
                        "' AND actionname = 'log_orderlist'"),
              1);
  }
  const json summary = inst.report("dashboard_summary account=all mission=autotask");
  ASSERT_TRUE(summary.is_object()) << summary.dump();
  EXPECT_GT(amount, 0);
  EXPECT_EQ(summary["yesterday_orderamount"].get<double>(), amount);
  EXPECT_EQ(summary["yesterday_adscost"].get<double>(), adscost);
  // Without a display the summary is printed, after everything else of the run.
  EXPECT_THAT(out, HasSubstr("어제의 쿠팡 판매 리포트가 준비됐습니다."));
  EXPECT_THAT(out, HasSubstr("매출은 " + reports::display_text(amount) + "원이며,"));

  // The same day again: nothing is due, nothing changes.
  const std::string before = inst.dump();
  auto [again_code, again] = inst.crawl();
  EXPECT_EQ(again_code, 0);
  EXPECT_THAT(again, HasSubstr("wingseller01: already collected today"));
  EXPECT_THAT(again, HasSubstr("wingseller02: already collected today"));
  EXPECT_EQ(inst.dump(), before);
  EXPECT_FALSE(inst.browser_left());
}

TEST_F(Crawl, AFaultMidRunIsLoggedAndTheNextRunCollectsWhatIsMissing) {
  Installation inst(sim_settings(), /*second_account=*/false);
  sim_->scenario("wing", "download_never_arrives");
  auto [code, out] = inst.crawl();
  EXPECT_EQ(code, 0);
  EXPECT_THAT(out, HasSubstr("wingseller01: some items are still missing"));
  EXPECT_EQ(inst.rows("SELECT count(*) FROM log WHERE actionname = 'Fail' AND context = "
                      "'직접배송 주문 업데이트 오류'"),
            2);  // the run and its retry
  EXPECT_EQ(inst.rows("SELECT count(*) FROM log WHERE actionname = 'log_orderlist'"), 0);
  EXPECT_EQ(inst.rows("SELECT count(*) FROM log WHERE actionname = 'log_pricefile'"), 1);
  EXPECT_EQ(inst.lock(), "");
  EXPECT_FALSE(inst.browser_left());

  sim_->scenario("wing", "normal");
  auto [next_code, next] = inst.crawl();
  EXPECT_EQ(next_code, 0);
  EXPECT_THAT(next, HasSubstr("wingseller01: collected"));
  EXPECT_THAT(next, ::testing::Not(HasSubstr("[1/17]")));  // only what was missing
  SQLite::Database db(inst.db().string());
  sim::testing::expect_totals_equal_truth(db, truth("wingseller01"));
  EXPECT_FALSE(inst.browser_left());
}

// ---- The scheduled collection's rules, with fake runs ----

struct FakeRuns {
  std::map<std::string, std::vector<collect::CrawlResult>> answers;
  std::vector<std::string> calls;
  bool fail_on_second_account = false;

  Services services() {
    Services s;
    s.rest_api_coupang_accounts = [this]() -> Result<std::vector<ServiceAccount>> {
      std::vector<ServiceAccount> out;
      for (const auto& [a, r] : answers) out.push_back({a, "token"});
      return out;
    };
    s.decrypt = [](const std::string&) -> Result<std::string> { return std::string("secret"); };
    s.daily_crawl = [this](const std::string& account, const std::string&,
                           const std::string& mission, const collect::Flash& flash,
                           const collect::ProgressSink&) -> Result<collect::CrawlResult> {
      EXPECT_FALSE(flash) << "a scheduled run has no page for its messages";
      calls.push_back(account + " " + mission);
      if (fail_on_second_account && calls.size() > 1) return fail("broken workbook");
      auto& q = answers[account];
      auto r = q.front();
      if (q.size() > 1) q.erase(q.begin());
      return r;
    };
    return s;
  }
};

TEST(ScheduledCollection, RetriesOnceSkipsCompleteAndAlwaysFreesTheLock) {
  store::testing::TestStore store;
  using R = collect::CrawlResult;
  FakeRuns runs;
  runs.answers = {{"a1", {R::complete}}, {"a2", {R::missing, R::collected}}, {"a3", {R::missing}}};
  AutoTaskResult r = auto_task_action(runs.services());
  EXPECT_TRUE(r.ran);
  EXPECT_FALSE(r.summary);  // an empty store: no sales yesterday
  EXPECT_EQ(runs.calls, (std::vector<std::string>{"a1 daily_data", "a2 daily_data", "a2 daily_data",
                                                  "a3 daily_data", "a3 daily_data"}));
  EXPECT_EQ(store.db().execAndGet("SELECT ifnull(last_time, '') FROM use_selenium").getString(),
            "");
  // The stores were backed up before the run, once a day.
  auto backups = store::list_backups(store.settings());
  ASSERT_TRUE(backups);
  ASSERT_EQ(backups->size(), 1u);
  EXPECT_EQ(backups->front().when.substr(0, 10), clock::today());

  // A run that breaks ends the collection: the next accounts wait, the lock is free.
  FakeRuns broken;
  broken.answers = {{"a1", {R::collected}}, {"a2", {R::collected}}, {"a3", {R::collected}}};
  broken.fail_on_second_account = true;
  EXPECT_FALSE(auto_task_action(broken.services()).summary);
  EXPECT_EQ(broken.calls.size(), 2u);
  EXPECT_EQ(store.db().execAndGet("SELECT ifnull(last_time, '') FROM use_selenium").getString(),
            "");

  // The lock held by the collection page: nothing runs.
  ASSERT_TRUE(collect::is_usable(""));
  FakeRuns held;
  held.answers = {{"a1", {R::collected}}};
  EXPECT_FALSE(auto_task_action(held.services()).ran);
  EXPECT_TRUE(held.calls.empty());
  ASSERT_TRUE(collect::end_process());

  // No seller account at all.
  FakeRuns none;
  EXPECT_FALSE(auto_task_action(none.services()).ran);
}

TEST(ScheduledCollection, YesterdaysFiguresAsTheSummaryWindowWritesThem) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2026-03-10 08:00:00");
  EXPECT_FALSE(yesterday_figures().value());  // no row this year
  store.exec(
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount,"
      " shipamount, margin, adscost, adsorderamount) VALUES"
      " ('a1', '2026-03-09', '1', '1', 'direct', 3, 1234000, 567, -5000, 2000, 5010),"
      " ('a1', '2026-03-01', '1', '1', 'direct', 1, 9000, 0, 100, 0, 0)");
  const auto f = yesterday_figures().value();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->orderamount, "1,234,567");
  EXPECT_EQ(f->margin, "-5,000");
  EXPECT_EQ(f->roas, "250");  // the dashboard's ROAS of yesterday is whole
  store.exec("DELETE FROM total WHERE orderdate = '2026-03-09'");
  EXPECT_FALSE(yesterday_figures().value());  // no sales yesterday: no window
}

}  // namespace
}  // namespace plumaro::app
