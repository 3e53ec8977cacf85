// The local server's own defences: host, same-origin evidence, framing and the session cookie.
#include "app/web_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "app/app_test_support.h"
#include "app/route_table.h"
#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
using testing::AppFixture;
using testing::Browser;
using testing::Reply;

TEST(WebAppSecurity, RefusesForeignHostNames) {
  AppFixture f(Services{});
  Browser b(f);
  EXPECT_EQ(b.get("/howtouse").status, 200);
  const std::string port = std::to_string(f.port());
  for (const std::string& host : std::vector<std::string>{
           "evil.example:" + port, "localhost:" + port, "127.0.0.1", "127.0.0.1:1"}) {
    EXPECT_EQ(b.get("/howtouse", {{"Host", host}}).status, 403) << host;
  }
}

// Every row of the route table against the running server: a request that changes state passes
// only with same-origin evidence and without any sign of another origin, whatever its method;
// a refused one reaches no operation.
TEST(WebAppSecurity, StateChangingRoutesNeedSameOriginEvidence) {
  int operations = 0;
  Services s;
  s.auto_update = [&] {
    ++operations;
    return UpdateAnswer{};
  };
  s.send_password_via_email = [&](const std::string&) { return ++operations > 0; };
  s.return_user = [&] {
    ++operations;
    return std::vector<ServiceUser>{};
  };
  s.rest_api_Login = [&](const std::string&, const std::string&) {
    ++operations;
    return LoginResult{};
  };
  s.edit_account = [&](const std::string&, const std::string&) {
    ++operations;
    return std::string("false");
  };
  s.rest_api_delete_coupang_account = [&](const std::string&) { return ++operations > 0; };
  s.create_daily_schedule = [&] { ++operations; };
  // Every route is called, the dashboard's among them: they read a store of their own.
  store::testing::TestStore store;
  AppFixture f(s);
  Browser b(f);
  const std::string own = f.origin();
  enum Verdict { refused, passes, passes_at_start };
  struct Case {
    const char* what;
    httplib::Headers headers;
    Verdict verdict;
  } cases[] = {
      {"no headers at all", {}, refused},
      {"cross-site origin", {{"Origin", "http://evil.example"}}, refused},
      {"opaque origin", {{"Origin", "null"}}, refused},
      {"own host, other port", {{"Origin", "http://127.0.0.1:1"}}, refused},
      {"https form of our origin",
       {{"Origin", "https://127.0.0.1:" + std::to_string(f.port())}},
       refused},
      {"cross-site referer", {{"Referer", "http://evil.example/page"}}, refused},
      {"prefix-alike referer", {{"Referer", own + ".evil.example/"}}, refused},
      {"Sec-Fetch-Site cross-site", {{"Sec-Fetch-Site", "cross-site"}}, refused},
      {"Sec-Fetch-Site same-site", {{"Sec-Fetch-Site", "same-site"}}, refused},
      {"own evidence beside a cross-site referer",
       {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://evil.example/"}},
       refused},
      {"typed address, or a link opened from another program",
       {{"Sec-Fetch-Site", "none"}},
       passes_at_start},
      {"Sec-Fetch-Site same-origin", {{"Sec-Fetch-Site", "same-origin"}}, passes},
      {"own origin", {{"Origin", own}}, passes},
      {"own referer", {{"Referer", own + "/selleraccounts"}}, passes},
      {"window's first load with the page as referer",
       {{"Sec-Fetch-Site", "none"}, {"Referer", own + "/"}},
       passes},
  };
  // The query that makes each GET do its work.
  const std::map<std::string, std::string> query = {{"/update_checker", "?status=check"},
                                                    {"/send_password", "?email=kim%40example.com"}};
  for (const Route& route : route_table()) {
    const std::string path(route.path);
    const auto q = query.find(path);
    const std::string target = path + (q == query.end() ? "" : q->second);
    for (const auto& c : cases) {
      const std::string what = std::string(route.method) + " " + target + ": " + c.what;
      operations = 0;
      const Reply r = route.method == "GET"
                          ? b.get(target, c.headers, /*from_own_page=*/false)
                          : b.post(target, {{"account", "shop-01"}, {"email", "kim@example.com"}},
                                   c.headers, /*with_origin=*/false);
      const bool passed = r.status != 403;
      if (route.effect == Effect::reads) {
        EXPECT_TRUE(passed) << what;  // pages that only render answer any request
        continue;
      }
      const bool expected =
          c.verdict == passes || (c.verdict == passes_at_start && route.effect == Effect::start);
      EXPECT_EQ(passed, expected) << what << " (status " << r.status << ")";
      if (!passed) {
        EXPECT_EQ(operations, 0) << what;
      }
    }
  }
}

TEST(WebAppSecurity, HeadOfAStateChangingGetIsJudgedAsTheGet) {
  int sent = 0;
  Services s;
  s.send_password_via_email = [&](const std::string&) { return ++sent > 0; };
  AppFixture f(s);
  httplib::Client c("127.0.0.1", f.port());
  auto r = c.Head("/send_password?email=kim%40example.com");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(sent, 0);
}

TEST(WebAppSecurity, EveryRegisteredRouteIsInTheTableAndEveryRowIsServed) {
  AppFixture f(Services{});
  auto key = [](const Route& r) { return std::string(r.method) + " " + std::string(r.path); };
  std::set<std::string> registered, listed;
  for (const Route& r : f.app().registered_routes()) registered.insert(key(r));
  for (const Route& r : route_table()) listed.insert(key(r));
  EXPECT_EQ(registered, listed);

  EXPECT_THROW(f.app().get("/not-in-the-table", [](Page& p) { p.text("x"); }), std::logic_error);
  EXPECT_THROW(f.app().post("/forgot_password", [](Page& p) { p.text("x"); }), std::logic_error);
}

TEST(WebAppSecurity, EveryAnswerForbidsFraming) {
  AppFixture f(Services{});
  httplib::Client c("127.0.0.1", f.port());
  for (const char* path : {"/howtouse", "/no-such-page", "/static/nothing.css"}) {
    auto r = c.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), "frame-ancestors 'none'") << path;
  }
  auto refused = c.Get("/howtouse", {{"Host", "evil.example"}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("X-Frame-Options"), "DENY");
}

TEST(WebAppPages, FaviconAnswersTheProgramsIcon) {
  plumaro::testing::TempDir dir;
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "icon bytes";
  std::filesystem::create_directories(dir.path() / "static");
  std::ofstream(dir.path() / "static" / "icon.png", std::ios::binary) << png;
  WebAppOptions o;
  o.templates_folder = plumaro::testing::source_dir() / "templates";
  o.static_folder = dir.path() / "static";
  o.signing_key = std::string(16, 'k');
  WebApp app(o);
  ASSERT_GE(app.start_background(), 0);
  httplib::Client c("127.0.0.1", app.port());
  auto r = c.Get("/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(r->body, png);
  app.stop();
}

TEST(PendingSecrets, LastTwoMinutesAndGoOnce) {
  struct Case {
    const char* what;
    const char* taken_at;
    const char* subject;
    bool found;
  } cases[] = {
      {"at once", "2025-03-01 10:00:00", "shop-01", true},
      {"just before the end", "2025-03-01 10:01:59", "shop-01", true},
      {"at the end", "2025-03-01 10:02:00", "shop-01", false},
      {"long after", "2025-03-02 09:00:00", "shop-01", false},
      {"another account", "2025-03-01 10:00:01", "shop-02", false},
  };
  for (const auto& c : cases) {
    PendingSecrets pending;
    {
      clock::ScopedPin at("2025-03-01 10:00:00");
      pending.put("session-1", "edit_password", "shop-01", "Changed-pw-1");
    }
    clock::ScopedPin at(c.taken_at);
    auto secret = pending.take("session-1", "edit_password", c.subject);
    EXPECT_EQ(secret.has_value(), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(*secret, "Changed-pw-1") << c.what;
      EXPECT_FALSE(pending.take("session-1", "edit_password", "shop-01")) << c.what << ": twice";
    }
  }
}

TEST(PendingSecrets, AnAbandonedSecretIsDroppedByTheNextVisitor) {
  PendingSecrets pending;
  {
    clock::ScopedPin at("2025-03-01 10:00:00");
    pending.put("left-window", "add_account", "shop-01", "Secr3t-pass!");
  }
  clock::ScopedPin later("2025-03-01 10:05:00");
  pending.put("other-session", "add_account", "shop-02", "Other-pass-1");
  EXPECT_EQ(pending.held(), 1u);
}

TEST(WebAppSession, KeepsChoicesAndDropsATamperedCookie) {
  AppFixture f(Services{});
  Browser b(f);
  ASSERT_EQ(b.post("/change_account", {{"account", "shop-01"}}).status, 302);
  EXPECT_NE(b.get("/howtouse").body.find("shop-01"), std::string::npos);

  // Swap the signed part for one naming another account; the signature no longer matches.
  const std::string mac = b.cookie().substr(b.cookie().find('.'));
  const std::string other = encode_session({{"account", "shop-99"}}, std::string(16, 'x'));
  b.cookie() = other.substr(0, other.find('.')) + mac;
  auto r = b.get("/howtouse");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("shop-99"), std::string::npos);
  EXPECT_EQ(r.body.find("shop-01"), std::string::npos);
  EXPECT_NE(r.set_cookie.find("Max-Age=0"), std::string::npos);
}

TEST(WebAppSession, CookieIsHttpOnlyAndSameSite) {
  AppFixture f(Services{});
  Browser b(f);
  auto r = b.post("/change_account", {{"account", "shop-01"}});
  EXPECT_NE(r.set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(r.set_cookie.find("SameSite=Strict"), std::string::npos);
}

TEST(WebAppPages, UnknownPagesAnswerAFriendlyPageWithoutCodes) {
  AppFixture f(Services{});
  Browser b(f);
  auto r = b.get("/no_such_page");
  EXPECT_EQ(r.status, 404);
  EXPECT_NE(r.body.find("페이지를 찾을 수 없습니다"), std::string::npos);
  EXPECT_EQ(r.body.find("404"), std::string::npos);
}

}  // namespace
}  // namespace plumaro::app
