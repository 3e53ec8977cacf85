// Test support for the pages: the web application on a free port with fake services, and a
// client that behaves like the window's web view: it comes in through the entry address as the
// window does, signs in through the sign-in form, keeps its cookies, and sends the same-origin
// headers WebKit sends for the application's own navigations and forms.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/routes.h"
#include "app/services.h"
#include "app/web_app.h"
#include "common/settings.h"
#include "common/testing/testing.h"
#include "service/client.h"
#include "store/store.h"

namespace plumaro::app::testing {

// Records what the routes asked of the outside world.
struct Calls {
  std::vector<std::string> log;
  bool has(const std::string& prefix) const {
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// The user the fixture's maker service always knows, so that a test browser can sign in
// whatever the test's own services do; every other sign-in goes to the test's services.
inline constexpr const char* kFixtureUser = "fixture-user@plumaro.test";
inline constexpr const char* kFixturePassword = "fixture-password";

class AppFixture {
 public:
  explicit AppFixture(Services services,
                      size_t max_request_bytes = WebAppOptions{}.max_request_bytes)
      : services_(std::move(services)) {
    services_.rest_api_Login = [inner = services_.rest_api_Login](
                                   const std::string& email,
                                   const std::string& password) -> Result<int> {
      if (email == kFixtureUser && password == kFixturePassword) return 1;
      return inner ? inner(email, password) : Result<int>(fail("no sign-in in this test"));
    };
    WebAppOptions o;
    o.templates_folder = plumaro::testing::source_dir() / "templates";
    o.static_folder = dir_ / "static";
    o.signing_key = std::string(16, 'k');
    o.max_request_bytes = max_request_bytes;
    app_ = std::make_unique<WebApp>(o);
    register_routes(*app_, services_);
    if (app_->start_background() < 0) throw std::runtime_error("cannot start the web application");
  }
  ~AppFixture() { app_->stop(); }

  WebApp& app() { return *app_; }
  std::string origin() const { return app_->origin(); }
  int port() const { return app_->port(); }
  // What `plumaro` would print after "open ": the way in for a browser.
  std::string entry_address() const { return app_->entry_address(); }
  std::filesystem::path static_folder() const { return dir_ / "static"; }

 private:
  Services services_;  // the routes keep a reference: it must outlive the server
  plumaro::testing::TempDir dir_;
  std::unique_ptr<WebApp> app_;
};

struct Reply {
  int status = 0;
  std::string body;
  std::string location;
  std::string set_cookie;
};

// How far a Browser gets before the test takes over.
enum class Visit {
  stranger,   // never opened the entry address: holds no key (another user, another program)
  key_only,   // opened the entry address, not signed in
  signed_in,  // opened the entry address and signed in as the fixture's user
};

class Browser {
 public:
  explicit Browser(const AppFixture& f, Visit visit = Visit::signed_in)
      : Browser(f.origin(), visit == Visit::stranger ? std::string() : f.entry_address()) {
    if (visit == Visit::signed_in) sign_in(kFixtureUser, kFixturePassword);
  }
  // A browser at a server's `origin` that opens `entry` (the printed address) first, when given.
  Browser(const std::string& origin, const std::string& entry) : origin_(origin), client_(origin) {
    if (entry.empty()) return;
    if (entry.rfind(origin_ + "/", 0) != 0)
      throw std::runtime_error("the entry address " + entry + " is not under " + origin_);
    const Reply r = open(entry.substr(origin_.size()));
    if (r.status != 302 || r.location != "/" || cookies_.empty())
      throw std::runtime_error("the entry address did not let the browser in");
  }
  // Signs in through the sign-in form; throws when that does not work.
  void sign_in(const std::string& email, const std::string& password) {
    const Reply r = post("/login", {{"email", email}, {"password", password}});
    if ((r.status != 200 && r.status != 302) || r.body.find("PASSWORD_ERR") != std::string::npos)
      throw std::runtime_error("signing in failed: " + std::to_string(r.status));
  }
  // Navigates the way a page of the application does (link, script, redirect): with
  // Sec-Fetch-Site and the page as Referer. Without `from_own_page`, only `extra` is sent.
  Reply get(const std::string& path, httplib::Headers extra = {}, bool from_own_page = true) {
    if (from_own_page) {
      extra.emplace("Sec-Fetch-Site", "same-origin");
      extra.emplace("Referer", origin_ + "/");
    }
    add_cookies(extra);
    return finish(client_.Get(path, extra));
  }
  // The window's first load of an address: no page before it.
  Reply open(const std::string& path) { return get(path, {{"Sec-Fetch-Site", "none"}}, false); }
  // Posts a form the way the web view does: with the page's origin.
  Reply post(const std::string& path, const httplib::Params& form, httplib::Headers extra = {},
             bool with_origin = true) {
    if (with_origin && extra.find("Origin") == extra.end()) extra.emplace("Origin", origin_);
    add_cookies(extra);
    return finish(client_.Post(path, extra, form));
  }
  // Follows redirects as a browser would (GET).
  Reply follow(Reply r) {
    for (int i = 0; i < 5 && (r.status == 302 || r.status == 303); ++i) r = get(r.location);
    return r;
  }
  // The session cookie's value (tests tamper with it).
  std::string& cookie() { return cookies_["plumaro_session"]; }
  // Every cookie held, as a Cookie header sends them.
  std::string cookie_header() const {
    std::string out;
    for (const auto& [name, value] : cookies_) {
      if (value.empty()) continue;
      if (!out.empty()) out += "; ";
      out += name + "=" + value;
    }
    return out;
  }

 private:
  void add_cookies(httplib::Headers& headers) const {
    const std::string all = cookie_header();
    if (!all.empty() && headers.find("Cookie") == headers.end()) headers.emplace("Cookie", all);
  }
  Reply finish(const httplib::Result& res) {
    Reply r;
    if (!res) return r;
    r.status = res->status;
    r.body = res->body;
    r.location = res->get_header_value("Location");
    const size_t n = res->get_header_value_count("Set-Cookie");
    for (size_t i = 0; i < n; ++i) {
      const std::string line = res->get_header_value("Set-Cookie", i);
      if (r.set_cookie.empty() || line.rfind("plumaro_session=", 0) == 0) r.set_cookie = line;
      const auto eq = line.find('='), end = line.find(';');
      if (eq == std::string::npos || eq > end) continue;
      const std::string name = line.substr(0, eq);
      cookies_[name] = line.find("Max-Age=0") == std::string::npos
                           ? line.substr(eq + 1, end - eq - 1)
                           : std::string();
    }
    return r;
  }
  std::string origin_;
  httplib::Client client_;
  std::map<std::string, std::string> cookies_;
};

// Sends a POST to `path` on 127.0.0.1:`port` announcing a body of `length` bytes (`headers`: more
// header lines, each ending in \r\n), and sends that body as a hostile client would, whatever the
// server answers meanwhile. Returns the answer's status line ("" when none came).
inline std::string post_announcing(int port, const std::string& path, uint64_t length,
                                   const std::string& headers = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return {};
  }
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
                           host + "\r\nContent-Type: application/octet-stream\r\n" + headers +
                           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::thread sender([fd, length] {
    const std::string chunk(1 << 20, 'a');
    for (uint64_t sent = 0; sent < length;) {
      const ssize_t n =
          ::send(fd, chunk.data(), std::min<uint64_t>(chunk.size(), length - sent), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<uint64_t>(n);
    }
  });
  std::string answer;
  char buf[4096];
  while (answer.find("\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  // Whatever the sender still has to send goes nowhere: the test is about the server.
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// Reads the lines `plumaro` prints at start ("plumaro VERSION serving on ORIGIN/", then
// "open ENTRY" without a display); true once both were seen.
inline bool read_start_line(const std::string& line, std::string& origin, std::string& entry) {
  if (auto at = line.find("serving on "); at != std::string::npos) {
    origin = line.substr(at + 11);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return false;
  }
  if (line.rfind("open ", 0) == 0 && !origin.empty()) {
    entry = line.substr(5);
    return true;
  }
  return false;
}

// A program folder for `plumaro` against plumaro-sim: the build's templates and static files, the
// sim's settings with this folder as the program folder, and a store signed in to the sim's maker
// service as the demo user (seller account wingseller01), with `more_accounts` (login, password)
// registered as well. With `sign_in` false the store is set up but nobody is signed in, for a
// test that signs in through the window. Returns the settings file.
inline std::filesystem::path sim_installation(
    const std::filesystem::path& home, const std::filesystem::path& sim_settings,
    const std::vector<std::pair<std::string, std::string>>& more_accounts = {},
    bool sign_in = true) {
  namespace fs = std::filesystem;
  using plumaro::testing::build_dir;
  fs::create_symlink(build_dir() / "bin" / "templates", home / "templates");
  fs::create_symlink(build_dir() / "bin" / "static", home / "static");
  const fs::path settings = home / "plumaro.toml";
  plumaro::testing::write_file(settings, plumaro::testing::read_file(sim_settings) +
                                             "[paths]\nprogram_folder = \"" + home.string() +
                                             "\"\n");
  InstallSettings s = load_settings(settings);
  // The ranking store lives in the explorer's folder; an installed explorer brings it. Without
  // it the store falls back to the working folder, which for tests is the source tree.
  fs::create_directories(s.seldb_path().parent_path());
  plumaro::testing::ScopedSettings scope(s);
  (void)store::setup(s);
  if (!sign_in) return settings;
  if (auto signed_in = service::rest_api_Login("seller@example.com", "plumaro-demo"); !signed_in)
    throw std::runtime_error("the sim's maker service refused the demo user: " +
                             signed_in.failure().text());
  for (const auto& [account, password] : more_accounts)
    if (Status added = service::rest_api_add_coupang_accounts(account, password); !added)
      throw std::runtime_error("the sim's maker service refused " + account + ": " +
                               added.failure().text());
  return settings;
}

}  // namespace plumaro::app::testing
