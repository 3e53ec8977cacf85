// The local server's own defences: host, body size, access key, same-origin evidence, sign-in,
// framing and the session cookie.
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
using testing::Visit;

// Services whose every call that reaches the outside world or signs in counts in `operations`.
Services counting_services(int& operations) {
  // The lambdas keep a reference to the caller's counter, so that int must outlive the returned
  // Services and each server that runs on them. The tests therefore declare it before their
  // fixture.
  Services s;
  s.auto_update = [&] {
    ++operations;
    return UpdateAnswer{};
  };
  s.send_password_via_email = [&](const std::string&) {
    ++operations;
    return ok();
  };
  s.return_user = [&]() -> Result<std::vector<ServiceUser>> {
    ++operations;
    return std::vector<ServiceUser>{};
  };
  // The call is counted before it fails, so even a sign-in attempt that the service turns down
  // shows as work that was reached.
  s.rest_api_Login = [&](const std::string&, const std::string&) -> Result<int> {
    ++operations;
    return fail("refused");
  };
  s.edit_account = [&](const std::string&, const std::string&) -> Result<service::EditResult> {
    ++operations;
    return fail("refused");
  };
  s.rest_api_delete_coupang_account = [&](const std::string&) {
    ++operations;
    return ok();
  };
  s.create_daily_schedule = [&] {
    ++operations;
    return ok();
  };
  return s;
}

// The query that makes each GET do its work.
std::string target_of(const Route& route) {
  const std::string path(route.path);
  if (path == "/update_checker") return path + "?status=check";
  if (path == "/send_password") return path + "?email=kim%40example.com";
  return path;
}

// Every file of the store, to tell whether a request changed anything.
std::string store_files(const store::testing::TestStore& store) {
  std::string all;
  // Only the top level of the data folder is listed. Each entry adds its name as well as its
  // contents, so a file that appears, disappears or is rewritten changes the resulting string.
  for (const auto& entry : std::filesystem::directory_iterator(store.settings().data_folder()))
    all += entry.path().filename().string() + ":" + plumaro::testing::read_file(entry.path());
  return all;
}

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
  Services s = counting_services(operations);
  // Every route is called, the dashboard's among them: they read a store of their own.
  store::testing::TestStore store;
  // Declared after the counter and the store, so it is destroyed before both and no handler can
  // use them once they are gone.
  AppFixture f(s);
  Browser b(f);
  const std::string own = f.origin();
  // The verdict belongs to the headers alone; passes_at_start still depends on the route's effect
  // and is settled in the loop below.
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
  for (const Route& route : route_table()) {
    const std::string target = target_of(route);
    for (const auto& c : cases) {
      const std::string what = std::string(route.method) + " " + target + ": " + c.what;
      operations = 0;
      // Both helpers are told to add no origin evidence of their own, so the headers of the case
      // alone decide the outcome.
      const Reply r = route.method == "GET"
                          ? b.get(target, c.headers, /*from_own_page=*/false)
                          : b.post(target, {{"account", "shop-01"}, {"email", "kim@example.com"}},
                                   c.headers, /*with_origin=*/false);
      // Anything but 403 counts as passed, an error from the handler included: this test asks
      // whether the request got through the check, not whether the operation succeeded.
      const bool passed = r.status != 403;
      if (route.effect == Effect::reads) {
        EXPECT_TRUE(passed) << what;  // pages that only render answer any request
        continue;
      }
      // For example, Sec-Fetch-Site: none on its own is accepted for a route whose effect is
      // Effect::start and must give 403 for any other state-changing route. With the application's
      // own page as referer beside it, the verdict is passes and both kinds accept it.
      const bool expected =
          c.verdict == passes || (c.verdict == passes_at_start && route.effect == Effect::start);
      EXPECT_EQ(passed, expected) << what << " (status " << r.status << ")";
      if (!passed) {
        EXPECT_EQ(operations, 0) << what;
      }
      // A sign-in attempt with the form's address fails and signs the browser out.
      if (route.path == "/login") b.sign_in(testing::kFixtureUser, testing::kFixturePassword);
    }
  }
}

// Every row of the route table against the running server, as each kind of visitor. Without this
// start's key nothing answers but a short refusal, and nothing runs or changes; with the key, the
// seller's pages and data wait for the sign-in; signed in, everything is served. Every request
// carries same-origin evidence, so the key and the sign-in are the only barriers.
TEST(WebAppAccess, EveryRouteNeedsTheKeyAndTheSellersRoutesTheSignIn) {
  int operations = 0;
  Services s = counting_services(operations);
  store::testing::TestStore store;
  AppFixture f(s);
  // All three browsers talk to one server and differ only in what they hold: nothing, the access
  // key, or the key and a sign-in.
  Browser stranger(f, Visit::stranger), guest(f, Visit::key_only), seller(f);
  // The cookie has the right name for this port and the length of a real key, so the refusal has
  // to come from comparing the value.
  const std::string wrong_key =
      "plumaro_key_" + std::to_string(f.port()) + "=" + std::string(64, '0');
  enum Expect { no_key, sign_in_first, served };
  struct Visitor {
    const char* what;
    // A reference, so rows that name the same browser share its cookies, and what one route does
    // to them carries over to the next.
    Browser& browser;
    httplib::Headers headers;
    Expect expect;
  } visitors[] = {
      {"no cookie, a page", stranger, {{"Accept", "text/html,*/*"}}, no_key},
      {"no cookie, a script", stranger, {{"Accept", "*/*"}}, no_key},
      {"a wrong key", stranger, {{"Accept", "text/html"}, {"Cookie", wrong_key}}, no_key},
      {"the key under another port's name",
       stranger,
       {{"Cookie",
         "plumaro_key_1=" + f.entry_address().substr(f.entry_address().find("key=") + 4)}},
       no_key},
      {"the key, before the sign-in, a page", guest, {{"Accept", "text/html"}}, sign_in_first},
      {"the key, before the sign-in, a script",
       guest,
       {{"Accept", "application/json, */*"}},
       sign_in_first},
      {"the key, signed in", seller, {{"Accept", "text/html"}}, served},
  };
  for (const Route& route : route_table()) {
    const std::string target = target_of(route);
    for (const Visitor& v : visitors) {
      const std::string what = std::string(route.method) + " " + target + ": " + v.what;
      // The row with the key under another port's name sets no Accept header. The count() guard
      // keeps find() from being dereferenced at the end there, and the row then expects the JSON
      // form of the refusal.
      const bool asks_page = v.headers.count("Accept") && v.headers.find("Accept")->second.find(
                                                              "text/html") != std::string::npos;
      // Only the key-only visitor's expectation bends to the route: at a Gate::before_sign_in
      // route it becomes served, while a stranger at the same route still expects no_key.
      const Expect expect =
          v.expect == sign_in_first && route.gate == Gate::before_sign_in ? served : v.expect;
      operations = 0;
      // The snapshot is taken right before the request and only where nothing may change; a served
      // request is free to write to the store.
      const std::string before = expect == served ? std::string() : store_files(store);
      const Reply r =
          route.method == "GET"
              ? v.browser.get(target, v.headers)
              : v.browser.post(target, {{"account", "shop-01"}, {"email", "kim@example.com"}},
                               v.headers);
      switch (expect) {
        case no_key:
          EXPECT_EQ(r.status, 403) << what;
          // rfind with position 0 can match only at the very start, so a result of 0 means the
          // body begins with that text.
          EXPECT_EQ(r.body.rfind(asks_page ? "<!doctype html>" : "{", 0), 0u)
              << what << ": " << r.body;
          EXPECT_NE(r.body.find("Plumaro"), std::string::npos) << what;
          break;
        case sign_in_first:
          if (asks_page) {
            EXPECT_EQ(r.status, 302) << what;
            EXPECT_EQ(r.location, "/") << what;
          } else {
            EXPECT_EQ(r.status, 401) << what;
            EXPECT_EQ(r.body.rfind("{", 0), 0u) << what;
          }
          break;
        case served:
          EXPECT_NE(r.status, 401) << what;
          EXPECT_NE(r.status, 403) << what;
          // No exact status is asked for, since a handler may fail on the refusing services or
          // redirect elsewhere. Only the marks of a barrier are ruled out: 401, 403 and the
          // redirect to the start page.
          EXPECT_FALSE(r.status == 302 && r.location == "/") << what;
          break;
      }
      if (expect != served) {
        EXPECT_EQ(operations, 0) << what;
        EXPECT_EQ(store_files(store), before) << what;
        // A refusal must not set, renew or clear a cookie, neither the key's nor the session's.
        EXPECT_TRUE(r.set_cookie.empty()) << what << ": " << r.set_cookie;
      }
      // The seller's own turn at /login posts a form that does not sign in and ends the session.
      // Without signing in again, the rows after it would see the redirect to the start page
      // instead of being served.
      if (route.path == "/login") seller.sign_in(testing::kFixtureUser, testing::kFixturePassword);
    }
  }
}

TEST(WebAppAccess, TheEntryAddressSetsAStrictCookieAndLeavesTheAddressBar) {
  AppFixture f(Services{});
  const std::string entry = f.entry_address();
  const std::string key = entry.substr(entry.find("key=") + 4);
  EXPECT_EQ(entry, f.origin() + "/enter?key=" + key);
  EXPECT_EQ(key.size(), 64u);  // 256 bits
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);

  Browser b(f, Visit::stranger);
  const Reply in = b.open("/enter?key=" + key);
  EXPECT_EQ(in.status, 302);
  EXPECT_EQ(in.location, "/");
  // The whole header is compared, so an extra attribute fails too. There is no Max-Age or Expires,
  // so the browser keeps the key only for its own session. The port is in the name because cookies
  // are shared between the ports of a host.
  EXPECT_EQ(in.set_cookie, "plumaro_key_" + std::to_string(f.port()) + "=" + key +
                               "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(b.follow(in).status, 200);  // the start page, with the cookie

  // The last digit is replaced by 1 if it is 0 and by 0 otherwise, so that case always differs
  // from the key in exactly one place. The shorter and longer values show that neither a matching
  // start nor a key with something after it is enough.
  struct Case {
    const char* what;
    std::string target;
  } refused[] = {
      {"no key", "/enter"},
      {"empty key", "/enter?key="},
      {"one digit off", "/enter?key=" + key.substr(0, 63) + (key.back() == '0' ? "1" : "0")},
      {"a prefix", "/enter?key=" + key.substr(0, 32)},
      {"the key and more", "/enter?key=" + key + "0"},
  };
  for (const auto& c : refused) {
    // A new browser for each case, so no cookie from an earlier visit can let it in. The request
    // for the start page afterwards shows that the refused visit gave no access.
    Browser other(f, Visit::stranger);
    const Reply r = other.open(c.target);
    EXPECT_EQ(r.status, 403) << c.what;
    EXPECT_TRUE(r.set_cookie.empty()) << c.what;
    EXPECT_EQ(other.get("/").status, 403) << c.what;
  }

  // Another start has another key; this start's key does not open it.
  AppFixture next(Services{});
  // Compared from "key=" onward: both servers run at once on different ports, so the full
  // addresses would differ even if the keys were equal.
  EXPECT_NE(next.entry_address().substr(next.entry_address().find("key=")),
            entry.substr(entry.find("key=")));
  Browser late(next, Visit::stranger);
  EXPECT_EQ(late.open("/enter?key=" + key).status, 403);
}

TEST(WebAppAccess, StaticFilesStayOpen) {
  AppFixture f(Services{});
  plumaro::testing::write_file(f.static_folder() / "site.css", "body{}");
  // This visitor holds no key, so the 200 shows that static files are answered without the access
  // check.
  Browser b(f, Visit::stranger);
  const Reply r = b.get("/static/site.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "body{}");
}

// The body limit holds before anything else is read: a larger body, or one without a length, is
// refused whoever sends it, and the server goes on serving.
TEST(WebAppLimits, ABodyOverTheLimitIsRefusedUnread) {
  // Lowers the limit from the default 4 MiB to 65536 bytes, so the cases around it need only small
  // bodies.
  AppFixture f(Services{}, 64 * 1024);
  Browser b(f);
  const std::string cookie = "Cookie: " + b.cookie_header() + "\r\n";
  // The limit is inclusive: 65536 bytes reach the handler, which redirects, and 65537 give 413.
  // The 64 MiB case has no key yet gets 413 and not 403, so size is judged before access. The
  // chunked body is far under the limit but declares no length, hence 411.
  struct Case {
    const char* what;
    uint64_t length;
    std::string headers;
    std::string status;
  } cases[] = {
      {"at the limit", 64 * 1024, cookie, "HTTP/1.1 302 Found"},
      {"one byte over", 64 * 1024 + 1, cookie, "HTTP/1.1 413 Payload Too Large"},
      {"far over, without the key", uint64_t{64} << 20, "", "HTTP/1.1 413 Payload Too Large"},
      {"chunked", 16, cookie + "Transfer-Encoding: chunked\r\n", "HTTP/1.1 411 Length Required"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::post_announcing(f.port(), "/change_account", c.length, c.headers), c.status)
        << c.what;
    EXPECT_EQ(b.get("/howtouse").status, 200) << c.what << ": the server goes on";
  }
}

TEST(WebAppSecurity, HeadOfAStateChangingGetIsJudgedAsTheGet) {
  int sent = 0;
  Services s;
  s.send_password_via_email = [&](const std::string&) {
    ++sent;
    return ok();
  };
  AppFixture f(s);
  Browser b(f);
  httplib::Client c("127.0.0.1", f.port());
  // httplib hands a HEAD request to the GET handler, so without the check this would send the
  // mail. The cookie is present and only the origin evidence is missing, which makes that the
  // reason for the 403.
  auto r = c.Head("/send_password?email=kim%40example.com", {{"Cookie", b.cookie_header()}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(sent, 0);
}

TEST(WebAppSecurity, EveryRegisteredRouteIsInTheTableAndEveryRowIsServed) {
  AppFixture f(Services{});
  // Method and path together form the key, so GET and POST on one path count as two rows.
  // Comparing the sets for equality catches both a registered route that is not listed and a
  // listed row that nobody serves.
  auto key = [](const Route& r) { return std::string(r.method) + " " + std::string(r.path); };
  std::set<std::string> registered, listed;
  for (const Route& r : f.app().registered_routes()) registered.insert(key(r));
  for (const Route& r : route_table()) listed.insert(key(r));
  EXPECT_EQ(registered, listed);

  EXPECT_THROW(f.app().get("/not-in-the-table", [](Page& p) { p.text("x"); }), std::logic_error);
  // Registration looks up the path together with the method, and the table has no POST row for
  // this path.
  EXPECT_THROW(f.app().post("/forgot_password", [](Page& p) { p.text("x"); }), std::logic_error);
}

TEST(WebAppSecurity, EveryAnswerForbidsFraming) {
  AppFixture f(Services{});
  Browser b(f);
  httplib::Client c("127.0.0.1", f.port());
  // The paths take different ways through the server: a page, an unknown address, a missing static
  // file and an entry without its key. Each answer has to carry the headers.
  for (const char* path : {"/howtouse", "/no-such-page", "/static/nothing.css", "/enter"}) {
    auto r = c.Get(path, {{"Cookie", b.cookie_header()}});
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
  // Binary mode keeps the CR LF in the data as it is. The stream is a temporary, so the file is
  // flushed and closed at the end of this statement, before the server can read it.
  std::ofstream(dir.path() / "static" / "icon.png", std::ios::binary) << png;
  WebAppOptions o;
  o.templates_folder = plumaro::testing::source_dir() / "templates";
  o.static_folder = dir.path() / "static";
  o.signing_key = std::string(16, 'k');
  WebApp app(o);
  ASSERT_GE(app.start_background(), 0);
  // This client sends no cookie, so the icon has to be answered without the access key.
  httplib::Client c("127.0.0.1", app.port());
  auto r = c.Get("/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(r->body, png);
  app.stop();
}

TEST(PendingSecrets, LastTwoMinutesAndGoOnce) {
  // With a lifetime of 120 seconds, a secret put at 10:00:00 expires at 10:02:00. At 10:01:59 it
  // can still be taken, and at 10:02:00 exactly it is gone.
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
      // The inner block ends this pin before the next one sets the time of taking, so the two
      // never overlap.
      clock::ScopedPin at("2025-03-01 10:00:00");
      pending.put("session-1", "edit_password", "shop-01", "Changed-pw-1");
    }
    clock::ScopedPin at(c.taken_at);
    auto secret = pending.take("session-1", "edit_password", c.subject);
    EXPECT_EQ(secret.has_value(), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(*secret, "Changed-pw-1") << c.what;
      // The clock is still pinned to the same moment, so the second take finds nothing because the
      // first one removed the secret, not because it expired.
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
  // The two puts use different session ids, so the second cannot simply overwrite the first. Five
  // minutes exceed the lifetime, and put drops the expired item; without that, held() would return
  // 2.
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
  // The key used here does not matter, because only the text before the dot is kept and joined to
  // the signature of the real cookie.
  const std::string other = encode_session({{"account", "shop-99"}}, std::string(16, 'x'));
  b.cookie() = other.substr(0, other.find('.')) + mac;
  // Nothing of it counts, the sign-in included.
  auto r = b.get("/howtouse", {{"Accept", "text/html"}});
  // The access key has a cookie of its own and is still valid, so the browser is sent to the start
  // page as a visitor not signed in, rather than refused with 403.
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.location, "/");
  EXPECT_EQ(r.body.find("shop-99"), std::string::npos);
  // Max-Age=0 makes the browser delete the cookie, so the bad one is not sent again.
  EXPECT_NE(r.set_cookie.find("Max-Age=0"), std::string::npos);
  b.sign_in(testing::kFixtureUser, testing::kFixturePassword);
  r = b.get("/howtouse");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("shop-99"), std::string::npos);
  // The earlier, genuine choice is gone as well: the new sign-in starts from an empty session and
  // recovers nothing from the rejected cookie.
  EXPECT_EQ(r.body.find("shop-01"), std::string::npos);
}

TEST(WebAppSession, CookieIsHttpOnlyAndSameSite) {
  AppFixture f(Services{});
  Browser b(f);
  // Choosing an account changes the session, so this answer carries the session cookie whose
  // attributes are checked.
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
  // The status line still says 404 for programs, but the number must not appear anywhere in the
  // text that the user sees.
  EXPECT_EQ(r.body.find("404"), std::string::npos);
}

}  // namespace
}  // namespace plumaro::app
