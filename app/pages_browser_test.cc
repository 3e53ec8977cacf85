// The pages in a real browser: `plumaro` serving a small fixture store, headless Chromium driven
// through our WebDriver client. For every page of the table: no script error in the console, no
// request of the page that failed, no link or form on it that leads nowhere; a screenshot of each
// page lands in the build folder (browser_pages/) for people to look at. The dashboard must show
// what `plumaroctl report` prints for the same store and clock, and follow the account switcher.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/route_table.h"
#include "collect/webdriver.h"
#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/db.h"
#include "store/store.h"

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using plumaro::testing::build_dir;
using plumaro::testing::TempDir;
using plumaro::testing::wait_for;
using plumaro::testing::write_file;

constexpr const char* kNow = "2024-01-02 09:00:00";

// A program folder with the build's templates and static files and a store holding two seller
// accounts: "acc" with sales this year, yesterday and in the last week, "other" with one sale
// yesterday. A product name carries markup that must reach the page as text.
class FixtureHome {
 public:
  FixtureHome() {
    write_file(dir_ / "plumaro.toml", "[paths]\nprogram_folder = \"" + dir_.path().string() +
                                          "\"\n"
                                          "[service]\nbase_url = \"http://127.0.0.1:9/service\"\n"
                                          "[storage]\nbase_url = \"http://127.0.0.1:9/storage\"\n");
    fs::create_symlink(build_dir() / "bin" / "templates", dir_ / "templates");
    fs::create_symlink(build_dir() / "bin" / "static", dir_ / "static");
    InstallSettings s = load_settings(dir_ / "plumaro.toml", dir_.path());
    scope_.emplace(s);
    (void)store::setup(s);
    auto db = store::db_conn();
    db.exec(
        "INSERT INTO account (sid, password, joindate) VALUES"
        " ('acc', '', '2023-01-01'), ('other', '', '2023-01-01');"
        "INSERT INTO prdlist (account, prdcode, prdname, thumb, createat) VALUES"
        " ('acc', '100', '<img src=x onerror=alert(1)> 수건', '/static/img/logo.svg', "
        "'2023-06-01'),"
        " ('acc', '200', '머그컵', '/static/img/no_thumb.svg', '2023-06-01'),"
        " ('other', '400', '양말', '/static/img/logo.svg', '2023-05-01');"
        "INSERT INTO notice VALUES ('3', '1', '2023-12-01', '2024-12-31', '<b>점검</b> 안내',"
        " '새해 첫 수집은 <i>자동</i>으로 진행됩니다.', 0);");
    struct Row {
      const char *account, *day, *opt, *prd;
      int orderq, amount, margin, adscost, adsamount;
    };
    const Row rows[] = {
        {"acc", "2024-01-01", "1001", "100", 3, 30000, 6000, 5000, 18500},
        {"acc", "2023-12-31", "2001", "200", 2, 8000, 1056, 0, 0},
        {"acc", "2023-12-28", "1001", "100", 14, 70000, 14000, 1000, 0},
        {"acc", "2024-01-01", "2001", "200", 1, 4000, -500, 800, 0},
        {"other", "2024-01-01", "4001", "400", 1, 7000, 700, 0, 0},
    };
    SQLite::Statement q(db,
                        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq,"
                        " orderamount, margin, adscost, adsorderamount, pageview)"
                        " VALUES (?, ?, ?, ?, 'direct', ?, ?, ?, ?, ?, 10)");
    for (const Row& r : rows) {
      q.bind(1, r.account);
      q.bind(2, r.day);
      q.bind(3, r.opt);
      q.bind(4, r.prd);
      q.bind(5, r.orderq);
      q.bind(6, r.amount);
      q.bind(7, r.margin);
      q.bind(8, r.adscost);
      q.bind(9, r.adsamount);
      q.exec();
      q.reset();
    }
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::optional<plumaro::testing::ScopedSettings> scope_;
};

// `plumaro` without a display, serving the fixture home; stopped at the end.
class Server {
 public:
  explicit Server(const FixtureHome& home) {
    const std::string exe = (build_dir() / "bin" / "plumaro").string();
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      setenv("PLUMARO_CONFIG", (home.path() / "plumaro.toml").c_str(), 1);
      setenv("PLUMARO_NOW", kNow, 1);
      setenv("PLUMARO_NO_SCHEDULE", "1", 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[512];
    while (fgets(line, sizeof line, out)) {
      std::string l(line);
      auto at = l.find("serving on ");
      if (at == std::string::npos) continue;
      origin_ = l.substr(at + 11);
      while (!origin_.empty() && (origin_.back() == '\n' || origin_.back() == '/'))
        origin_.pop_back();
      break;
    }
    fclose(out);
    if (origin_.empty()) {
      stop();
      throw std::runtime_error("plumaro did not start: " + exe);
    }
  }
  ~Server() { stop(); }
  const std::string& origin() const { return origin_; }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      usleep(20'000);
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string origin_;
};

json capabilities(const fs::path& profile) {
  json args = {"--headless",
               "--disable-dev-shm-usage",
               "--disable-gpu",
               "--window-size=1550,1000",
               "--disable-background-networking",
               "--disable-component-update",
               "--disable-sync",
               "--no-first-run",
               "--disable-quic",
               "--user-data-dir=" + profile.string()};
  if (geteuid() == 0) args.push_back("--no-sandbox");
  return {{"browserName", "chrome"},
          {"goog:loggingPrefs", {{"browser", "ALL"}, {"performance", "ALL"}}},
          {"goog:chromeOptions",
           {{"binary", "/usr/bin/chromium"},
            {"args", args},
            {"perfLoggingPrefs", {{"enableNetwork", true}, {"enablePage", false}}}}}};
}

// What `plumaroctl report OPERATION account=ACCOUNT` prints for the fixture home and clock.
json report(const FixtureHome& home, const std::string& operation, const std::string& account) {
  std::string out;
  const std::string cmd = "PLUMARO_NOW='" + std::string(kNow) + "' " +
                          (build_dir() / "bin" / "plumaroctl").string() + " --home '" +
                          home.path().string() + "' report " + operation + " account=" + account;
  EXPECT_EQ(plumaro::testing::run_command(cmd + " 2>/dev/null", &out), 0) << cmd;
  return json::parse(out, nullptr, false);
}

struct PageCase {
  const char* path;
  const char* name;       // screenshot file name
  const char* ready;      // script that answers true once the page has drawn everything
  const char* must_show;  // text the page shows
};

constexpr const char* kDashboardReady =
    "return document.readyState === 'complete' && !!document.querySelector('.dt-container') &&"
    " !!window.Chart && !!Chart.getChart('chart-daily') && !!Chart.getChart('chart-monthly');";
constexpr const char* kLoaded = "return document.readyState === 'complete';";

class PagesInABrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver"))
        << "the page tests need the Debian packages chromium and chromium-driver";
    server_ = std::make_unique<Server>(home_);
    driver_ = std::make_unique<collect::WebDriver>(
        "/usr/bin/chromedriver", capabilities(profile_.path()), log_dir() / "chromedriver.log");
  }
  void TearDown() override {
    if (driver_) driver_->quit();
  }

  static fs::path log_dir() {
    fs::path d = build_dir() / "browser_pages";
    fs::create_directories(d);
    return d;
  }

  // Opens a page and waits until it has drawn; then checks the console, the requests and the
  // links of the page, and keeps a screenshot.
  void visit(const PageCase& c) {
    SCOPED_TRACE(c.path);
    (void)driver_->read_performance_log();
    (void)driver_->command("POST", "/se/log", {{"type", "browser"}});
    driver_->navigate(server_->origin() + c.path);
    // On a page that never finishes, the logs below say why.
    EXPECT_TRUE(wait_for([&] { return driver_->execute(c.ready) == true; }))
        << "the page did not finish drawing";
    const std::string screenshot = (log_dir() / (std::string(c.name) + ".png")).string();
    write_file(screenshot, driver_->screenshot_png());

    for (const json& entry : driver_->command("POST", "/se/log", {{"type", "browser"}}))
      EXPECT_NE(entry.value("level", ""), "SEVERE") << entry.value("message", "");
    std::map<std::string, std::string> urls;  // request id -> address
    for (const json& event : driver_->read_performance_log()) {
      const std::string method = event.value("method", "");
      const json params = event.value("params", json::object());
      if (method == "Network.requestWillBeSent") {
        urls[params.value("requestId", "")] = params["request"].value("url", "");
      } else if (method == "Network.responseReceived") {
        const json& r = params["response"];
        EXPECT_LT(r.value("status", 0), 400) << r.value("url", "");
      } else if (method == "Network.loadingFailed" && urls.count(params.value("requestId", ""))) {
        // Only requests this page started count: the browser's own start-up requests (its first
        // tab looking for a network) also end up in the log.
        EXPECT_TRUE(params.value("canceled", false))
            << params.value("errorText", "") << " " << urls[params.value("requestId", "")];
      }
    }
    if (c.must_show) {
      EXPECT_NE(driver_->page_source().find(c.must_show), std::string::npos) << c.must_show;
    }
    check_targets();
  }

  // Every link of the page to this server answers something other than 404, and every form
  // posts to a route the server has.
  void check_targets() {
    const json targets = driver_->execute(
        "var o = location.origin, out = [];"
        "document.querySelectorAll('a[href]').forEach(function (a) {"
        "  if (a.href.indexOf(o + '/') === 0) out.push(['GET', a.href.slice(o.length)]); });"
        "document.querySelectorAll('form').forEach(function (f) {"
        "  var u = new URL(f.action, location.href);"
        "  if (u.origin === o) out.push([(f.method || 'get').toUpperCase(), u.pathname]); });"
        "return out;");
    httplib::Client client(server_->origin());
    std::set<std::string> seen;
    for (const json& t : targets) {
      const std::string method = t[0], target = t[1];
      if (!seen.insert(method + " " + target).second) continue;
      const std::string path = target.substr(0, target.find_first_of("?#"));
      if (method == "POST") {
        EXPECT_NE(find_route(path, "POST"), nullptr) << "form posts to " << path;
        continue;
      }
      auto r = client.Get(target);
      ASSERT_TRUE(r) << target;
      EXPECT_NE(r->status, 404) << "link to " << target;
    }
  }

  std::string figure(const std::string& key) {
    auto e = driver_->find("//*[@data-figure='" + key + "']");
    if (!e) return "<missing " + key + ">";
    return driver_->text(*e);
  }

  FixtureHome home_;
  TempDir profile_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<collect::WebDriver> driver_;
};

TEST_F(PagesInABrowser, EveryPageLoadsCleanlyAndTheDashboardShowsTheReportFigures) {
  const PageCase pages[] = {
      {"/dashboard", "dashboard", kDashboardReady, "&lt;b&gt;점검&lt;/b&gt; 안내"},
      {"/dashboard_load", "dashboard_load", kDashboardReady, nullptr},
      {"/prdlist", "prdlist_waiting", kDashboardReady, "상품리스트 페이지는 준비 중입니다"},
      {"/today_render", "today", kLoaded, "오늘의 실시간 매출"},
      {"/selleraccounts", "selleraccounts", kLoaded, nullptr},
      {"/howtouse", "howtouse", kLoaded, nullptr},
      {"/forgot_password", "forgot_password", kLoaded, nullptr},
  };
  for (const PageCase& c : pages) visit(c);

  // The same figures as the operator's command, for all accounts and after switching.
  for (const std::string account : {"all", "acc", "other"}) {
    SCOPED_TRACE(account);
    if (account != "all") {
      auto select = driver_->find("//select[@id='account-select']");
      ASSERT_TRUE(select);
      // The mark goes with the old page, so the wait below sees the page the switch loaded.
      driver_->execute(
          "window.beforeSwitch = true; var s = arguments[0]; s.value = arguments[1];"
          " s.dispatchEvent(new Event('change'));",
          json::array({select->ref(), account}));
      ASSERT_TRUE(wait_for([&] {
        return driver_->execute(
                   "return !window.beforeSwitch && document.readyState === 'complete' &&"
                   " document.getElementById('account-select').value === arguments[0];",
                   json::array({account})) == true;
      }));
    } else {
      driver_->navigate(server_->origin() + "/dashboard");
    }
    ASSERT_TRUE(wait_for([&] { return driver_->execute(kDashboardReady) == true; }));
    const json summary = report(home_, "dashboard_summary", account);
    ASSERT_TRUE(summary.is_object()) << summary.dump();
    for (const char* key : {"year_orderamount", "month_margin", "yesterday_orderamount",
                            "seven_orderamount", "yesterday_roas"}) {
      const std::string shown = figure(key);
      EXPECT_EQ(shown.substr(0, shown.find_first_of("원%")), summary[key].get<std::string>())
          << key;
    }
    const json table = report(home_, "table_dashboard_prdreport", account);
    const json rows = driver_->execute(
        "return Array.from(document.querySelectorAll('#prdreport-table tbody tr'))"
        ".filter(function (tr) { return !tr.querySelector('.dt-empty'); }).length;");
    EXPECT_EQ(rows.get<size_t>(), table.size());
  }
  // The product name's markup stayed text.
  EXPECT_EQ(driver_->execute("return document.querySelectorAll('img[src=\"x\"]').length;"), 0);
}

TEST_F(PagesInABrowser, ANewUsersEmptyStoreShowsZerosAndSaysTheFirstCollectionFillsThem) {
  {
    auto db = store::db_conn();
    db.exec("DELETE FROM total; DELETE FROM notice;");
  }
  visit({"/dashboard", "dashboard_empty", kDashboardReady, "첫 데이터 수집이 끝나면"});
  EXPECT_EQ(figure("year_orderamount"), "0원");
}

// Keyword analysis, default costs, data reset and the partner programme.
TEST_F(PagesInABrowser, KeywordSettingsAndPartnerPagesLoadCleanly) {
  const PageCase pages[] = {
      {"/keyword", "keyword_need_access", kLoaded, "naver-access-form"},
      {"/naver_api_access", "naver_api_access", kLoaded, "naver-access-form"},
      {"/keyword_analysis", "keyword_empty", kLoaded, "keyword-form"},
      {"/default", "default", kLoaded, "default-form"},
      {"/initialize_page", "initialize", kLoaded, "resettype"},
      {"/partners", "partners", kLoaded, "join-form"},
  };
  for (const PageCase& c : pages) visit(c);
  // /mapas refreshes the partner figures, so it is reached only from the programme page's link
  // (same-origin evidence); its fallback to /partners is in routes_partners_test.cc.
}

// A keyword analysed today (its figures, related keywords and three years of daily searches are
// in the store, so the analysis calls nobody): typing it shows its figures, the related keyword
// with markup as text, and the six-month forecast chart.
TEST_F(PagesInABrowser, AnAnalysedKeywordShowsItsForecast) {
  {
    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    db.exec(
        "INSERT INTO rel_keyword (keyword, parent_keyword, rel_type, monthlyPcQcCnt,"
        " monthlyMobileQcCnt, monthlyAvePcClkCnt, monthlyAveMobileClkCnt, monthlyAvePcCtr,"
        " monthlyAveMobileCtr, plAvgDepth, compIdx, last_rel_check, last_naver_check)"
        " VALUES ('수건', '수건', 'parent', 1200, 8800, 10.5, 90.5, 0.9,"
        " 1.1, 15, '높음', '2024-01-02', '2024-01-02'),"
        " ('<b>수건</b>세트', '수건', 'rel', 100, 900, 1.0, 9.0, 1.0, 1.0, 15, '중간',"
        " '2024-01-02', '2024-01-02')");
    SQLite::Statement q(db,
                        "INSERT INTO naver_daily_search (keyword, last_check, period, search_cnt)"
                        " VALUES ('수건', '2024-01-02', ?, ?)");
    for (std::string day = "2021-01-01"; day <= "2024-01-01"; day = clock::add_days(day, 1)) {
      const int month = std::stoi(day.substr(5, 2));
      q.bind(1, day);
      q.bind(2, 300 + 25 * month + static_cast<int>(std::hash<std::string>{}(day) % 40));
      q.exec();
      q.reset();
    }
    tx.commit();
  }
  visit({"/keyword_analysis", "keyword_before", kLoaded, "keyword-form"});
  auto input = driver_->find("//input[@id='target_keyword']");
  ASSERT_TRUE(input);
  driver_->send_keys(*input, "수 건");
  driver_->execute(
      "window.beforeAnalysis = true;"
      " document.querySelector('#keyword-form button[type=submit]').click();");
  // The page moves on by itself once the analysis answered.
  ASSERT_TRUE(wait_for([&] {
    return driver_->execute(
               "return !window.beforeAnalysis && document.readyState === 'complete';") == true;
  }));
  visit({"/keyword_analysis", "keyword_forecast",
         "return !window.beforeAnalysis && document.readyState === 'complete' && !!window.Chart &&"
         " !!Chart.getChart('chart-forecast');",
         "&lt;b&gt;수건&lt;/b&gt;세트"});
  EXPECT_EQ(driver_->execute("return document.querySelectorAll('[data-trend-factors] tbody tr')"
                             ".length;"),
            7);
}

}  // namespace
}  // namespace plumaro::app
