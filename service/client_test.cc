/*
 * Runs the service client against a simulated service process and a temporary local store. A test
 * usually arranges the simulator's values or scenario, signs in, makes the call, then compares
 * three things: the returned result, the rows in the store and the requests the simulator logged.
 * Signing in comes first in most tests because the stored user supplies both the e-mail sent with
 * later calls and the join date-time that keys the seller password tokens. The tests cover
 * refusals as closely as successes, checking which local rows a failed call leaves alone and which
 * failures happen before anything is sent.
 */
#include "service/client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/clock.h"
#include "common/testing/sim_process.h"
#include "platform/data_protection.h"
#include "service/credentials.h"
#include "store/testing_store.h"

namespace plumaro::service {
namespace {

constexpr const char* kEmail = "kim@example.com";
// Serves as the simulated user's join date-time and as the key text of the seller password tokens.
// Both uses must carry the same text, or the tokens in the sign-in answer cannot be opened.
constexpr const char* kJoin = "2023-03-14 09:21:45";

// A set-up store, the simulated service, and a user key of the test's own.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key file lives in the test store's folder, so protected passwords never depend on a key
    // of the machine's real user. It has to be set before the first sign-in protects anything.
    setenv("PLUMARO_USER_KEY_FILE", (store_.folder() / "user.key").c_str(), 1);
    point_at(sim_.address("service"));
    // Both tokens are made under kJoin, the join date-time the same record reports, so a sign-in
    // with "svc-pw" can open them.
    set_users({{kEmail, user({{"wing01", "pw-01"}, {"wing02", "pw-02"}})}});
  }
  // The environment outlives the fixture, so the variable is removed before a later test could
  // read a path into this test's folder.
  void TearDown() override { unsetenv("PLUMARO_USER_KEY_FILE"); }

  // Changes only the address and the plain-http permission, keeping the store's other settings.
  // Plain http is allowed by default because the simulator is reached that way; an empty base
  // stands for an unconfigured service.
  void point_at(const std::string& base, bool allow_http = true) {
    InstallSettings s = store_.settings();
    s.service_base_url = base;
    s.storage_allow_http = allow_http;
    store_.use_settings(s);
  }
  // Builds one user record as the service would hold it. The key of the tokens follows `join`, so
  // a user with another join date-time gets tokens that the first user's key does not open.
  static json user(const std::vector<std::pair<std::string, std::string>>& accounts,
                   const std::string& join = kJoin) {
    // Starting from an explicit array keeps the field an empty list, not null, when `accounts` is
    // empty, as in user({}).
    json list = json::array();
    for (const auto& [name, pw] : accounts) {
      list.push_back({{"account", name}, {"password", fernet_encrypt(key_material(join), pw)}});
    }
    return {{"password", "svc-pw"},
            {"datetime_join", join},
            {"partner_grade", nullptr},
            {"accounts", list},
            {"partner", json::object()}};
  }
  // Sends the complete map of users, keyed by e-mail, so a test that changes one user names the
  // others it still needs as well.
  void set_users(const json& users) const {
    sim_.control_post("value", json({{"key", "service.users"}, {"value", users}}).dump());
  }
  void set_value(const std::string& key, const json& v) const {
    sim_.control_post("value", json({{"key", key}, {"value", v}}).dump());
  }
  // Requests the simulator logged for the service, oldest first, so back() is the latest call. The
  // control posts made by the fixture are not among them.
  json received() const { return json::parse(sim_.control_get("received?party=service")); }
  std::string one(const std::string& sql) const {
    auto db = store_.db();
    SQLite::Statement q(db, sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
  int count(const std::string& sql) const { return std::stoi(one(sql)); }
  // The local accounts; a failure to read them fails the test with its reason.
  static std::vector<std::string> accounts() {
    // EXPECT is used since a fatal ASSERT cannot stand in a function that returns a value. The
    // empty list returned after a failure lets the caller's comparison go on.
    auto list = get_accounts();
    EXPECT_TRUE(list) << list.error();
    return list ? *list : std::vector<std::string>{};
  }

  // GoogleTest constructs a new fixture for each test, so rows, settings and simulated users do
  // not carry over from one test to the next.
  store::testing::TestStore store_;
  testing::SimProcess sim_;
};

TEST_F(Client, SignInStoresTheUserProtectedAndRebuildsTheAccounts) {
  // wing01 is listed twice on purpose: the first entry's password must win, which the check for
  // "pw-01" below shows.
  json u = user({{"wing01", "pw-01"}, {"wing02", "pw-02"}, {"wing01", "pw-dup"}});
  // One token made under another user's key: kept with an empty password.
  u["accounts"].push_back(
      {{"account", "wing03"}, {"password", fernet_encrypt(key_material("1999-01-01"), "x")}});
  u["partner_grade"] = "gold";
  set_users({{kEmail, u}});
  // A local account the service does not know, with one row of collected data. Signing in must
  // drop the first and keep the second.
  store_.exec("INSERT INTO account (sid, password) VALUES ('gone', 'old')");
  store_.exec("INSERT INTO total (account, orderdate, optcode) VALUES ('gone', '2026-01-01', '1')");

  auto cnt_wing = rest_api_Login(kEmail, "svc-pw");
  ASSERT_TRUE(cnt_wing) << cnt_wing.error();
  // The count covers the four entries of the answer, the repeated wing01 included, while only
  // three distinct accounts end up stored.
  EXPECT_EQ(*cnt_wing, 4);

  const std::string stored_pw = one("SELECT password FROM pluser");
  EXPECT_TRUE(stored_pw.starts_with(platform::kProtectedPrefix));
  const auto users = return_user();
  ASSERT_TRUE(users && users->size() == 1u);
  EXPECT_EQ((*users)[0].password, "svc-pw");
  EXPECT_EQ((*users)[0].temp2, kJoin);
  EXPECT_EQ(one("SELECT temp1 || '|' || temp3 FROM pluser"), "1|gold");
  EXPECT_TRUE(be_partner().value());

  EXPECT_EQ(accounts(), (std::vector<std::string>{"wing01", "wing02", "wing03"}));
  EXPECT_EQ(account_info()->dump(),
            R"({"account_number":3,"account_list":["wing01","wing02","wing03"]})");
  EXPECT_EQ(platform::unprotect_or_plain(one("SELECT password FROM account WHERE sid = 'wing01'")),
            "pw-01");
  EXPECT_EQ(platform::unprotect_or_plain(one("SELECT password FROM account WHERE sid = 'wing03'")),
            "");
  // The account the service no longer lists is gone from the list, its data is not.
  EXPECT_EQ(count("SELECT count(*) FROM total WHERE account = 'gone'"), 1);
  // The service never saw the password in the received log (the sim redacts), and we sent the
  // e-mail.
  EXPECT_EQ(received().back()["body"]["email"], kEmail);
}

TEST_F(Client, SignInAsAnotherUserReplacesTheStoredUser) {
  set_users({{kEmail, user({{"wing01", "a"}})},
             {"lee@example.com", user({{"lee01", "b"}}, "2024-05-05 10:00:00")}});
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  ASSERT_TRUE(rest_api_Login("lee@example.com", "svc-pw"));
  // group_concat lists the e-mails of all rows, so this also proves that the first user's row is
  // gone and not merely joined by a second.
  EXPECT_EQ(one("SELECT group_concat(email) FROM pluser"), "lee@example.com");
  EXPECT_EQ(one("SELECT temp2 FROM pluser"), "2024-05-05 10:00:00");
  EXPECT_EQ(accounts(), std::vector<std::string>{"lee01"});
}

TEST_F(Client, LegacyPlainPasswordIsReadAndProtectedAtTheNextSignIn) {
  // Plants a user row whose password has no protection prefix. Reading must hand it back as it is,
  // and the next sign-in with it must write it back protected.
  store_.exec(
      "INSERT INTO pluser (email, password, temp1, temp2, temp3) VALUES ('kim@example.com', "
      "'svc-pw', '1', '"
      "2023-03-14 09:21:45', 'None')");
  EXPECT_EQ(return_user()->at(0).password, "svc-pw");
  ASSERT_TRUE(rest_api_Login(kEmail, return_user()->at(0).password));
  EXPECT_TRUE(one("SELECT password FROM pluser").starts_with(platform::kProtectedPrefix));
  EXPECT_FALSE(be_partner().value());  // a missing grade is stored as "None"
}

TEST_F(Client, FailedCallsChangeNothing) {
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  // The end date lies far ahead, so the notice cannot expire by the real clock, and the count of 1
  // in the loop depends only on the failed calls.
  store_.exec("INSERT INTO notice VALUES ('7', '0', '2020-01-01', '2099-01-01', 't', 'c', 1)");
  store_.exec("INSERT INTO partner (p_code, p_user_cnt) VALUES ('P1', 5)");
  const auto before_accounts = accounts();
  const std::string before_pw = one("SELECT password FROM pluser");

  // One way for the service to fail. `arrange` may change the simulator's scenario or the client's
  // settings; `reaches_service` tells whether requests may show up in the log.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool reaches_service;
    const char* reason;  // what every call's failure says
  } cases[] = {
      {"status 500", [&] { sim_.scenario("service", "error500"); }, true,
       "the maker's service answered status 500: internal error"},
      {"unreadable answer", [&] { sim_.scenario("service", "garbage"); }, true,
       "the maker's service answered with no JSON"},
      {"unreachable", [&] { point_at("http://127.0.0.1:9"); }, false,
       "the maker's service was not reached"},
      {"not configured", [&] { point_at(""); }, false, "[service] base_url is not set"},
      // Passwords would travel in clear: nothing is sent at all.
      {"plain http not allowed", [&] { point_at(sim_.address("service"), false); }, false,
       "the maker's service was not reached"},
  };
  // Accepts a Status or any Result, since it uses only ok() and failure(). The reason is searched
  // for within the full text, which may carry more detail, and a mismatch prints what was really
  // said.
  auto says = [](const auto& result, const char* reason) {
    if (result.ok()) return ::testing::AssertionFailure() << "succeeded";
    if (result.failure().text().find(reason) == std::string::npos)
      return ::testing::AssertionFailure() << "said: " << result.failure().text();
    return ::testing::AssertionSuccess();
  };
  for (const auto& c : cases) {
    // Taken before `arrange` and the calls, so that cases which must send nothing can be compared
    // with it afterwards.
    const size_t received_before = received().size();
    c.arrange();
    EXPECT_TRUE(says(rest_api_Login(kEmail, "svc-pw"), c.reason)) << c.name;
    EXPECT_TRUE(says(rest_api_coupang_accounts(), c.reason)) << c.name;
    EXPECT_TRUE(says(get_notice(), c.reason)) << c.name;
    EXPECT_TRUE(says(send_password_via_email(kEmail), c.reason)) << c.name;
    EXPECT_TRUE(says(rest_api_add_coupang_accounts("wing09", "x"), c.reason)) << c.name;
    EXPECT_TRUE(says(rest_api_delete_coupang_account("wing01"), c.reason)) << c.name;
    // The bill number is needed here: without it the call ends as input_bill_no before it contacts
    // the service, which is not a failure.
    const auto withdrawal = rest_api_partner_withdraw({{"bill_no", "B"}});
    EXPECT_TRUE(says(withdrawal, c.reason)) << c.name;
    EXPECT_STREQ(to_text(withdrawal), "fail") << c.name;
    EXPECT_TRUE(says(rest_api_join_partner({{"p_code", "P"}}), c.reason)) << c.name;
    EXPECT_TRUE(says(report_error("단계", "wing01"), c.reason)) << c.name;
    EXPECT_EQ(accounts(), before_accounts) << c.name;
    EXPECT_EQ(one("SELECT password FROM pluser"), before_pw) << c.name;
    EXPECT_EQ(count("SELECT count(*) FROM notice"), 1) << c.name;
    // For an unreachable, unconfigured or disallowed address the log must not grow at all. The
    // other cases do reach the simulator and are not compared.
    if (!c.reaches_service) {
      EXPECT_EQ(received().size(), received_before) << c.name;
    }
    // Both the scenario and the address are put back, whichever one the case changed, so the next
    // case starts from a working service with plain http allowed.
    sim_.scenario("service", "normal");
    point_at(sim_.address("service"));
  }
  // A wrong password fails with the service's own word, without touching the store.
  EXPECT_TRUE(says(rest_api_Login(kEmail, "wrong"),
                   "the maker's service answered status 401: wrong e-mail or password"));
  EXPECT_EQ(accounts(), before_accounts);
}

TEST_F(Client, AddedAccountTravelsAsTokenUnderTheJoinDateTime) {
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  EXPECT_EQ(decrypt(encrypt("stored key"), kJoin),
            "stored key");  // the stored join date-time is the key
  EXPECT_EQ(open_token(encrypt("stored key")).value(), "stored key");
  // A token under another user's key says so instead of throwing.
  const auto foreign = open_token(fernet_encrypt(key_material("1999-01-01"), "x"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "the stored password token could not be read");
  ASSERT_TRUE(rest_api_add_coupang_accounts("wing09", "new-pw!"));
  // wing01 already exists, so this add acts as a password change: the list below still has a
  // single wing01, now with "changed-01".
  ASSERT_TRUE(rest_api_add_coupang_accounts("wing01", "changed-01"));
  EXPECT_EQ(platform::unprotect_or_plain(one("SELECT password FROM account WHERE sid = 'wing09'")),
            "new-pw!");
  auto list = rest_api_coupang_accounts();
  ASSERT_TRUE(list) << list.error();
  std::map<std::string, std::string> got;
  // Opening each token with kJoin shows that the client made its own tokens under the stored
  // user's join date-time, the same key as those from the simulator's setup.
  for (const auto& a : *list) got[a["account"]] = decrypt(a["password"].get<std::string>(), kJoin);
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"wing01", "changed-01"}, {"wing02", "pw-02"}, {"wing09", "new-pw!"}}));
  // Looks through whole logged requests, not just the password field, so the clear text may not
  // appear anywhere in them.
  for (const auto& r : received()) EXPECT_EQ(r.dump().find("new-pw!"), std::string::npos);

  EXPECT_TRUE(rest_api_delete_coupang_account("wing09"));
  // Three accounts were listed, wing01, wing02 and wing09; removing wing09 leaves two.
  EXPECT_EQ(rest_api_coupang_accounts()->size(), 2u);
}

TEST_F(Client, AnEmptyJoinDateTimeIsNoKeyNeverThePreviousUsers) {
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  const std::string token = encrypt("pw-01");  // under the stored user's key
  // An explicitly passed empty key text throws even though a user with a usable key is stored.
  // Falling back to that key would read one user's tokens with another's.
  EXPECT_THROW((void)decrypt(token, std::string()), NoKeyText);
  EXPECT_THROW((void)encrypt("pw-01", std::string()), NoKeyText);

  // Another user's sign-in answer without a join date-time: nothing of it is read or stored, and
  // the stored user's key is not tried on its tokens.
  set_users({{kEmail, user({{"wing01", "pw-01"}, {"wing02", "pw-02"}})},
             {"lee@example.com", user({{"wing07", "pw-07"}}, "")}});
  // The e-mail and password are right, so the refusal comes from the missing join date-time alone.
  // The checks below then find the first user, key text and accounts untouched.
  const auto refused = rest_api_Login("lee@example.com", "svc-pw");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("no join date-time"), std::string::npos) << refused.error();
  EXPECT_EQ(one("SELECT group_concat(email) FROM pluser"), kEmail);
  EXPECT_EQ(one("SELECT temp2 FROM pluser"), kJoin);
  EXPECT_EQ(accounts(), (std::vector<std::string>{"wing01", "wing02"}));
}

TEST_F(Client, CallsNeedingTheUserFailWithoutOne) {
  EXPECT_THROW((void)encrypt("pw"), NoKeyText);  // no key text without a user
  EXPECT_THROW((void)decrypt("token"), NoKeyText);
  const auto unread = open_token("token");
  ASSERT_FALSE(unread);
  // error() carries only the headline, while failure().text() appends the cause after a semicolon.
  // Here the cause is the absent user, not a foreign key.
  EXPECT_EQ(unread.failure().text(),
            "the stored password token could not be read; no service user is stored, so there is "
            "no key for seller passwords");
  constexpr const char* kNoUser = "no user of the maker's service is signed in on this machine";
  EXPECT_EQ(rest_api_add_coupang_accounts("wing09", "x").error(), kNoUser);
  EXPECT_EQ(rest_api_delete_coupang_account("wing01").error(), kNoUser);
  EXPECT_EQ(rest_api_coupang_accounts().error(), kNoUser);
  EXPECT_EQ(rest_api_join_partner({{"p_code", "P"}}).error(), kNoUser);
  EXPECT_EQ(rest_api_partner_withdraw({{"bill_no", "B"}}).error(), kNoUser);
  EXPECT_EQ(count("SELECT count(*) FROM account"), 0);
  // The missing user is noticed before any request goes out, so the simulator's log stays empty.
  EXPECT_TRUE(received().empty());
}

TEST_F(Client, EditAccountComparesChecksAndSends) {
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  // Counts the portal checks, which shows whether edit_account got as far as calling login_check.
  int checks = 0;
  // The comma operator counts the call first and then returns the status. The written return type
  // lets ok() and fail() convert to the Status that login_check must give.
  auto take = [&](const std::string&, const std::string&) -> Status { return ++checks, ok(); };
  auto refuse = [&](const std::string&, const std::string&) -> Status {
    return ++checks, fail("비밀번호_아이디_오류");
  };
  // The new password is compared with the stored one first; when they match, the result is `equal`
  // and the counter stays at 0.
  EXPECT_EQ(edit_account("wing01", "pw-01", take).value(), EditResult::equal);
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(edit_account("wing01", "other", refuse).error(),
            "the seller portal did not take the new password: 비밀번호_아이디_오류");
  EXPECT_EQ(platform::unprotect_or_plain(one("SELECT password FROM account WHERE sid = 'wing01'")),
            "pw-01");
  EXPECT_EQ(edit_account("wing01", "other", take).value(), EditResult::changed);
  EXPECT_EQ(platform::unprotect_or_plain(one("SELECT password FROM account WHERE sid = 'wing01'")),
            "other");
  EXPECT_EQ(edit_account("unknown", "x", take).error(), "unknown is not a stored seller account");
  // A service refusing the new password leaves the stored one.
  sim_.scenario("service", "error500");
  // The portal check passes here and the service refuses afterwards. The local password is written
  // only once the service agrees, so "other" remains.
  EXPECT_EQ(edit_account("wing01", "third", take).error(),
            "the maker's service answered status 500: internal error");
  EXPECT_EQ(platform::unprotect_or_plain(one("SELECT password FROM account WHERE sid = 'wing01'")),
            "other");
}

TEST_F(Client, NoticesExpireAndKeepTheNeverSeeAgainFlag) {
  // Fixes today as 2026-06-10 so the end dates fall on known sides of it: notice 2 ended on 06-09
  // and is dropped, while notice 3 ends today and is still kept.
  clock::ScopedPin pin("2026-06-10 09:00:00");
  store_.exec(
      "INSERT INTO notice VALUES ('1', '0', '2026-01-01', '2026-12-31', 'old title', 'c', 1)");
  store_.exec("INSERT INTO notice VALUES ('2', '0', '2026-01-01', '2026-06-09', 'ended', 'c', 0)");
  set_value("service.notices", json::array({
                                   {{"notice_number", "1"},
                                    {"is_important", "1"},
                                    {"start_date", "2026-01-01"},
                                    {"end_date", "2026-12-31"},
                                    {"title", "new title"},
                                    {"content", "c"}},
                                   {{"notice_number", "3"},
                                    {"is_important", "0"},
                                    {"start_date", "2026-06-01"},
                                    {"end_date", "2026-06-10"},
                                    {"title", "공지"},
                                    {"content", "내용"}},
                               }));
  EXPECT_TRUE(get_notice().ok());
  // Notice 1 keeps its old title and its flag 1 although the service sent a new title; notice 3
  // arrives with flag 0. The inner query sorts the rows so that the joined text has a fixed order.
  EXPECT_EQ(
      one("SELECT group_concat(notice_number || ':' || title || ':' || never_see_again, ',') FROM "
          "(SELECT * FROM notice ORDER BY notice_number)"),
      "1:old title:1,3:공지:0");
}

TEST_F(Client, PartnerFiguresAreShiftedByNineHoursAndEmptiedOnBadAnswers) {
  json u = user({});
  u["partner"] = {
      {"p_code", "P100"},      {"p_join_date", "2024-01-02"}, {"p_user_cnt", 3},
      {"p_member_cnt", 2},     {"p_end_user_cnt", 1},         {"point_withdraw", 1000},
      {"point_in_process", 0}, {"point_able", 5000},          {"point_fail", 0},
      {"point_expect", 700},   {"updated_at", 1700000000000}, {"last_withdraw", nullptr}};
  set_users({{kEmail, u}});
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  ASSERT_EQ(rest_api_partner_info().value(), PartnerRefresh::refreshed);
  // updated_at comes in milliseconds: 1700000000000 / 1000 = 1700000000 s, less 9 x 3600 = 32400
  // s, gives 1699967600. Formatting the expected value with the local clock keeps the test
  // independent of the machine's time zone.
  const std::string want_time = clock::format_local(
      std::chrono::system_clock::from_time_t(1700000000 - 32400), "%Y-%m-%d %H:%M:%S");
  auto p = partner_info().value();
  // The second key is the row position written as text, so "0" is the first and only partner row.
  EXPECT_EQ(p["p_code"]["0"], "P100");
  EXPECT_EQ(p["point_able"]["0"], 5000);
  EXPECT_EQ(p["updated_at"]["0"], want_time);
  // A null from the service is stored as the word "None", not as an SQL NULL.
  EXPECT_EQ(p["last_withdraw"]["0"], "None");

  // A second refresh overwrites the figures but not the join date.
  u["partner"]["point_able"] = 10;
  u["partner"]["p_join_date"] = "2030-01-01";
  u["partner"]["last_withdraw"] = "2026-05-01";
  set_users({{kEmail, u}});
  ASSERT_EQ(rest_api_partner_info().value(), PartnerRefresh::refreshed);
  // The join date sent the second time, 2030-01-01, is ignored, while point_able goes from 5000 to
  // 10 and last_withdraw from "None" to a date.
  EXPECT_EQ(one("SELECT p_join_date || '|' || point_able || '|' || last_withdraw FROM partner"),
            "2024-01-02|10|2026-05-01");

  // Empty p_code: the stored figures stay.
  u["partner"] = json::object();
  set_users({{kEmail, u}});
  EXPECT_STREQ(to_text(rest_api_partner_info()), "true");
  EXPECT_EQ(count("SELECT count(*) FROM partner"), 1);
  // Error status: false with the status, nothing changes.
  sim_.scenario("service", "error500");
  // A refusing status and an unreadable body are told apart: the first is a failure that keeps the
  // partner row, the second a successful result, no_partner, that clears it.
  const auto refused = rest_api_partner_info();
  EXPECT_EQ(refused.error(), "the maker's service answered status 500: internal error");
  EXPECT_STREQ(to_text(refused), "false");
  EXPECT_EQ(count("SELECT count(*) FROM partner"), 1);
  // Unreadable answer: "no partner" and the table is emptied.
  sim_.scenario("service", "garbage");
  EXPECT_STREQ(to_text(rest_api_partner_info()), "no partner");
  EXPECT_EQ(count("SELECT count(*) FROM partner"), 0);
  auto empty = partner_info().value();
  // The column is still present as a key when the table has no rows; only its map of values is
  // empty.
  EXPECT_TRUE(empty["p_code"].empty());
}

TEST_F(Client, JoinWithdrawAndErrorReports) {
  ASSERT_TRUE(rest_api_Login(kEmail, "svc-pw"));
  const size_t before = received().size();
  // A form without a bill number is turned back locally, which the unchanged log length on the
  // next line confirms.
  EXPECT_STREQ(to_text(rest_api_partner_withdraw(json::object())), "input_bill_no");
  EXPECT_EQ(received().size(), before);  // nothing sent
  EXPECT_STREQ(to_text(rest_api_partner_withdraw({{"bill_no", "B-1"}})), "success");
  // Comparing the whole body shows that the client adds the stored e-mail to the form and nothing
  // else.
  EXPECT_EQ(received().back()["body"], json({{"bill_no", "B-1"}, {"email", kEmail}}));

  auto answer = rest_api_join_partner(
      {{"p_code", "NEW1"}, {"bank_name", "은행"}, {"bank_account", "1"}, {"bank_owner", "김"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(json::parse(*answer)["result"], "success");
  EXPECT_EQ(received().back()["body"]["email"], kEmail);

  // The body compared below holds just the step and the account, so this report, unlike the
  // partner calls, carries no user e-mail.
  EXPECT_TRUE(report_error("제트수수료 정산 파일 변경", "wing01").ok());
  EXPECT_EQ(received().back()["body"],
            json({{"PN", "제트수수료 정산 파일 변경"}, {"account", "wing01"}}));
  sim_.scenario("service", "error500");
  EXPECT_EQ(rest_api_partner_withdraw({{"bill_no", "B-2"}}).error(),
            "the maker's service answered status 500: internal error");
}

TEST_F(Client, DeleteAccountRemovesOnlyThatAccountsData) {
  // Gives two accounts the same set of rows, so whatever is deleted for a1 has a counterpart for
  // a2 that must survive. No sign-in is needed because the deletion is purely local.
  for (const char* acc : {"a1", "a2"}) {
    const std::string a = acc;
    store_.exec("INSERT INTO account (sid) VALUES ('" + a + "')");
    store_.exec("INSERT INTO total (account, orderdate, optcode) VALUES ('" + a +
                "', '2026-01-01', '" + a + "')");
    // The table name is quoted because ORDER is an SQL keyword; the quotes are repeated in the
    // list of tables checked below.
    store_.exec("INSERT INTO \"order\" (account, orderdate, ordernum, optcode) VALUES ('" + a +
                "', 'd', 'n', '" + a + "')");
    store_.exec("INSERT INTO log (account, actionname) VALUES ('" + a + "', 'x')");
    store_.exec("INSERT INTO optlist (account, optcode) VALUES ('" + a + "', 'o" + a + "')");
    store_.exec(
        "INSERT INTO changegroupset (account, campaigncode, groupcode, settype, keyword) VALUES "
        "('" +
        a + "', 'c', 'g', 's', '" + a + "')");
  }
  // A row that belongs to no account. group_concat skips NULLs, so it adds nothing to the text
  // expected for optlist.
  store_.exec("INSERT INTO optlist (account, optcode) VALUES (NULL, 'orphan')");
  EXPECT_TRUE(delete_account("a1").ok());
  for (const char* table : {"account", "total", "\"order\"", "log", "optlist"}) {
    // The account table names its key column sid, whereas the others refer to it as account.
    const std::string col = std::string(table) == "account" ? "sid" : "account";
    EXPECT_EQ(one(std::string("SELECT group_concat(") + col + ") FROM " + table), "a2") << table;
  }
  // Both rows of this table stay, the one of the deleted a1 included.
  EXPECT_EQ(count("SELECT count(*) FROM changegroupset"), 2);
}

}  // namespace
}  // namespace plumaro::service
