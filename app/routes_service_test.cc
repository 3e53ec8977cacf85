// Sign-in and account pages with the real service client against the simulated maker's service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_test_support.h"
#include "app/startup_modes.h"
#include "common/testing/sim_process.h"
#include "service/credentials.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
using nlohmann::json;
using testing::AppFixture;
using testing::Browser;

constexpr const char* kEmail = "kim@example.com";
constexpr const char* kPassword = "svc-Passw0rd";
// The join time is also the key material for the seller passwords. The simulator must report the
// same text that set_user encrypts with, or the client can't decrypt them.
constexpr const char* kJoin = "2023-03-14 09:21:45";

bool contains(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// Runs the real service client against a simulator process and replaces the services that would
// touch the user's machine or the seller portal. Each test starts with a fresh store and a user
// who has one seller account, wing01; tests change what the service knows or how it behaves
// through the simulator's control calls.
class WithService : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the user key inside the test's own folder. TearDown unsets the variable, so a later
    // test in this process doesn't inherit a path to a folder that is gone.
    setenv("PLUMARO_USER_KEY_FILE", (store_.folder() / "user.key").c_str(), 1);
    InstallSettings s = store_.settings();
    // The address has to be in the settings before program_services is called with them, or the
    // client would be built for another service.
    s.service_base_url = sim_.address("service");
    s.storage_allow_http = true;  // the simulator has no TLS
    store_.use_settings(s);
    services_ = program_services(s);
    services_.create_daily_schedule = nullptr;  // never the real user's timers or crontab
    services_.send_window_message = [this](const std::string& t) { toasts_.push_back(t); };
    // Reports success without any portal work and keeps only the account name, so a test can tell
    // whether and for whom the mission was requested.
    services_.add_account_mission = [this](const std::string& a, const std::string&) {
      missions_.push_back(a);
      return ok();
    };
    set_user({{"wing01", "wing-pw-01"}});
  }
  void TearDown() override { unsetenv("PLUMARO_USER_KEY_FILE"); }

  // Replaces the simulator's whole user list with this one user, so a second call drops the
  // accounts of the first. An empty argument gives a user without seller accounts.
  void set_user(const std::vector<std::pair<std::string, std::string>>& accounts) {
    json list = json::array();
    for (const auto& [name, pw] : accounts)
      list.push_back({{"account", name},
                      {"password", service::fernet_encrypt(service::key_material(kJoin), pw)}});
    json users = {{kEmail,
                   {{"password", kPassword},
                    {"datetime_join", kJoin},
                    {"partner_grade", nullptr},
                    {"accounts", list},
                    {"partner", json::object()}}}};
    sim_.control_post("value", json({{"key", "service.users"}, {"value", users}}).dump());
  }
  json received() const { return json::parse(sim_.control_get("received?party=service")); }
  // Counts requests, not occurrences: a request counts once if the path appears anywhere in its
  // record.
  int calls_to(const std::string& path) const {
    int n = 0;
    for (const auto& r : received()) n += r.dump().find(path) != std::string::npos;
    return n;
  }

  store::testing::TestStore store_;
  plumaro::testing::SimProcess sim_;
  Services services_;
  std::vector<std::string> toasts_, missions_;
};

TEST_F(WithService, FirstSignInWithoutSellerAccountsLeadsToTheGuideThenToTheAccountPage) {
  // Overwrites the account that SetUp registered, before the application asks the service.
  set_user({});
  AppFixture f(services_);
  Browser b(f);
  EXPECT_TRUE(contains(b.get("/login").body, "action=\"/login\""));  // nobody stored yet
  auto first = b.post("/login", {{"email", kEmail}, {"password", kPassword}});
  EXPECT_EQ(first.location, "/howtouse");
  // A new browser brings no cookies, while the store still holds the user who signed in. That is
  // the state at the next program start, where opening /login signs in by itself.
  Browser next_start(f);
  EXPECT_EQ(next_start.get("/login").location, "/selleraccounts");
}

TEST_F(WithService, SignInWithSellerAccountsShowsTheDashboardLoadingPage) {
  AppFixture f(services_);
  Browser b(f);
  auto r = b.post("/login", {{"email", kEmail}, {"password", kPassword}});
  EXPECT_TRUE(contains(r.body, "대시보드를 준비하고 있습니다"));
  Browser next_start(f);
  EXPECT_TRUE(contains(next_start.get("/login").body, "대시보드를 준비하고 있습니다"));
  auto list = next_start.get("/selleraccounts");
  EXPECT_TRUE(contains(list.body, "wing01"));
  EXPECT_TRUE(contains(list.body, "등록된 계정 1개"));  // the switcher knows the accounts
  // The service handed over the seller password and the user typed the other one; neither may
  // reach a page.
  EXPECT_FALSE(contains(list.body, "wing-pw-01"));
  EXPECT_FALSE(contains(list.body, kPassword));
}

TEST_F(WithService, WrongPasswordAndChangedPasswordShowTheErrorFlash) {
  AppFixture f(services_);
  Browser b(f);
  auto wrong = b.post("/login", {{"email", kEmail}, {"password", "not-it"}});
  EXPECT_TRUE(contains(wrong.body, "비밀번호 또는 이메일 주소를 확인해주세요."));
  // The sign-in has to work once, so that there are stored credentials for the automatic sign-in
  // below to fail with.
  ASSERT_TRUE(
      contains(b.post("/login", {{"email", kEmail}, {"password", kPassword}}).body, "대시보드"));
  // The password is changed on the service: the next automatic sign-in fails.
  json users = json::parse(sim_.control_get("value?key=service.users"));
  // Changes one field of the list read back from the simulator, so the join time and the seller
  // accounts stay as they were and the password is the only reason for the failure.
  users[kEmail]["password"] = "changed-elsewhere";
  sim_.control_post("value", json({{"key", "service.users"}, {"value", users}}).dump());
  Browser next_start(f);
  auto r = next_start.get("/login");
  EXPECT_TRUE(contains(r.body, "비밀번호 또는 이메일 주소를 확인해주세요."));
  EXPECT_FALSE(contains(r.body, kPassword));
}

TEST_F(WithService, ShortLoginIsRefusedBeforeAnyPortalOrServiceWork) {
  AppFixture f(services_);
  Browser b(f);
  ASSERT_TRUE(
      contains(b.post("/login", {{"email", kEmail}, {"password", kPassword}}).body, "대시보드"));
  // Counted after the sign-in, so that only the add request below can change the number.
  const int before = calls_to("rest_api_add_coupang_accounts");
  // The password is long enough, which leaves the three-letter login as the reason for the
  // refusal.
  auto r = b.post("/add_account", {{"account", "abc"}, {"password", "long-enough-1"}});
  EXPECT_EQ(r.location, "/selleraccounts");
  EXPECT_TRUE(missions_.empty());
  EXPECT_EQ(calls_to("rest_api_add_coupang_accounts"), before);
}

TEST_F(WithService, AddedAccountIsRegisteredWithTheService) {
  AppFixture f(services_);
  Browser b(f);
  ASSERT_TRUE(
      contains(b.post("/login", {{"email", kEmail}, {"password", kPassword}}).body, "대시보드"));
  (void)b.post("/add_account_loading", {{"account", "wing02"}, {"password", "wing-pw-02"}});
  // This post carries no password: the loading request before it did, so both are needed, in this
  // order.
  auto r = b.post("/add_account", {{"account", "wing02"}});
  EXPECT_EQ(r.location, "/prdlist");
  // Comparing whole lists also proves that the mission was requested once and a single message was
  // shown.
  EXPECT_EQ(missions_, std::vector<std::string>{"wing02"});
  EXPECT_EQ(toasts_, std::vector<std::string>{"계정추가 프로세스가 완료되었습니다. 확인해주세요."});
  EXPECT_TRUE(contains(b.get("/howtouse").body, "wing02 계정이 추가됐습니다."));
  EXPECT_TRUE(contains(b.get("/selleraccounts").body, "wing02"));
}

TEST_F(WithService, AccountIsRemovedOnlyWhenTheServiceConfirms) {
  AppFixture f(services_);
  Browser b(f);
  ASSERT_TRUE(
      contains(b.post("/login", {{"email", kEmail}, {"password", kPassword}}).body, "대시보드"));
  // A sales row of the account, to see whether its local data goes. It must outlive a removal that
  // the service refused.
  store_.exec(
      "INSERT INTO total (account, orderdate, optcode) VALUES ('wing01', '2026-01-01', '1')");
  // Connects anew on each call, so it reads what the routes have written by then.
  auto totals = [&] {
    auto db = store_.db();
    SQLite::Statement q(db, "SELECT COUNT(*) FROM total WHERE account = 'wing01'");
    q.executeStep();
    return q.getColumn(0).getInt();
  };

  // The same request is sent twice and only the service's answer differs. The second one
  // succeeding shows that the refused one left the account in place to be removed.
  sim_.scenario("service", "error500");
  auto refused = b.follow(b.post("/del_account", {{"account", "wing01"}}));
  EXPECT_FALSE(contains(refused.body, "계정이 삭제되었습니다."));
  EXPECT_EQ(totals(), 1);

  sim_.scenario("service", "normal");
  auto removed = b.follow(b.post("/del_account", {{"account", "wing01"}}));
  EXPECT_TRUE(contains(removed.body, "계정이 삭제되었습니다."));
  EXPECT_EQ(totals(), 0);
}

TEST_F(WithService, StartPageFetchesNoticesAndSurvivesAServiceFailure) {
  AppFixture f(services_);
  Browser b(f);
  EXPECT_EQ(b.get("/").status, 200);
  {
    // The inner block closes this connection before the next page request needs the store.
    auto db = store_.db();
    SQLite::Statement q(db, "SELECT COUNT(*) FROM notice");
    q.executeStep();
    EXPECT_GT(q.getColumn(0).getInt(), 0);
  }
  sim_.scenario("service", "error500");
  EXPECT_EQ(b.get("/").status, 200);
}

// The fixture sets up no mail account, so the link can't be sent, and the page has to say so
// instead of claiming success.
TEST_F(WithService, PasswordMailFailureWithoutMailSettingsIsReported) {
  AppFixture f(services_);
  Browser b(f);
  auto r = b.get("/send_password?email=kim%40example.com");
  EXPECT_TRUE(contains(r.body, "비밀번호 변경링크 발송에 실패했습니다. 다시 시도해 주세요."));
}

TEST_F(WithService, UpdateCheckLeadsToSignInWhenCurrentElseShowsTheFailure) {
  AppFixture f(services_);
  Browser b(f);
  // With the simulator's initial versions there is nothing to install, so the check redirects.
  // Once the service answers with errors, the route uses up its two attempts and draws the failure
  // page, still with status 200.
  EXPECT_EQ(b.get("/update_checker?status=check").location, "/login");
  sim_.scenario("service", "error500");
  auto r = b.get("/update_checker?status=check");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(contains(r.body, "업데이트 파일을 받지 못했습니다"));
}

TEST_F(WithService, CrawlModeCollectsOnlyUnderThePublishedVersion) {
  // The published version is compared with the running one, 5.01: 5.02 is higher, so collecting
  // has to wait for the update, while 5.0 counts as up to date. If the service can't be asked,
  // nothing is collected.
  struct Case {
    const char* what;
    double published;  // 0: the service is down
    bool collects;
  } cases[] = {{"same version", 5.01, true},
               // The update would refuse to go back to it: this one is up to date.
               {"lower version", 5.0, true},
               {"higher version", 5.02, false},
               {"service down", 0, false}};
  for (const auto& c : cases) {
    sim_.scenario("service", c.published == 0 ? "error500" : "normal");
    sim_.control_post(
        "value",
        json({{"key", "service.versions"},
              {"value", {{"plumaro", c.published}, {"venv", 4}, {"explorer", 6}, {"updater", 2}}}})
            .dump());
    int collected = 0;
    // A copy for each case, so the replaced actions don't leak into the fixture's services.
    Services s = services_;
    s.auto_task_action = [&] {
      ++collected;
      return AutoTaskResult{true, std::nullopt};
    };
    // Does nothing, so that a crawl which does collect starts no real keyword search.
    s.keyword_ranking_auto = [] {};
    // The exit code is 0 in the cases that collect nothing too: holding back is not reported as a
    // failed run.
    EXPECT_EQ(run_crawl(s).code, 0) << c.what;
    EXPECT_EQ(collected, c.collects ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace plumaro::app
