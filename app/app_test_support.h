// Test support for the pages: the web application on a free port with fake services, and a
// client that behaves like the window's web view (keeps the session cookie, and sends the
// same-origin headers WebKit sends for the application's own navigations and forms).
#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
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

class AppFixture {
 public:
  explicit AppFixture(Services services) : services_(std::move(services)) {
    WebAppOptions o;
    o.templates_folder = plumaro::testing::source_dir() / "templates";
    o.static_folder = dir_ / "static";
    o.signing_key = std::string(16, 'k');
    app_ = std::make_unique<WebApp>(o);
    register_routes(*app_, services_);
    if (app_->start_background() < 0) throw std::runtime_error("cannot start the web application");
  }
  ~AppFixture() { app_->stop(); }

  WebApp& app() { return *app_; }
  std::string origin() const { return app_->origin(); }
  int port() const { return app_->port(); }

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

class Browser {
 public:
  explicit Browser(const AppFixture& f) : origin_(f.origin()), client_("127.0.0.1", f.port()) {}
  // Navigates the way a page of the application does (link, script, redirect): with
  // Sec-Fetch-Site and the page as Referer. Without `from_own_page`, only `extra` is sent.
  Reply get(const std::string& path, httplib::Headers extra = {}, bool from_own_page = true) {
    if (from_own_page) {
      extra.emplace("Sec-Fetch-Site", "same-origin");
      extra.emplace("Referer", origin_ + "/");
    }
    if (!cookie_.empty()) extra.emplace("Cookie", "plumaro_session=" + cookie_);
    return finish(client_.Get(path, extra));
  }
  // The window's first load of an address: no page before it.
  Reply open(const std::string& path) { return get(path, {{"Sec-Fetch-Site", "none"}}, false); }
  // Posts a form the way the web view does: with the page's origin.
  Reply post(const std::string& path, const httplib::Params& form, httplib::Headers extra = {},
             bool with_origin = true) {
    if (with_origin && extra.find("Origin") == extra.end()) extra.emplace("Origin", origin_);
    if (!cookie_.empty()) extra.emplace("Cookie", "plumaro_session=" + cookie_);
    return finish(client_.Post(path, extra, form));
  }
  // Follows redirects as a browser would (GET).
  Reply follow(Reply r) {
    for (int i = 0; i < 5 && (r.status == 302 || r.status == 303); ++i) r = get(r.location);
    return r;
  }
  std::string& cookie() { return cookie_; }

 private:
  Reply finish(const httplib::Result& res) {
    Reply r;
    if (!res) return r;
    r.status = res->status;
    r.body = res->body;
    r.location = res->get_header_value("Location");
    r.set_cookie = res->get_header_value("Set-Cookie");
    const std::string prefix = "plumaro_session=";
    if (r.set_cookie.rfind(prefix, 0) == 0) {
      auto end = r.set_cookie.find(';');
      cookie_ = r.set_cookie.substr(prefix.size(), end - prefix.size());
    }
    return r;
  }
  std::string origin_;
  httplib::Client client_;
  std::string cookie_;
};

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
  if (!service::rest_api_Login("seller@example.com", "plumaro-demo"))
    throw std::runtime_error("the sim's maker service refused the demo user");
  for (const auto& [account, password] : more_accounts)
    if (!service::rest_api_add_coupang_accounts(account, password))
      throw std::runtime_error("the sim's maker service refused " + account);
  return settings;
}

}  // namespace plumaro::app::testing
