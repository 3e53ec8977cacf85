// Sign-in and seller-account pages through real HTTP, with the outside world faked.
#include <gtest/gtest.h>

#include <optional>

#include "app/app_test_support.h"
#include "common/clock.h"

namespace plumaro::app {
namespace {
using testing::AppFixture;
using testing::Browser;
using testing::Calls;

// Both the one password the fake sign-in accepts and the marker the tests search for in responses,
// so a page that leaks it fails.
constexpr const char* kSecret = "Secr3t-pass!";

// Plain byte search, so Korean text and HTML attributes must match the page exactly.
bool contains(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// A service with one stored user; `accounts` are registered with it.
struct World {
  // Operations that would change something or reach outside write here before they give their
  // outcome, so a refused call is on record too.
  Calls calls;
  bool stored_user = true;
  bool login_ok = true;
  // What a successful sign-in returns; 0 is the value that login() takes as having no seller
  // accounts.
  int cnt_wing = 2;
  bool mission_ok = true;
  bool service_add_ok = true;
  bool delete_ok = true;
  // "true" and "equal" select the matching EditResult; other text makes edit_account fail.
  std::string edit_result = "true";
  std::vector<std::string> accounts = {"shop-01", "shop-02"};

  static Status outcome(bool succeeded) {
    return succeeded ? ok() : Status(fail("refused by the fake"));
  }

  // The closures hold `this` and read the fields when called, so the World must stay in place for
  // as long as the app can call them. The tests declare it before the AppFixture, which is
  // therefore destroyed first.
  Services services() {
    Services s;
    s.return_user = [this]() -> Result<std::vector<ServiceUser>> {
      return stored_user ? std::vector<ServiceUser>{{"me@example.com", kSecret}}
                         : std::vector<ServiceUser>{};
    };
    s.rest_api_Login = [this](const std::string& e, const std::string& p) -> Result<int> {
      calls.log.push_back("login " + e + " " + p);
      if (!login_ok || p != kSecret) return fail("wrong e-mail or password");
      return cnt_wing;
    };
    s.send_password_via_email = [this](const std::string& e) {
      calls.log.push_back("mail " + e);
      return outcome(e == "me@example.com");
    };
    s.rest_api_coupang_accounts = [this]() -> Result<std::vector<ServiceAccount>> {
      std::vector<ServiceAccount> out;
      for (const auto& a : accounts) out.push_back({a, "token-of-" + a});
      return out;
    };
    // Clear text is kSecret followed by the token, so a page showing the decrypted password would
    // contain both strings that the seller-account test looks for.
    s.decrypt = [](const std::string& token) -> Result<std::string> {
      return std::string(kSecret) + token;
    };
    s.add_account_mission = [this](const std::string& a, const std::string& p) {
      calls.log.push_back("mission " + a + " " + p);
      return outcome(mission_ok);
    };
    s.rest_api_add_coupang_accounts = [this](const std::string& a, const std::string& p) {
      calls.log.push_back("service-add " + a + " " + p);
      // A successful add grows the list that account_info and get_accounts report, so a refreshed
      // session summary shows a different count.
      if (service_add_ok) accounts.push_back(a);
      return outcome(service_add_ok);
    };
    s.rest_api_delete_coupang_account = [this](const std::string& a) {
      calls.log.push_back("service-delete " + a);
      return outcome(delete_ok);
    };
    s.delete_account = [this](const std::string& a) {
      calls.log.push_back("local-delete " + a);
      return ok();
    };
    s.account_info = [this]() -> Result<nlohmann::json> {
      return nlohmann::json{{"account_number", accounts.size()}, {"account_list", accounts}};
    };
    s.get_accounts = [this]() -> Result<std::vector<std::string>> { return accounts; };
    s.edit_account = [this](const std::string& a,
                            const std::string& p) -> Result<service::EditResult> {
      calls.log.push_back("edit " + a + " " + p);
      if (edit_result == "true") return service::EditResult::changed;
      if (edit_result == "equal") return service::EditResult::equal;
      return fail("the seller portal did not take the new password");
    };
    s.send_window_message = [this](const std::string& text) {
      calls.log.push_back("toast " + text);
    };
    return s;
  }
};

// A GET of /login uses the stored user instead of a form. With accounts it renders the dashboard
// loading page (status 200, no location); a count of 0 redirects; a refused sign-in shows the form
// again with the error.
TEST(Login, AutomaticSignInLeadsByRegisteredAccounts) {
  struct Case {
    const char* what;
    bool stored_user;
    bool login_ok;
    int cnt_wing;
    int status;
    std::string location;
    std::string shows;
  } cases[] = {
      {"no stored user", false, true, 2, 200, "", "action=\"/login\""},
      {"accounts registered", true, true, 2, 200, "", "대시보드를 준비하고 있습니다"},
      {"no seller account yet", true, true, 0, 302, "/selleraccounts", ""},
      {"password changed elsewhere", true, false, 2, 200, "",
       "비밀번호 또는 이메일 주소를 확인해주세요."},
  };
  // A fresh World and browser for each case keep calls and session choices from carrying over.
  for (const auto& c : cases) {
    World w;
    w.stored_user = c.stored_user;
    w.login_ok = c.login_ok;
    w.cnt_wing = c.cnt_wing;
    AppFixture f(w.services());
    Browser b(f);
    auto r = b.get("/login");
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.location, c.location) << c.what;
    if (!c.shows.empty()) {
      EXPECT_TRUE(contains(r.body, c.shows)) << c.what;
    }
    EXPECT_FALSE(contains(r.body, kSecret)) << c.what;
    // The service is asked exactly when a user is stored; the refused sign-in counts as well,
    // since the fake logs before it refuses.
    EXPECT_EQ(w.calls.has("login "), c.stored_user) << c.what;
  }
}

// Unlike the automatic sign-in, a count of 0 leads to the guide at /howtouse first. No user is
// stored, so the typed credentials are the only ones available.
TEST(Login, FormSignIn) {
  struct Case {
    const char* what;
    std::string password;
    int cnt_wing;
    int status;
    std::string location;
  } cases[] = {
      {"first sign-in without seller accounts", kSecret, 0, 302, "/howtouse"},
      {"with seller accounts", kSecret, 3, 200, ""},
      {"wrong password", "wrong-one", 3, 200, ""},
  };
  for (const auto& c : cases) {
    World w;
    w.stored_user = false;
    w.cnt_wing = c.cnt_wing;
    AppFixture f(w.services());
    Browser b(f);
    auto r = b.post("/login", {{"email", "me@example.com"}, {"password", c.password}});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.location, c.location) << c.what;
    // Holds for the wrong password as well: what was typed is not echoed into the form.
    EXPECT_FALSE(contains(r.body, c.password)) << c.what;
    if (c.password != kSecret) {
      EXPECT_TRUE(contains(r.body, "비밀번호 또는 이메일 주소를 확인해주세요.")) << c.what;
      EXPECT_TRUE(contains(r.body, "alert-danger")) << c.what;
    }
  }
}

// login() sets the choice to "all" before it looks for a stored user, so the reset happens even
// though nobody gets signed in here. That early return also skips loading account_info into the
// session, so the registered names cannot reach the later page from there.
TEST(Login, ResetsTheSelectedAccountToAll) {
  World w;
  w.stored_user = false;
  AppFixture f(w.services());
  Browser b(f);
  auto changed = b.post("/change_account", {{"account", "shop-02"}});
  EXPECT_EQ(changed.location, "/dashboard");
  EXPECT_TRUE(contains(b.get("/howtouse").body, "shop-02"));
  (void)b.get("/login");
  EXPECT_FALSE(contains(b.get("/howtouse").body, "shop-02"));
}

TEST(PasswordMail, FlashesTheOutcome) {
  World w;
  AppFixture f(w.services());
  Browser b(f);
  auto ok = b.get("/send_password?email=me%40example.com");
  EXPECT_TRUE(contains(
      ok.body, "이메일(me@example.com)로 비밀번호 변경링크를 보냈습니다. 이메일을 확인해주세요."));
  EXPECT_TRUE(contains(ok.body, "action=\"/login\""));
  auto bad = b.get("/send_password?email=other%40example.com");
  EXPECT_TRUE(contains(bad.body, "비밀번호 변경링크 발송에 실패했습니다. 다시 시도해 주세요."));
  EXPECT_TRUE(contains(bad.body, "action=\"/send_password\""));
}

// Two searches because two values could leak: the decrypted password, which starts with kSecret,
// and the stored token itself.
TEST(SellerAccounts, ListsLoginNamesButNeverPasswords) {
  World w;
  AppFixture f(w.services());
  Browser b(f);
  auto r = b.get("/selleraccounts");
  EXPECT_TRUE(contains(r.body, "shop-01"));
  EXPECT_TRUE(contains(r.body, "shop-02"));
  EXPECT_FALSE(contains(r.body, kSecret));
  EXPECT_FALSE(contains(r.body, "token-of-"));
}

// The limits are 4 characters for the login name and 8 for the password. "abc" has 3 and "short12"
// has 7. "가나다" takes 9 bytes in UTF-8 but is 3 characters, so a check that counted bytes would let
// it through.
TEST(AddAccount, RefusesShortLoginOrPasswordBeforeAnyPortalWork) {
  struct Case {
    std::string account, password;
  } cases[] = {{"abc", "long-enough-1"}, {"abcd", "short12"}, {"가나다", "long-enough-1"}};
  for (const auto& c : cases) {
    World w;
    AppFixture f(w.services());
    Browser b(f);
    auto r = b.post("/add_account", {{"account", c.account}, {"password", c.password}});
    EXPECT_EQ(r.location, "/selleraccounts") << c.account;
    EXPECT_TRUE(contains(b.follow(r).body,
                         "계정 추가에 실패했습니다. 아이디와 비밀번호를 다시 확인해주세요."));
    EXPECT_FALSE(w.calls.has("mission")) << c.account;
    // The refusal returns before the completion notice, which a failed portal attempt does send.
    EXPECT_FALSE(w.calls.has("toast")) << c.account;
  }
}

// The typed password waits on the server under the session id, so both posts must come from the
// same Browser.
TEST(AddAccount, LoadingPageCarriesNoPasswordAndTheRunUsesTheOneTyped) {
  World w;
  AppFixture f(w.services());
  Browser b(f);
  auto loading =
      b.post("/add_account_loading", {{"account", "shop-03"}, {"password", "New-pass-123"}});
  EXPECT_EQ(loading.status, 200);
  EXPECT_TRUE(contains(loading.body, "action=\"/add_account\""));
  EXPECT_FALSE(contains(loading.body, "New-pass-123"));
  EXPECT_FALSE(contains(loading.set_cookie, "New-pass-123"));

  // Posted without a password, as the loading page does; the handler takes the pending one for
  // this session and account.
  auto done = b.post("/add_account", {{"account", "shop-03"}});
  EXPECT_EQ(done.location, "/prdlist");
  EXPECT_TRUE(w.calls.has("mission shop-03 New-pass-123"));
  EXPECT_TRUE(w.calls.has("service-add shop-03 New-pass-123"));
  EXPECT_TRUE(w.calls.has("toast 계정추가 프로세스가 완료되었습니다. 확인해주세요."));
  // The redirect to /prdlist was not followed, so the flash is still waiting for the next page
  // shown.
  auto page = b.get("/howtouse");
  EXPECT_TRUE(contains(
      page.body, "shop-03 계정이 추가됐습니다. 상품의 비용정보를 상품리스트에서 수정해주세요."));
  // Two accounts at the start plus the one the fake added make 3.
  EXPECT_TRUE(contains(page.body, "등록된 계정 3개"));  // account_inform refreshed

  // The pending password was used once; a replay of the loading page's post has none.
  w.calls.log.clear();
  (void)b.post("/add_account", {{"account", "shop-03"}});
  // With nothing pending the password is empty, and 0 characters fall below the limit of 8, so the
  // handler stops before any portal work.
  EXPECT_FALSE(w.calls.has("mission"));
}

// The portal step runs first and the service is told only if it succeeded, so a failed mission
// leaves no "service-add" in the log. The notice and the redirect to /prdlist come in both cases.
TEST(AddAccount, FailureFlashes) {
  struct Case {
    bool mission_ok, service_ok;
    bool service_called;
  } cases[] = {{false, true, false}, {true, false, true}};
  for (const auto& c : cases) {
    World w;
    w.mission_ok = c.mission_ok;
    w.service_add_ok = c.service_ok;
    AppFixture f(w.services());
    Browser b(f);
    auto r = b.post("/add_account", {{"account", "shop-03"}, {"password", "New-pass-123"}});
    EXPECT_EQ(r.location, "/prdlist");
    EXPECT_EQ(w.calls.has("service-add"), c.service_called);
    EXPECT_TRUE(w.calls.has("toast"));
    EXPECT_TRUE(contains(b.get("/howtouse").body, "계정 추가에 실패했습니다. 다시 시도해주세요."));
  }
}

// The loading post keeps the account name in the session and the password in the pending store;
// the GET that follows carries neither and must find both there.
TEST(EditPassword, ChecksThePendingPasswordOnceAndFlashesTheOutcome) {
  struct Case {
    std::string result, message;
  } cases[] = {
      {"true", "shop-01 계정의 변경된 비밀번호가 정상적으로 확인되었습니다."},
      {"equal", "기존 비밀번호와 동일합니다. 다시 확인해주세요."},
      {"false", "비밀번호가 변경되지 않았습니다. 다시 확인해주세요."},
  };
  for (const auto& c : cases) {
    World w;
    w.edit_result = c.result;
    AppFixture f(w.services());
    Browser b(f);
    auto loading =
        b.post("/edit_password_loading", {{"account", "shop-01"}, {"password", "Changed-pw-1"}});
    EXPECT_TRUE(contains(loading.body, "data-next=\"/edit_password\""));
    EXPECT_FALSE(contains(loading.body, "Changed-pw-1"));
    EXPECT_FALSE(contains(loading.set_cookie, "Changed-pw-1"));
    auto r = b.get("/edit_password");
    EXPECT_EQ(r.location, "/selleraccounts");
    // The account in this call comes from the session, the password from the pending store.
    EXPECT_TRUE(w.calls.has("edit shop-01 Changed-pw-1"));
    EXPECT_TRUE(contains(b.follow(r).body, c.message)) << c.result;
  }
  World w;
  AppFixture f(w.services());
  Browser b(f);
  {
    // The loading page was left for longer than a pending password lives.
    std::optional<clock::ScopedPin> at;
    at.emplace("2025-03-01 10:00:00");
    (void)b.post("/edit_password_loading", {{"account", "shop-01"}, {"password", "Changed-pw-1"}});
    at.reset();
    // 150 seconds after the password was stored, which is past its lifetime; the edit then fails
    // without calling edit_account.
    at.emplace("2025-03-01 10:02:30");
    auto late = b.get("/edit_password");
    EXPECT_FALSE(w.calls.has("edit"));
    EXPECT_TRUE(
        contains(b.follow(late).body, "비밀번호가 변경되지 않았습니다. 다시 확인해주세요."));
  }
  // The late request already erased the account name from the session, so this one has neither a
  // name nor a password to work with. The clock pin ended with the block above.
  auto nothing_pending = b.get("/edit_password");
  EXPECT_FALSE(w.calls.has("edit"));
  EXPECT_TRUE(contains(b.follow(nothing_pending).body,
                       "비밀번호가 변경되지 않았습니다. 다시 확인해주세요."));
  // A POST to the same path changes nothing and only leads back to the account list.
  EXPECT_EQ(b.post("/edit_password", {}).location, "/selleraccounts");
}

// The service is asked first; if it refuses, the local data stays and no success message is
// flashed.
TEST(DeleteAccount, RemovesLocalDataOnlyWhenTheServiceConfirms) {
  for (bool confirmed : {true, false}) {
    World w;
    w.delete_ok = confirmed;
    AppFixture f(w.services());
    Browser b(f);
    auto r = b.post("/del_account", {{"account", "shop-02"}});
    EXPECT_EQ(r.location, "/selleraccounts");
    EXPECT_TRUE(w.calls.has("service-delete shop-02"));
    // The fake keeps "shop-02" in its list either way, so the outcome is judged by the logged
    // calls and the flash, not by the listed names.
    EXPECT_EQ(w.calls.has("local-delete shop-02"), confirmed);
    EXPECT_EQ(contains(b.follow(r).body, "계정이 삭제되었습니다."), confirmed);
  }
}

// The handler passes on only the names from get_accounts, so the "all" option has to come from the
// template.
TEST(SelectAccount, OffersAllAndEveryLocalAccount) {
  World w;
  AppFixture f(w.services());
  Browser b(f);
  auto r = b.get("/select_account");
  EXPECT_TRUE(contains(r.body, "<option value=\"all\">"));
  EXPECT_TRUE(contains(r.body, "<option value=\"shop-02\">shop-02</option>"));
}

}  // namespace
}  // namespace plumaro::app
