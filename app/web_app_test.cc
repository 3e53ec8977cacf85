// The local server's own defences: host, origin, framing and the session cookie.
#include "app/web_app.h"

#include <gtest/gtest.h>

#include "app/app_test_support.h"

namespace plumaro::app {
namespace {
using testing::AppFixture;
using testing::Browser;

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

TEST(WebAppSecurity, RefusesPostsFromAnotherOrigin) {
  AppFixture f(Services{});
  Browser b(f);
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"own origin", {{"Origin", f.origin()}}, 302},
      {"no origin (not a browser)", {}, 302},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"opaque origin", {{"Origin", "null"}}, 403},
      {"other port", {{"Origin", "http://127.0.0.1:1"}}, 403},
      {"foreign referer", {{"Referer", "http://evil.example/page"}}, 403},
      {"prefix-alike referer", {{"Referer", f.origin() + ".evil.example/"}}, 403},
      {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, 403},
  };
  for (auto& c : cases) {
    auto r = b.post("/change_account", {{"account", "shop-01"}}, c.headers, /*with_origin=*/false);
    EXPECT_EQ(r.status, c.status) << c.what;
  }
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
  auto r = b.get("/dashboard");
  EXPECT_EQ(r.status, 404);
  EXPECT_NE(r.body.find("페이지를 찾을 수 없습니다"), std::string::npos);
  EXPECT_EQ(r.body.find("404"), std::string::npos);
}

}  // namespace
}  // namespace plumaro::app
