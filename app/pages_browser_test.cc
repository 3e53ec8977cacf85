// The pages in a real browser: `plumaro` serving a small fixture store, signed in through its own
// sign-in page against the simulated maker's service, headless Chromium driven through our
// WebDriver client. For every page of the table: no script error in the console, no request of
// the page that failed, no link or form on it that leads nowhere; a screenshot of each page lands
// in the build folder (browser_pages/) for people to look at. The dashboard and the product and
// period reports must show what `plumaroctl report` prints for the same store and clock, and
// follow the account switcher.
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

#include "ads/edit_pages.h"
#include "app/app_test_support.h"
#include "app/route_table.h"
#include "collect/testing/processes.h"
#include "collect/webdriver.h"
#include "common/clock.h"
#include "common/numfmt.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/sim_suite.h"
#include "common/testing/testing.h"
#include "store/backup.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/store.h"

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using plumaro::testing::build_dir;
using plumaro::testing::ChildProcess;
using plumaro::testing::SimProcess;
using plumaro::testing::TempDir;
using plumaro::testing::wait_for;
using plumaro::testing::write_file;

constexpr const char* kNow = "2024-01-02 09:00:00";
constexpr const char* kEmail = "seller@example.com";
constexpr const char* kPassword = "plumaro-demo";

// A program folder with the build's templates and static files, the maker's service at
// `service`, and a store holding two seller accounts: "acc" with sales this year, yesterday and
// in the last week, "other" with one sale yesterday. A product name carries markup that must
// reach the page as text.
class FixtureHome {
 public:
  explicit FixtureHome(const std::string& service) {
    write_file(dir_ / "plumaro.toml", "[paths]\nprogram_folder = \"" + dir_.path().string() +
                                          "\"\n"
                                          "[service]\nbase_url = \"" +
                                          service +
                                          "\"\n"
                                          "[storage]\nbase_url = \"http://127.0.0.1:9/storage\"\n"
                                          "allow_http = true\n");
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
        "INSERT INTO optlist (account, optcode, prdcode, dispcode, optname, deltype, stock, price,"
        " prdcost) VALUES"
        " ('acc', '1001', '100', '9001', '<b>흰색</b>', 'direct', 12, 10000, 3000),"
        " ('acc', '2001', '200', '9002', '기본', 'direct', 3, 4000, NULL),"
        " ('other', '4001', '400', '9004', '검정', 'direct', 30, 7000, NULL);"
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

// `plumaro` without a display, serving a program folder (its settings file plumaro.toml) with
// the clock at `now` (none: the real clock) and `tmpdir` as TMPDIR when given; stopped at the end.
class Server {
 public:
  explicit Server(const fs::path& home, const char* now = kNow, const fs::path& tmpdir = {},
                  bool own_key = false)
      : process_((build_dir() / "bin" / "plumaro").string(), options(home, now, tmpdir, own_key),
                 [this](const std::string& line) {
                   return testing::read_start_line(line, origin_, entry_);
                 }) {}
  // The fixture's user is protected with a key file of its own.
  explicit Server(const FixtureHome& home) : Server(home.path(), kNow, {}, true) {}
  const std::string& origin() const { return origin_; }
  // The address it printed for the user to open.
  const std::string& entry() const { return entry_; }

 private:
  static ChildProcess::Options options(const fs::path& home, const char* now,
                                       const fs::path& tmpdir, bool own_key) {
    ChildProcess::Options o{
        {},
        {{"PLUMARO_CONFIG", (home / "plumaro.toml").string()}, {"PLUMARO_NO_SCHEDULE", "1"}},
        {"DISPLAY", "WAYLAND_DISPLAY"}};
    if (own_key) o.env["PLUMARO_USER_KEY_FILE"] = (home / "user.key").string();
    if (now)
      o.env["PLUMARO_NOW"] = now;
    else
      o.unset_env.push_back("PLUMARO_NOW");
    if (!tmpdir.empty()) o.env["TMPDIR"] = tmpdir.string();
    return o;
  }

  std::string origin_, entry_;
  ChildProcess process_;
};

// Where screenshots and the driver's log go, for people to look at.
fs::path log_dir() {
  fs::path d = build_dir() / "browser_pages";
  fs::create_directories(d);
  return d;
}

// The maker's service knows the fixture's user with the store's two seller accounts (their
// portal passwords do not matter to the pages).
std::unique_ptr<SimProcess> start_service() {
  auto sim = std::make_unique<SimProcess>();
  const json users = {
      {kEmail,
       {{"password", kPassword},
        {"datetime_join", "2023-03-14 09:21:45"},
        {"partner_grade", "None"},
        {"accounts",
         {{{"account", "acc"}, {"password", "-"}}, {{"account", "other"}, {"password", "-"}}}},
        {"partner", json::object()}}}};
  sim->control_post("value", json{{"key", "service.users"}, {"value", users}}.dump());
  return sim;
}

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

// What `plumaroctl report OPERATION ARGS` prints for the fixture home and clock (ARGS: NAME=VALUE
// words, just the account, or nothing).
json report(const FixtureHome& home, const std::string& operation, const std::string& args) {
  std::string out;
  const std::string words =
      args.empty() || args.find('=') != std::string::npos ? args : "account=" + args;
  const std::string cmd = "PLUMARO_NOW='" + std::string(kNow) + "' " +
                          (build_dir() / "bin" / "plumaroctl").string() + " --home '" +
                          home.path().string() + "' report " + operation + " " + words;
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
// A product page: every table has become a DataTable, every chart is drawn and every fragment
// has arrived.
constexpr const char* kProductPageReady =
    "return document.readyState === 'complete' &&"
    " document.querySelectorAll('table[data-dt-source], table[data-dt-static]').length ==="
    "   document.querySelectorAll('.dt-container').length &&"
    " Array.from(document.querySelectorAll('canvas[data-chart]')).every(function (c) {"
    "   return window.Chart && !!Chart.getChart(c); }) &&"
    " !document.querySelector('[data-fragment] > p.text-muted') &&"
    " Array.from(document.querySelectorAll('[data-cost-margin-table] tbody')).every(function (b) {"
    "   return b.rows.length > 0 ||"
    "     document.querySelector('[data-cost-message]').textContent !== ''; });";

class PagesInABrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver"))
        << "the page tests need the Debian packages chromium and chromium-driver";
    server_ = std::make_unique<Server>(home_);
    driver_ = std::make_unique<collect::WebDriver>(
        "/usr/bin/chromedriver", capabilities(profile_.path()), log_dir() / "chromedriver.log");
    sign_in();
  }

  // Signs in the way a seller does: the sign-in page, its form, the loading page, the dashboard.
  // The window reaches the sign-in page from the update check, which needs the maker's object
  // storage; here it is reached through the link back from the forgotten-password page.
  void sign_in() {
    // In through the printed address, as a user without a display comes in; it does not stay in
    // the address bar.
    driver_->navigate(server_->entry());
    EXPECT_EQ(driver_->current_url().find("key="), std::string::npos) << driver_->current_url();
    // The start page the entry address leads to moves on by itself (to the update check); on a
    // busy machine that move can land after the navigation below, so the page is opened again
    // until it shows.
    const std::string forgot = server_->origin() + "/forgot_password";
    std::optional<collect::Element> back;
    ASSERT_TRUE(wait_for([&] {
      if (driver_->current_url() != forgot) driver_->navigate(forgot);
      back = driver_->find("//a[@href='/login']");
      return back.has_value();
    })) << driver_->current_url();
    driver_->click(*back);
    ASSERT_TRUE(wait_for([&] { return driver_->find("//input[@id='email']").has_value(); }))
        << driver_->page_source();
    auto email = driver_->find("//input[@id='email']");
    auto password = driver_->find("//input[@id='password']");
    ASSERT_TRUE(email && password) << driver_->page_source();
    driver_->send_keys(*email, kEmail);
    driver_->send_keys(*password, kPassword);
    auto submit = driver_->find("//form[@action='/login']//button[@type='submit']");
    ASSERT_TRUE(submit);
    driver_->click(*submit);
    ASSERT_TRUE(wait_for([&] {
      return driver_->execute(
                 "return location.pathname === '/dashboard' && "
                 "document.readyState === 'complete';") == true;
    })) << "signing in did not lead to the dashboard";
  }
  void TearDown() override {
    if (driver_) driver_->quit();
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
    // With the browser's cookies (the key and the signed-in session), as the link would be
    // followed.
    std::string cookies;
    for (const json& c : driver_->command("GET", "/cookie"))
      cookies += (cookies.empty() ? "" : "; ") + c.value("name", "") + "=" + c.value("value", "");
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
      auto r = client.Get(target, {{"Cookie", cookies}});
      ASSERT_TRUE(r) << target;
      EXPECT_NE(r->status, 404) << "link to " << target;
    }
  }

  // Chooses the account with the switcher of the page on screen and waits for the page it loads.
  void switch_to(const std::string& account) {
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
  }

  std::string figure(const std::string& key) {
    auto e = driver_->find("//*[@data-figure='" + key + "']");
    if (!e) return "<missing " + key + ">";
    return driver_->text(*e);
  }

  std::unique_ptr<SimProcess> sim_ = start_service();
  FixtureHome home_{sim_->address("service")};
  TempDir profile_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<collect::WebDriver> driver_;
};

TEST_F(PagesInABrowser, EveryPageLoadsCleanlyAndTheDashboardShowsTheReportFigures) {
  const PageCase pages[] = {
      {"/dashboard", "dashboard", kDashboardReady, "&lt;b&gt;점검&lt;/b&gt; 안내"},
      {"/dashboard_load", "dashboard_load", kDashboardReady, nullptr},
      // Product pages; the detail pages report on the product chosen on /detail_report.
      {"/prdlist", "prdlist", kProductPageReady, "상품 비용 엑셀"},
      {"/product_report_main", "product_report_main", kProductPageReady, "&lt;img src=x"},
      {"/prd_rank", "prd_rank", kProductPageReady, "매출 TOP"},
      {"/soldout", "soldout", kProductPageReady, "기준 저장"},
      {"/prd_detail_report", "prd_detail_report", kProductPageReady, nullptr},
      {"/select_prd", "select_prd", kProductPageReady, nullptr},
      {"/detail_report?prdcode=100", "detail_report", kProductPageReady, "옵션별 재고"},
      {"/detail_sales_report", "detail_sales_report", kProductPageReady, "일별 실적"},
      {"/detail_sales_report?page_name=option", "detail_sales_report_option", kProductPageReady,
       "옵션별 실적"},
      {"/detail_ads_report", "detail_ads_report", kProductPageReady, "일별 광고 실적"},
      {"/detail_ads_report?page_name=option", "detail_ads_report_option", kProductPageReady,
       "옵션별 광고 실적"},
      {"/opt_info", "opt_info", kProductPageReady, "&lt;b&gt;흰색&lt;/b&gt;"},
      {"/margin_cal", "margin_cal", kProductPageReady, "광고 계획으로 마진 계산"},
      {"/predict_prd", "predict_prd", kProductPageReady, "6개월 판매 예측"},
      {"/keyword_rank", "keyword_rank", kProductPageReady, nullptr},
      {"/attention", "attention", kProductPageReady, "기준 저장"},
      {"/prd_attention?attention_name=amount_inc", "prd_attention", kProductPageReady, "기준 저장"},
      {"/term", "term", kProductPageReady, nullptr},
      {"/term_report", "term_report", kProductPageReady, "쿠팡 정산 추정"},
      {"/term_prd_performance", "term_prd_performance", kProductPageReady, "상품별 실적"},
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
      ASSERT_NO_FATAL_FAILURE(switch_to(account));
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

    // The period report of the account follows the switcher too.
    driver_->navigate(server_->origin() + "/term_report?type=&start_date=7");
    ASSERT_TRUE(wait_for([&] { return driver_->execute(kProductPageReady) == true; }));
    const json term = report(home_, "term_sales_summary", "account=" + account + " start=7 end=1");
    ASSERT_TRUE(term.is_object()) << term.dump();
    for (const char* key : {"amount", "margin", "adscost", "coupang_chumuk"}) {
      const std::string shown = figure(std::string("term_") + key);
      EXPECT_EQ(shown.substr(0, shown.find("원")), term[key].get<std::string>()) << key;
    }
  }
  // The product name's markup stayed text.
  EXPECT_EQ(driver_->execute("return document.querySelectorAll('img[src=\"x\"]').length;"), 0);

  // A product report shows the operator's figures for the same product and period.
  ASSERT_NO_FATAL_FAILURE(switch_to("acc"));
  driver_->navigate(server_->origin() + "/detail_report?prdcode=100");
  driver_->navigate(server_->origin() + "/detail_sales_report?type=&start_date=7");
  ASSERT_TRUE(wait_for([&] { return driver_->execute(kProductPageReady) == true; }));
  const json sales = report(home_, "sales_summary", "prdcode=100 start=7 end=1");
  ASSERT_TRUE(sales.is_object()) << sales.dump();
  for (const char* key : {"amount", "margin", "adscost", "pure_orderq"}) {
    const std::string shown = figure(key);
    EXPECT_EQ(shown.substr(0, shown.find_first_of("원개")), sales[key].get<std::string>()) << key;
  }
  EXPECT_EQ(figure("roas").substr(0, figure("roas").find('%')), sales["roas"].get<std::string>());
}

TEST_F(PagesInABrowser, ANewUsersEmptyStoreShowsZerosAndSaysTheFirstCollectionFillsThem) {
  {
    auto db = store::db_conn();
    db.exec("DELETE FROM total; DELETE FROM notice;");
  }
  visit({"/dashboard", "dashboard_empty", kDashboardReady, "첫 데이터 수집이 끝나면"});
  EXPECT_EQ(figure("year_orderamount"), "0원");
}

// A store that cannot be opened: the window's first page says which file and what happened and
// how to put the newest backup back, loads as cleanly as every other page, and leads nowhere else.
class DamagedStoreInABrowser : public PagesInABrowser {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver"))
        << "the page tests need the Debian packages chromium and chromium-driver";
    auto backup = store::back_up(load_settings(home_.path() / "plumaro.toml", home_.path()));
    ASSERT_TRUE(backup) << backup.error();
    when_ = backup->when;
    ASSERT_TRUE(fs::exists(db()));
    write_file(db(), std::string(8192, 'x'));
    server_ = std::make_unique<Server>(home_);
    driver_ = std::make_unique<collect::WebDriver>(
        "/usr/bin/chromedriver", capabilities(profile_.path()), log_dir() / "chromedriver.log");
  }
  fs::path db() const { return home_.path() / "data" / "db.db"; }
  std::string when_;
};

TEST_F(DamagedStoreInABrowser, TheStartPageNamesTheFileAndTheNewestBackup) {
  const std::string before = plumaro::testing::read_file(db());
  driver_->navigate(server_->entry());
  visit({"/", "store_refused", kLoaded, "저장된 데이터를 열 수 없습니다"});
  const auto shown = driver_->find("//*[@id='store-problem']");
  ASSERT_TRUE(shown);
  const std::string problem = driver_->text(*shown);
  EXPECT_NE(problem.find(db().string()), std::string::npos) << problem;
  EXPECT_NE(problem.find("is damaged"), std::string::npos) << problem;
  EXPECT_NE(problem.find("plumaroctl restore " + when_), std::string::npos) << problem;
  // The seller's pages are not there while the store is refused, and the file stays as it was.
  driver_->navigate(server_->origin() + "/dashboard");
  EXPECT_FALSE(driver_->find("//*[@data-figure='year_orderamount']").has_value());
  EXPECT_EQ(plumaro::testing::read_file(db()), before);
}

// Today's page: its three figures and both tables hold what the operator's command prints; a
// row of yesterday stays off; portal names with markup stay text.
TEST_F(PagesInABrowser, TodaysPageShowsTheSoldOptionsAndTheCampaignSpendOfTheCommand) {
  {
    auto db = store::db_conn();
    db.exec(
        "INSERT INTO today_orders (account, deltype, prdcode, prdname, optcode, optname,"
        " total_orderq, cancel_orderq, orderq, orderamount, margin, timestamp) VALUES"
        " ('acc', 'direct', '100', '<img src=x onerror=alert(1)> 수건', '1001', '<b>흰색</b>',"
        "  4, 1, 3, 30000, 6000, '2024-01-02 08:40'),"
        " ('other', 'jet', '400', '양말', '4001', '검정', 1, 0, 1, 1234567, -5000,"
        "  '2024-01-02 08:50'),"
        " ('acc', 'direct', '200', '머그컵', '2001', '기본', 9, 0, 9, 99000, 900,"
        "  '2024-01-01 23:59');"
        "INSERT INTO today_adscosts (account, campaigncode, campaignname, budget, spentbudget,"
        " timestamp) VALUES"
        " ('acc', 'c1', '봄 <i>캠페인</i>', 40000, 5000, '2024-01-02 08:40'),"
        " ('acc', 'c2', '겨울', 0, 5000, '2024-01-02 08:40'),"
        " ('acc', 'c3', '어제', 1000, 1000, '2024-01-01 12:00');"
        "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, isactive) VALUES"
        " ('acc', 'c1', 'g1', '봄 그룹', 1);");
  }
  visit({"/today_render", "today_tables",
         "var p = document.querySelector('[data-today]');"
         " return document.readyState === 'complete' && p.getAttribute('data-ready') === '1';",
         "/group?groupcode=g1"});

  const json summary = report(home_, "today_render_summary", "");
  for (const char* key : {"orderamount", "adscost", "margin"}) {
    const std::string shown = figure(key);
    EXPECT_EQ(shown.substr(0, shown.find("원")), summary[key].get<std::string>()) << key;
  }
  // Each table's cells, row by row, as the page shows them.
  auto cells = [&](const char* table) {
    return driver_->execute(
        "return Array.from(document.querySelectorAll('#' + arguments[0] + ' tbody tr'))"
        ".filter(function (tr) { return !tr.querySelector('.dt-empty'); })"
        ".map(function (tr) { return Array.from(tr.cells).map(function (td) {"
        "  return td.textContent; }); });",
        json::array({table}));
  };
  const json sold = report(home_, "table_today_soldprd", "");
  const json sold_rows = cells("today-soldprd-table");
  ASSERT_EQ(sold.size(), 2u) << sold.dump();
  ASSERT_EQ(sold_rows.size(), sold.size()) << sold_rows.dump();
  for (size_t i = 0; i < sold.size(); ++i) {
    SCOPED_TRACE(i);
    const json& r = sold[i];
    EXPECT_EQ(sold_rows[i][3], r["prdname"]);
    EXPECT_EQ(sold_rows[i][4], r["optname"]);
    EXPECT_EQ(sold_rows[i][6], r["orderamount"]);
    EXPECT_EQ(sold_rows[i][7], r["margin"]);
    for (const auto& [cell, key] : {std::pair{8, "orderq"}, {9, "cancelq"}, {10, "totalq"}})
      EXPECT_EQ(sold_rows[i][cell], std::to_string(r[key].get<int64_t>())) << key;
  }
  const json campaigns = report(home_, "table_today_campaign", "");
  const json campaign_rows = cells("today-campaign-table");
  ASSERT_EQ(campaigns.size(), 2u) << campaigns.dump();
  ASSERT_EQ(campaign_rows.size(), campaigns.size()) << campaign_rows.dump();
  const std::vector<std::vector<std::string>> shown_campaigns = {
      {"acc", "봄 <i>캠페인</i>", "c1", "40,000", "5,000", "12"},
      {"acc", "겨울", "c2", "0", "5,000", "0"}};
  for (size_t i = 0; i < campaigns.size(); ++i) {
    EXPECT_EQ(campaign_rows[i], json(shown_campaigns[i]));
    EXPECT_EQ(campaigns[i]["campaignname"], shown_campaigns[i][1]);
    EXPECT_EQ(std::to_string(campaigns[i]["spentrate"].get<int64_t>()), shown_campaigns[i][5]);
  }
  EXPECT_EQ(driver_->execute("return document.querySelectorAll('img[src=\"x\"], .content b,"
                             " .content i:not([class])').length;"),
            0);
}

// The settled split where the figures are: the dashboard's boxes and daily chart, the product
// sales report and the billed-against-expected page show what plumaroctl prints, and the page's
// form changes the over-billing threshold.
TEST_F(PagesInABrowser, EstimatedPartsAndBilledCostsShowTheOperatorsFigures) {
  {
    // As the collection's recompute leaves them: the fee of seller-shipped sales is estimated;
    // one jet sale of the week of 2023-12-18 was billed 2600 against an estimate of 2000.
    auto db = store::db_conn();
    db.exec(
        "INSERT INTO total_estimate VALUES ('acc', '2024-01-01', '1001', '100', 0, 0, 3300),"
        " ('acc', '2023-12-28', '1001', '100', 0, 0, 7700),"
        " ('acc', '2023-12-20', '2001', '200', 0, 2600, 0);"
        "INSERT INTO total_estimate_day VALUES ('acc', '2024-01-01', 5500, 5800, 18500, 0, 0,"
        " 3300), ('acc', '2023-12-28', 14000, 1000, 0, 0, 0, 7700),"
        " ('acc', '2023-12-20', 0, 0, 0, 0, 2600, 0);"
        "INSERT INTO jet_order (account, orderdate, ordernum, status, prdcode, optcode, orderq,"
        " orderamount, sellfee, jetcost, jetinoutcost, jetshipcost, jetcost_est) VALUES"
        " ('acc', '2023-12-20', 'j1', 'sold', '200', '2001', 1, 4000, 400, 2600, 1800, 800, 2000);"
        "INSERT INTO log VALUES ('acc', 'acc_jet_2023-12-18~2023-12-24_jetcost', '', "
        "'2023-12-27');");
  }
  // The whole number at the start of a shown text ("11,000원 (…)" gives 11000).
  auto amount = [](std::string text) {
    std::string digits;
    for (char c : text.substr(0, text.find("원")))
      if (c == '-' || (c >= '0' && c <= '9')) digits += c;
    return digits.empty() ? int64_t{-1} : std::stoll(digits);
  };
  visit({"/dashboard", "dashboard_settled", kDashboardReady, "data-settled-mark=\"moving\""});
  const json split = report(home_, "settled_summary", "all");
  ASSERT_TRUE(split.is_object()) << split.dump();
  for (const char* span : {"year", "month", "yesterday", "seven"}) {
    auto shown =
        driver_->find("//*[@data-settled='" + std::string(span) + "']//*[@data-settled-estimated]");
    ASSERT_TRUE(shown) << span;
    EXPECT_EQ(amount(driver_->text(*shown)), split[span]["estimated"].get<int64_t>()) << span;
  }
  EXPECT_EQ(split["seven"]["estimated"], 11000);
  // The daily chart marks exactly the days still moving.
  const json daily = report(home_, "settled_daily", "all");
  size_t moving = 0;
  for (const auto& d : daily) moving += d["moving"].get<bool>() ? 1 : 0;
  EXPECT_GT(moving, 0u);
  EXPECT_EQ(driver_->execute("return Chart.getChart('chart-daily').data.datasets[0]"
                             ".pointBackgroundColor.filter(function (c) {"
                             " return c === '#f59e0b'; }).length;"),
            moving);

  driver_->navigate(server_->origin() + "/detail_report?prdcode=100");
  visit({"/detail_sales_report?type=&start_date=7", "detail_sales_settled", kProductPageReady,
         "data-settled=\"product\""});
  const json product = report(home_, "settled_product", "prdcode=100 start=7 end=1");
  auto shown = driver_->find("//*[@data-settled='product']//*[@data-settled-estimated]");
  ASSERT_TRUE(shown);
  EXPECT_EQ(amount(driver_->text(*shown)), product["total"]["estimated"].get<int64_t>());
  EXPECT_EQ(product["total"]["estimated"], 11000);

  visit({"/billed_report", "billed_report", kLoaded, "data-billed-period"});
  auto over_shown = [&] {
    return driver_->execute(
        "return Array.from(document.querySelectorAll('[data-billed-option]'))"
        ".filter(function (tr) { return !!tr.querySelector('[data-over]'); })"
        ".map(function (tr) { return tr.getAttribute('data-billed-option'); });");
  };
  json billed = report(home_, "billed_vs_expected", "all");
  EXPECT_EQ(billed["periods"][0]["over"], json::array({"2001"})) << billed.dump();
  EXPECT_EQ(over_shown(), billed["periods"][0]["over"]);
  // The seller raises the threshold above the 30 % difference: nothing is over any more.
  auto field = driver_->find("//input[@name='overbill_threshold']");
  ASSERT_TRUE(field);
  driver_->execute("arguments[0].value = '40';", json::array({field->ref()}));
  auto save = driver_->find("//form[@data-estimate-settings]//button[@type='submit']");
  ASSERT_TRUE(save);
  driver_->click(*save);
  ASSERT_TRUE(wait_for([&] {
    return driver_->execute(
               "return document.readyState === 'complete' && "
               "document.querySelector('#overbill_threshold').value === '40';") == true;
  }));
  billed = report(home_, "billed_vs_expected", "all");
  EXPECT_EQ(billed["threshold"], 40);
  EXPECT_EQ(billed["periods"][0]["over"], json::array());
  EXPECT_EQ(over_shown(), json::array());
}

// ---- The collection page, against the simulated marketplace ----

// A program folder signed in to the sim's maker service with the demo user; `plumaro` serving it
// on the real clock (the sim's day), and a browser that does not wait for page loads, so that
// the test can watch the loading page while the collection request is still running.
class CollectionInABrowser : public plumaro::testing::SimSuite {
 protected:
  void SetUp() override {
    SimSuite::SetUp();
    ASSERT_TRUE(fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver"));
    fs::create_directories(home_ / "tmp");
    (void)testing::sim_installation(home_.path(), sim_settings());
    server_ = std::make_unique<Server>(home_.path(), nullptr, home_ / "tmp");
    json caps = capabilities(profile_.path());
    caps["pageLoadStrategy"] = "none";
    driver_ = std::make_unique<collect::WebDriver>("/usr/bin/chromedriver", caps,
                                                   log_dir() / "chromedriver_collect.log");
  }
  void TearDown() override {
    if (driver_) driver_->quit();
  }
  bool shows(const std::string& text) {
    try {
      return driver_->page_source().find(text) != std::string::npos;
    } catch (const std::exception&) {
      return false;  // between two documents
    }
  }
  json run(const std::string& script) {
    try {
      return driver_->execute(script);
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  TempDir home_, profile_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<collect::WebDriver> driver_;
};

TEST_F(CollectionInABrowser, TheCollectButtonShowsProgressThenAFilledDashboard) {
  // The window's first page: the update check, then the stored user signs in by itself and lands
  // on an empty dashboard.
  driver_->navigate(server_->entry());
  ASSERT_TRUE(
      wait_for([&] { return shows("첫 데이터 수집이 끝나면") && run(kDashboardReady) == true; },
               std::chrono::seconds(60)))
      << driver_->current_url();
  auto button = driver_->find("//a[@data-collect-button]");
  ASSERT_TRUE(button);
  driver_->click(*button);

  // The loading page names the account and the item while the run works.
  std::string step;
  ASSERT_TRUE(wait_for(
      [&] {
        json t =
            run("var e = document.querySelector('[data-progress-text]');"
                " return e && e.textContent || '';");
        step = t.is_string() ? t.get<std::string>() : "";
        return step.find("wingseller01 [") == 0;
      },
      std::chrono::seconds(60)));
  write_file(log_dir() / "collect_loading.png", driver_->screenshot_png());

  // Then the dashboard, with the run's message and the collected figures.
  ASSERT_TRUE(
      wait_for([&] { return shows("wingseller01 : 성공적으로 데이터 수집을 완료했습니다."); },
               std::chrono::seconds(400)))
      << driver_->page_source().substr(0, 3000);
  ASSERT_TRUE(wait_for([&] { return run(kDashboardReady) == true; }, std::chrono::seconds(30)));
  write_file(log_dir() / "collect_done.png", driver_->screenshot_png());
  EXPECT_FALSE(shows("첫 데이터 수집이 끝나면"));
  auto figure = driver_->find("//*[@data-figure='year_orderamount']");
  ASSERT_TRUE(figure);
  EXPECT_NE(driver_->text(*figure), "0원");
  EXPECT_FALSE(collect::any_process_with_argument((home_ / "tmp").string()));
}

// ---- Keyword ranking pages -------------------------------------------------------------------
// A tracked keyword with two weeks of daily ranks: the seller's option among the results and a
// storefront name carrying markup in the top ten.
void fill_rankings() {
  auto db = store::db_con();
  db.exec(
      "INSERT INTO search_keyword (date, keyword, last_check) VALUES"
      " ('2023-12-01', '텀블러', '2024-01-02'), ('2023-12-01', '물병', '')");
  SQLite::Statement q(db,
                      "INSERT INTO rankings (date, keyword, page, deltype, rank, prdcode, optcode,"
                      " dispcode, dispname, price, thumb, link, rating, rating_cnt, mine)"
                      " VALUES (?, '텀블러', ?, ?, ?, ?, ?, ?, ?, ?, '/static/img/no_thumb.svg',"
                      " 'https://store.test/vp/products/1', 4, ?, ?)");
  for (int day = 0; day < 14; ++day) {
    const std::string date = clock::add_days("2024-01-02", -day);
    for (int rank = 1; rank <= 12; ++rank) {
      const bool mine = rank == 3 + day % 5;
      const std::string opt = mine ? "1001" : "9" + std::to_string(rank);
      q.bind(1, date);
      q.bind(2, 1);
      q.bind(3, rank % 3 == 0 ? "jet" : "direct");
      q.bind(4, rank);
      q.bind(5, mine ? "100" : "");
      q.bind(6, opt);
      q.bind(7, "7" + opt);
      q.bind(8, rank == 2 ? std::string("<img src=x onerror=alert(1)> 텀블러, 1개")
                          : "텀블러 " + std::to_string(rank) + ", 블랙");
      q.bind(9, 10000 + rank * 100 + day * 10);
      q.bind(10, 100 + rank - day);
      q.bind(11, mine ? "1" : "0");
      q.exec();
      q.reset();
    }
  }
}

constexpr const char* kKeywordPageReady =
    "return document.readyState === 'complete' && !!window.Chart &&"
    " !!Chart.getChart('chart-best-rank') && document.querySelectorAll('#top10-table tbody tr"
    " td.num').length > 0;";
constexpr const char* kDashboardRankReady =
    "return document.readyState === 'complete' &&"
    " !!document.querySelector('[data-dashboard-ranking][data-loaded]');";

TEST_F(PagesInABrowser, RankingPagesShowTheTrackedKeywordsAndTheirRanksAsText) {
  fill_rankings();
  const PageCase pages[] = {
      {"/ranking", "ranking", kLoaded, "텀블러"},
      {"/keyword_ranking?keyword=%ED%85%80%EB%B8%94%EB%9F%AC", "keyword_ranking", kKeywordPageReady,
       "&lt;img src=x onerror=alert(1)&gt; 텀블러"},
      {"/keyword_ranking?keyword=%EB%AC%BC%EB%B3%91", "keyword_ranking_empty", kLoaded,
       "최근 60일 동안 검색 결과에서 내 상품을 찾지 못했습니다."},
      {"/dashboard", "dashboard_ranking", kDashboardRankReady, "키워드 순위 (최근 7일)"},
  };
  for (const PageCase& c : pages) {
    visit(c);
    EXPECT_EQ(driver_->execute("return document.querySelectorAll('img[src=\"x\"]').length;"), 0)
        << c.path;
  }
  // The dashboard's panel draws the chosen keyword's last seven days.
  driver_->execute(
      "var s = document.querySelector('[data-dashboard-ranking] select'); s.value = '텀블러';"
      " s.dispatchEvent(new Event('change'));");
  ASSERT_TRUE(wait_for([&] {
    return driver_->execute("return !!window.Chart && !!Chart.getChart('chart-dashboard-rank');") ==
           true;
  }));
  EXPECT_EQ(driver_->execute("return document.querySelector('[data-top-rank]').textContent;"), "3");

  driver_->navigate(server_->origin() + "/keyword_ranking?keyword=%ED%85%80%EB%B8%94%EB%9F%AC");
  ASSERT_TRUE(wait_for([&] { return driver_->execute(kKeywordPageReady) == true; }));
  EXPECT_EQ(driver_->execute("return document.querySelectorAll('#top10-table tbody tr').length;"),
            10);

  // The product's keyword tab: the keyword under which it was found, with its latest rank and
  // change as the operator's command gives them, and a link to the keyword's ranking page.
  driver_->navigate(server_->origin() + "/detail_report?prdcode=100");
  visit({"/keyword_rank", "keyword_rank_tracked", kProductPageReady,
         "href=\"/keyword_ranking?keyword=%ED%85%80%EB%B8%94%EB%9F%AC\""});
  const json ranks = report(home_, "product_keyword_ranks", "prdcode=100");
  ASSERT_EQ(ranks.size(), 1u) << ranks.dump();
  EXPECT_EQ(ranks[0]["rank"], 3);
  EXPECT_EQ(ranks[0]["delta_rank"], 1);
  std::string recent;
  for (const json& rank : ranks[0]["daily_rank"])
    recent += (recent.empty() ? "" : " → ") + std::to_string(rank.get<int>());
  EXPECT_EQ(recent, "4 → 3 → 7 → 6 → 5 → 4 → 3");
  EXPECT_EQ(
      driver_->execute("return Array.from(document.querySelectorAll('[data-keyword-rank]')).map("
                       "function (tr) { return [tr.getAttribute('data-keyword-rank'),"
                       " tr.querySelector('[data-rank]').textContent,"
                       " tr.querySelector('[data-change]').textContent,"
                       " tr.querySelector('[data-recent]').textContent]; });"),
      json::array({json::array({ranks[0]["keyword"], "3위", "▲ 1", recent})}));
  auto link = driver_->find("//tr[@data-keyword-rank]//a");
  ASSERT_TRUE(link);
  driver_->click(*link);
  ASSERT_TRUE(wait_for([&] {
    return driver_->execute("return location.pathname === '/keyword_ranking';") == true &&
           driver_->execute(kKeywordPageReady) == true;
  }));
}

// ---- Ads pages ------------------------------------------------------------------------------

// Campaigns, groups, keywords and ad rows of account "acc"; names and keywords carry markup,
// quotes, wildcard characters and Korean text that must reach every page as text.
constexpr const char* kAdsFixture = R"SQL(
INSERT INTO campaign (account, campaigncode, campaignname, startdate, isactive, targettype, budget)
VALUES ('acc', 'c1', '봄 <i>캠페인</i>', '2023-06-01', 1, 'roas', 50000);
INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, isai, bidtype, roastarget,
                      pricing, keywordtargeting, smarttargetingpricing, isactive) VALUES
  ('acc', 'c1', 'g1', '자동 "그룹"', 0, 'AUTO_BID', 300, 150, 'AUTOMATIC', 200, 1),
  ('acc', 'c1', 'g2', '<b>수동</b> 그룹', 0, 'MANUAL_BID', 0, 120, 'MANUAL', 0, 1);
INSERT INTO keyword (account, keyword, campaigncode, groupcode, type, pricing) VALUES
  ('acc', '수건', 'c1', 'g2', 'manual', 300), ('acc', '<s>타월</s>', 'c1', 'g2', 'manual', 250),
  ('acc', '50%_할인', 'c1', 'g2', 'blacklist', 0);
INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) VALUES
  ('acc', 'c1', 'g1', '100', '1001'), ('acc', 'c1', 'g2', '100', '1001');
INSERT INTO adsreport (account, adsdate, campaigncode, groupcode, prdcode, exeoptcode, soldoptcode,
  dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, adsorderamount,
  adsorderq14, adsorderamount14) VALUES
  ('acc', '2024-01-01', 'c1', 'g1', '100', '1001', '1001', '검색 영역', '수건', '수건', 300, 12, 4000, 2, 18500, 2, 18500),
  ('acc', '2024-01-01', 'c1', 'g1', '100', '1001', '1001', '검색 영역', '"큰" <타월>', '"큰"<타월>', 90, 4, 1800, 0, 0, 0, 0),
  ('acc', '2023-12-31', 'c1', 'g1', '100', '1001', '1001', '검색 영역', '100%_면', '100%_면', 40, 3, 1500, 0, 0, 0, 0),
  ('acc', '2024-01-01', 'c1', 'g2', '100', '1001', '1001', '비검색 영역', '', '0', 500, 5, 1000, 0, 0, 0, 0),
  ('acc', '2024-01-01', 'c1', 'g2', '100', '1001', '1001', '검색 영역', '수건', '수건', 100, 2, 600, 0, 0, 0, 0);
INSERT INTO changegroupset (account, campaigncode, groupcode, settype, applied, keyword, prev, toward)
VALUES ('acc', 'c1', 'g2', 'add_blacklist', '', '"쿠션''<b>%_커버', 'off', 'on'),
       ('acc', 'c1', 'campaign_change', 'campaign_budget', 'fail', 'notkeyword', '50000', '70000');
)SQL";

constexpr const char* kAdsReady =
    "var r = document.querySelector('[data-ads-page]');"
    " return document.readyState === 'complete' && !!r && r.getAttribute('data-ready') === '1';";

TEST_F(PagesInABrowser, EveryAdsPageLoadsCleanlyAndShowsPortalTextsAsText) {
  {
    auto db = store::db_conn();
    db.exec(kAdsFixture);
  }
  const PageCase pages[] = {
      {"/ads?page_name=ads_main", "ads_main", kAdsReady, "data-figure=\"adscost\""},
      {"/ads?page_name=ads_campaign", "ads_campaign", kAdsReady, "href=\"/group?groupcode=g2"},
      {"/ads?page_name=ads_prd", "ads_prd", kAdsReady, nullptr},
      {"/ads?page_name=ads_attention_keyword", "ads_attention_keyword", kAdsReady,
       "data-black-all"},
      {"/group?groupcode=g1&page_name=group_main", "group_main", kAdsReady, "data-figure=\"roas\""},
      {"/group?groupcode=g1&page_name=group_setting", "group_setting", kAdsReady,
       "/api_group_name"},
      {"/group?groupcode=g1&page_name=group_keyword", "group_keyword", kAdsReady,
       "검색 키워드로 추가"},
      {"/group?groupcode=g2&page_name=group_search_keyword", "group_search_keyword", kAdsReady,
       "data-bid-for"},
      {"/group?groupcode=g2&page_name=group_black_keyword", "group_black_keyword", kAdsReady,
       "50%_할인"},
      {"/group?groupcode=g2&page_name=group_option", "group_option", kAdsReady, nullptr},
      {"/group?groupcode=g2&page_name=group_channel", "group_channel", kAdsReady, "비검색 영역"},
      {"/group?groupcode=g2&page_name=group_rel_keyword", "group_rel_keyword", kAdsReady,
       "data-need-access"},
      {"/add_group_search_keyword", "group_search_keyword_manual_add", kLoaded, "manual-keywords"},
      {"/todolist", "todolist", kAdsReady, "적용실패"},
      // The fixture's accounts are known to the maker's service with passwords no key opens: the
      // run says so per account and signs in nowhere.
      {"/change_ads_loading", "change_ads_run", kAdsReady,
       "acc: 계정 비밀번호를 읽지 못해 변경을 적용하지 못했습니다."},
  };
  for (const PageCase& c : pages) visit(c);

  // On the pages just seen, nothing the portal or the user typed became markup.
  for (const char* path : {"/todolist", "/group?groupcode=g2&page_name=group_search_keyword",
                           "/group?groupcode=g1&page_name=group_keyword"}) {
    SCOPED_TRACE(path);
    driver_->navigate(server_->origin() + path);
    ASSERT_TRUE(wait_for([&] { return driver_->execute(kAdsReady) == true; }));
    EXPECT_EQ(
        driver_->execute("return document.querySelectorAll('.content b, .content i:not([class]),"
                         " .content s').length;"),
        0);
  }
  EXPECT_EQ(
      driver_->execute("return Array.from(document.querySelectorAll('td'))"
                       ".some(function (td) { return td.textContent.indexOf('<타월>') >= 0; });"),
      true);
  driver_->navigate(server_->origin() + "/todolist");
  ASSERT_TRUE(wait_for([&] { return driver_->execute(kAdsReady) == true; }));
  EXPECT_EQ(
      driver_->execute("return Array.from(document.querySelectorAll('td'))"
                       ".some(function (td) { return td.textContent === '\"쿠션\\'<b>%_커버'; });"),
      true);
}

// Changes the applier made and one it could not, with portal texts that must stay text.
constexpr const char* kHistoryFixture = R"SQL(
INSERT INTO adchangehistory (id, account, campaigncode, campaignname, groupcode, groupname,
  settype, keyword, shown, shownbid, prev, toward, queuedat, appliedat, runid, outcome, reason)
VALUES
  (1, 'acc', 'c1', '봄 <i>캠페인</i>', 'g2', '<b>수동</b> 그룹', 'change_cpc', '<s>타월</s>', '200',
   200, '200', '250', '2023-12-29 18:00:00', '2023-12-30 10:00:00', 'r1', 'applied', ''),
  (2, 'acc', 'c1', '봄 <i>캠페인</i>', 'g1', '자동 "그룹"', 'group_roas', 'notkeyword', '250',
   NULL, '250', '300', NULL, '2023-12-30 10:01:00', 'r1', 'applied', ''),
  (3, 'acc', 'c1', '봄 <i>캠페인</i>', 'g2', '<b>수동</b> 그룹', 'add_blacklist', '"큰"<타월>', NULL,
   NULL, 'off', 'on', NULL, '2023-12-30 10:02:00', 'r1', 'failed', '<i>거절</i> 500개 초과');
)SQL";

TEST_F(PagesInABrowser, TheChangeHistoryShowsTheFiguresOfPlumaroctlAndUndoQueues) {
  {
    auto db = store::db_conn();
    db.exec(kAdsFixture);
    db.exec(kHistoryFixture);
  }
  const PageCase pages[] = {
      {"/ad_history", "ad_history", kAdsReady, "data-history-filter"},
      {"/ad_history?groupcode=g2&kind=add_blacklist&from=2023-12-01&to=2023-12-31&days=3",
       "ad_history_filtered", kAdsReady, "data-history"},
      {"/group?groupcode=g1&page_name=group_history", "group_history", kAdsReady, "data-effect"},
  };
  for (const PageCase& c : pages) visit(c);

  // The page's figures are the operation's, as plumaroctl prints them.
  const json history = report(home_, "ad_change_history", "account=acc");
  ASSERT_TRUE(history.is_object());
  driver_->navigate(server_->origin() + "/ad_history");
  ASSERT_TRUE(wait_for([&] { return driver_->execute(kAdsReady) == true; }));
  ASSERT_EQ(history["changes"].size(), 3u);
  for (const json& c : history["changes"]) {
    SCOPED_TRACE(c.dump());
    const std::string row = "//tr[@data-change='" + std::to_string(c["id"].get<int64_t>()) + "']";
    if (c["effect"].is_null()) {
      EXPECT_FALSE(driver_->find(row + "//*[@data-effect]").has_value());
      continue;
    }
    const json& e = c["effect"];
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"roas-before", numfmt::F(e["before"]["roas"].get<double>())},
        {"roas-after", numfmt::F(e["after"]["roas"].get<double>())},
        {"cost-before", numfmt::F(e["before"]["adscost"].get<int64_t>())},
        {"cost-after", numfmt::F(e["after"]["adscost"].get<int64_t>())}};
    for (const auto& [figure, text] : shown) {
      auto cell = driver_->find(row + "//*[@data-figure='" + figure + "']");
      ASSERT_TRUE(cell) << figure;
      EXPECT_EQ(driver_->text(*cell), text) << figure;
    }
    auto verdict = driver_->find(row + "//*[@data-verdict]");
    ASSERT_TRUE(verdict);
    EXPECT_EQ(driver_->execute("return arguments[0].getAttribute('data-verdict');",
                               json::array({verdict->ref()})),
              e["roas"]);
    for (const json& m : e["marks"])
      EXPECT_TRUE(driver_->find(row + "//*[@data-mark='" + m["mark"].get<std::string>() + "']"))
          << m.dump();
  }
  // The group g1 change has only two days after it so far: said beside its figures.
  EXPECT_TRUE(driver_->find("//tr[@data-change='2']//*[@data-mark='too_few_days']"));
  // Portal and user texts stayed text.
  EXPECT_EQ(
      driver_->execute("return document.querySelectorAll('.content b, .content i:not([class]),"
                       " .content s').length;"),
      0);
  EXPECT_EQ(driver_->execute("return Array.from(document.querySelectorAll('td'))"
                             ".some(function (td) { return td.textContent === '<s>타월</s>'; });"),
            true);
  // The failed change offers no undo; the newest change of each thing does.
  EXPECT_FALSE(driver_->find("//button[@data-undo='3']").has_value());
  auto undo = driver_->find("//button[@data-undo='1']");
  ASSERT_TRUE(undo);
  // A toast of the page may still cover the button for a moment: the click is tried again until
  // it reaches it.
  ASSERT_TRUE(wait_for([&] {
    driver_->execute("arguments[0].scrollIntoView({block: 'center'});", json::array({undo->ref()}));
    try {
      driver_->click(*undo);
      return true;
    } catch (const collect::WebDriverError& e) {
      if (e.error != "element click intercepted") throw;
      return false;
    }
  }));
  ASSERT_TRUE(wait_for([&] {
    return driver_->execute("return !!document.querySelector('[data-ads-toast] [data-answer]');") ==
           true;
  }));
  EXPECT_EQ(driver_->execute("return document.querySelector('[data-ads-toast] [data-answer]')"
                             ".getAttribute('data-answer');"),
            "queued");
  auto db = store::db_conn();
  EXPECT_EQ(db.execAndGet("SELECT prev || '>' || toward FROM changegroupset WHERE settype ="
                          " 'change_cpc' AND keyword = '<s>타월</s>'")
                .getString(),
            "250>200");
}

// ---- One ad change journey, against the simulated marketplace -------------------------------

// A program folder pointed at the sim, nobody signed in yet, its store filled with the seller's
// campaigns by the collection run; the window's web application on the real clock.
class AdsJourney : public plumaro::testing::SimSuite {
 protected:
  static constexpr const char* kAccount = "wingseller01";

  void SetUp() override {
    SimSuite::SetUp();
    ASSERT_TRUE(fs::exists("/usr/bin/chromium") && fs::exists("/usr/bin/chromedriver"));
    fs::create_directories(tmp());
    const fs::path config =
        testing::sim_installation(home_.path(), sim_settings(), {}, /*sign_in=*/false);
    std::string out;
    ASSERT_EQ(plumaro::testing::run_command(
                  "PLUMARO_CONFIG='" + config.string() +
                      "' PLUMARO_PORTAL_PASSWORD='wing-pass-01' TMPDIR='" + tmp().string() + "' '" +
                      (build_dir() / "bin/plumaroctl").string() + "' --home '" +
                      home_.path().string() + "' collect campaigns --account " + kAccount + " 2>&1",
                  &out),
              0)
        << out;
    server_ = std::make_unique<Server>(home_.path(), nullptr, tmp());
    driver_ = std::make_unique<collect::WebDriver>(
        "/usr/bin/chromedriver", capabilities(profile_.path()),
        build_dir() / "browser_pages" / "chromedriver_journey.log");
  }
  void TearDown() override {
    if (driver_) driver_->quit();
    server_.reset();
  }

  fs::path tmp() const { return home_ / "tmp"; }
  std::string one(const std::string& sql) const {
    SQLite::Database db((home_ / "data" / "db.db").string());
    SQLite::Statement q(db, sql);
    return q.executeStep() ? q.getColumn(0).getString() : std::string();
  }

  // Waits for a page of the ads pages to finish drawing; false when it does not within `limit`.
  bool ready(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return wait_for(
        [&] {
          try {
            return driver_->execute(kAdsReady) == true;
          } catch (const std::exception&) {
            return false;  // between two pages
          }
        },
        limit);
  }
  void open(const std::string& path) {
    driver_->navigate(server_->origin() + path);
    const bool drawn = ready();
    if (!drawn)
      write_file(build_dir() / "browser_pages" / "journey_stuck.png", driver_->screenshot_png());
    ASSERT_TRUE(drawn) << path << "\n" << driver_->page_source().substr(0, 3000);
  }
  void click(const std::string& xpath) {
    auto e = driver_->find(xpath);
    ASSERT_TRUE(e) << xpath;
    driver_->click(*e);
  }
  void type(const std::string& xpath, const std::string& text) {
    auto e = driver_->find(xpath);
    ASSERT_TRUE(e) << xpath;
    driver_->clear(*e);
    driver_->send_keys(*e, text);
  }
  // The answer word of the newest toast, once one appeared after `before` toasts.
  std::string answer_after(size_t before) {
    std::string word;
    wait_for([&] {
      json w = driver_->execute(
          "var t = document.querySelectorAll('[data-answer]'); return t.length > arguments[0] ?"
          " t[t.length - 1].getAttribute('data-answer') + ': ' + t[t.length - 1].textContent :"
          " null;",
          json::array({before}));
      if (w.is_string()) word = w;
      return w.is_string();
    });
    return word;
  }
  size_t toasts() {
    return driver_->execute("return document.querySelectorAll('[data-answer]').length;")
        .get<size_t>();
  }
  int table_rows() {
    return driver_
        ->execute(
            "return Array.from(document.querySelectorAll('table[data-table] tbody tr'))"
            ".filter(function (tr) { return !tr.querySelector('.dt-empty'); }).length;")
        .get<int>();
  }

  TempDir home_;
  TempDir profile_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<collect::WebDriver> driver_;
};

TEST_F(AdsJourney, ChangesQueuedOnTheGroupPagesReachThePortalAndLeaveTheQueue) {
  // A manual-bid group with search keywords, and one of its keywords with its bid.
  const std::string group =
      one("SELECT g.groupcode FROM adsgroup g WHERE g.account = 'wingseller01' AND EXISTS (SELECT 1"
          " FROM keyword k WHERE k.groupcode = g.groupcode AND k.type = 'manual') ORDER BY"
          " g.groupcode LIMIT 1");
  ASSERT_FALSE(group.empty()) << "the collection stored no group with search keywords";
  const std::string keyword = one("SELECT keyword FROM keyword WHERE groupcode = '" + group +
                                  "' AND type = 'manual' ORDER BY rowid LIMIT 1");
  const int64_t bid = std::stoll(one("SELECT pricing FROM keyword WHERE groupcode = '" + group +
                                     "' AND type = 'manual' ORDER BY rowid LIMIT 1")) +
                      70;
  const std::string negative = "여름%_특가 세일";
  const std::string name = "여름 \"특가\" 그룹";

  // The window opens on the start page, checks the version and asks the seller to sign in to
  // the maker's service, which lists the account and its password.
  driver_->navigate(server_->entry());
  ASSERT_TRUE(wait_for([&] { return driver_->find("//input[@name='email']").has_value(); },
                       std::chrono::seconds(60)));
  type("//input[@name='email']", "seller@example.com");
  type("//input[@name='password']", "plumaro-demo");
  click("//form[@action='/login']//button[@type='submit']");
  // Signed in, the window moves on to the dashboard; the group page is opened from there.
  ASSERT_TRUE(wait_for(
      [&] {
        try {
          return driver_->current_url().find("/dashboard") != std::string::npos &&
                 driver_->execute(kLoaded) == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(60)));
  ASSERT_FALSE(one("SELECT email FROM pluser").empty());

  // A bid on the search-keyword tab.
  open("/group?groupcode=" + group + "&page_name=group_search_keyword");
  size_t before = toasts();
  type("//input[@data-bid-for=" + ads::xpath_literal(keyword) + "]", std::to_string(bid));
  click("//button[@data-save-cpc]");
  EXPECT_EQ(answer_after(before).substr(0, 7), "queued:");

  // A negative keyword on its tab, reached through the tab link.
  click("//a[contains(@href, 'page_name=group_black_keyword')]");
  ASSERT_TRUE(ready());
  before = toasts();
  type("//input[@id='black-keyword']", negative);
  click("//form[@action='/api_add_blacklist']//button[@type='submit']");
  EXPECT_EQ(answer_after(before).substr(0, 7), "queued:");

  // The group's name on the settings tab.
  click("//a[contains(@href, 'page_name=group_setting')]");
  ASSERT_TRUE(ready());
  before = toasts();
  type("//input[@id='set-group-name']", name);
  click("//form[@action='/api_group_name']//button[@type='submit']");
  EXPECT_EQ(answer_after(before).substr(0, 7), "queued:");

  // The change list shows the three; the apply run makes them.
  click("//a[@href='/todolist']");
  ASSERT_TRUE(ready());
  EXPECT_EQ(table_rows(), 3);
  write_file(build_dir() / "browser_pages" / "journey_todolist.png", driver_->screenshot_png());
  click("//a[@data-apply]");
  ASSERT_TRUE(wait_for(
      [&] {
        try {
          return driver_->current_url().find("/api_change_scr") != std::string::npos &&
                 driver_->execute(kAdsReady) == true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::minutes(5)));
  write_file(build_dir() / "browser_pages" / "journey_applied.png", driver_->screenshot_png());
  EXPECT_NE(driver_->page_source().find("wingseller01: 변경 3건을 적용했습니다."),
            std::string::npos);
  EXPECT_EQ(table_rows(), 0);
  EXPECT_EQ(one("SELECT count(*) FROM changegroupset"), "0");
  EXPECT_FALSE(collect::any_process_with_argument(tmp().string()));

  // The portal holds what was queued.
  const json state = json::parse(sim_->control_get("ads_state?account=wingseller01"));
  json portal_group;
  for (const auto& c : state)
    for (const auto& g : c["groups"])
      if (g.value("groupcode", "") == group) portal_group = g;
  ASSERT_TRUE(portal_group.is_object()) << state.dump();
  EXPECT_EQ(portal_group.value("name", ""), name);
  bool has_negative = false, has_bid = false;
  for (const auto& k : portal_group["keywords"]) {
    const std::string text = k.value("keyword", "");
    if (k.value("type", "") == "blacklist" &&
        store::transform_string(text) == store::transform_string(negative))
      has_negative = true;
    if (k.value("type", "") == "manual" && store::transform_string(text) == keyword)
      has_bid = k.value("pricing", int64_t{0}) == bid;
  }
  EXPECT_TRUE(has_negative) << portal_group.dump();
  EXPECT_TRUE(has_bid) << portal_group.dump();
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
