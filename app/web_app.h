// The local web application: an HTTP server on 127.0.0.1 that, in this order,
// - refuses requests addressed to any other host name (a web page elsewhere cannot reach it
//   through DNS tricks);
// - refuses a body over the set limit, or one without a declared length, before reading it;
// - lets nothing but the static files through without this start's access key: a random
//   256-bit secret made when the server is created, handed out only as the entry address
//   (entry_address()) that the window opens or `plumaro` prints. Visiting it stores the key as an
//   HttpOnly, SameSite=Strict cookie and redirects to the start page, so the key leaves the
//   address bar. Another local user or program can reach the port but not the key;
// - refuses a request that changes state unless it shows that it comes from the application's
//   own pages (the route table in route_table.h says which do);
// - sends a request for a seller's page that comes before the sign-in to the start page (a
//   script's request: 401);
// and forbids being framed. It hands each route a Page with the signed session, the templates and
// the shared services already in place.
//
// Refusals answer a page to a request that asks for one (Accept: text/html, which every browser
// navigation sends) and JSON to anything else (the pages' scripts, other programs).
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/route_table.h"
#include "app/session.h"
#include "app/templates.h"
#include "common/clock.h"

namespace plumaro::app {

class WebApp;

// One request as a route sees it. Routes read the session, call operations and answer once.
class Page {
 public:
  Page(WebApp& app, const httplib::Request& req, httplib::Response& res, Session& session)
      : app_(app), req_(req), res_(res), session_(session) {}

  [[nodiscard]] std::string form(const std::string& name) const;  // body field (POST)
  [[nodiscard]] bool has_form(const std::string& name) const;
  [[nodiscard]] std::string query(const std::string& name) const;  // query string field
  [[nodiscard]] const httplib::Request& request() const { return req_; }
  [[nodiscard]] bool is_post() const { return req_.method == "POST"; }

  Session& session() { return session_; }
  void flash(const std::string& message, const std::string& category = "") {
    session_.flash(message, category);
  }

  // Renders a template with `data` plus the values every page shows (flash messages, the menu,
  // the seller-account switcher, the version).
  void render(const std::string& name,
              nlohmann::ordered_json data = nlohmann::ordered_json::object());
  void redirect(const std::string& path);
  void text(const std::string& body);
  void json(const nlohmann::ordered_json& body);
  // A JSON answer with another status: an action that did not happen says so in its status too.
  void json(const nlohmann::ordered_json& body, int status);

  // Marks the session as signed in for this start, or no longer signed in.
  void sign_in();
  void sign_out();

  WebApp& app() { return app_; }

 private:
  WebApp& app_;
  const httplib::Request& req_;
  httplib::Response& res_;
  Session& session_;
};

using Handler = std::function<void(Page&)>;

// An entry of the side menu. Pages register their entries with their routes, so a page group
// shows in the menu only once it exists.
struct MenuItem {
  std::string section;  // heading the entry is listed under
  std::string label;
  std::string icon;  // Font Awesome classes
  std::string href;
  int order = 0;                             // position among all entries
  std::vector<std::string> active_prefixes;  // paths that highlight the entry (default: href)
};

// Secrets that a page sequence needs across two requests (a password typed on one page and used
// by the next). They stay in this process's memory, keyed by the session's id, and never reach
// the cookie or a page. The next request comes within a second of the loading page; a secret that
// waits longer than kLifetime was abandoned (the window closed, the page was left) and is
// dropped, so no typed password lingers in memory.
class PendingSecrets {
 public:
  static constexpr std::chrono::seconds kLifetime{120};

  void put(const std::string& session_id, const std::string& purpose, const std::string& subject,
           const std::string& secret);
  // Returns and forgets the secret when the subject matches and it has not expired.
  [[nodiscard]] std::optional<std::string> take(const std::string& session_id,
                                                const std::string& purpose,
                                                const std::string& subject);
  [[nodiscard]] std::optional<std::pair<std::string, std::string>> take_any(
      const std::string& session_id, const std::string& purpose);
  // Secrets held now, expired ones included until the next put or take drops them.
  [[nodiscard]] size_t held();

 private:
  struct Item {
    std::string subject;
    std::string secret;
    clock::TimePoint expires;
  };
  // Drops expired items; mu_ held.
  void drop_expired(clock::TimePoint now);

  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, Item> items_;
};

struct WebAppOptions {
  std::filesystem::path templates_folder;
  std::filesystem::path static_folder;
  std::string signing_key;  // raw bytes (16)
  std::string cookie_name = "plumaro_session";
  // Largest request body taken; a larger one answers 413 unread.
  size_t max_request_bytes = 4 << 20;
};

class WebApp {
 public:
  explicit WebApp(WebAppOptions options);
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  // Registers the handler of a row of the route table; throws std::logic_error for a path and
  // method that the table does not list (start-up fails before any page is served).
  void get(const std::string& path, Handler h);
  void post(const std::string& path, Handler h);
  void get_post(const std::string& path, Handler h);
  void add_menu(MenuItem item);
  // True when a page of that path is registered (pages of later groups link only to what exists).
  [[nodiscard]] bool has_route(const std::string& path) const;
  // The rows registered so far.
  [[nodiscard]] std::vector<Route> registered_routes() const;

  // Binds to 127.0.0.1 on a free port (or `port`); returns the port or -1.
  int bind(int port = 0);
  // Serves until stop(); call after bind().
  void listen();
  // bind() + listen() on a background thread; returns the port or -1.
  int start_background();
  void stop();

  [[nodiscard]] std::string origin() const { return origin_; }  // http://127.0.0.1:PORT
  // The one address that lets a browser in: origin()/enter?key=KEY. Only the window and the
  // printed line may carry it; valid until this server ends. Empty before bind().
  [[nodiscard]] std::string entry_address() const;
  // Path of the entry address.
  static constexpr const char* kEntryPath = "/enter";
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] const Templates& templates() const { return templates_; }
  [[nodiscard]] PendingSecrets& pending() { return pending_; }
  [[nodiscard]] std::vector<MenuItem> menu() const;

 private:
  friend class Page;
  void add(const std::string& path, const char* method, Handler h);
  void handle(const httplib::Request& req, httplib::Response& res, const Handler& h, Gate gate);
  [[nodiscard]] bool allowed(const httplib::Request& req, httplib::Response& res) const;
  [[nodiscard]] bool body_acceptable(const httplib::Request& req, httplib::Response& res) const;
  void enter(const httplib::Request& req, httplib::Response& res) const;
  [[nodiscard]] bool has_key(const httplib::Request& req) const;
  [[nodiscard]] bool same_origin(const httplib::Request& req, httplib::Response& res,
                                 Effect effect) const;
  void render_error(httplib::Response& res, int status);

  WebAppOptions options_;
  Templates templates_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = -1;
  int listen_fd_ = -1;  // the listening socket, once bound
  std::string origin_;
  std::string host_;
  const std::string access_key_;  // hex; compared in constant time
  std::string key_cookie_;        // the key's cookie name, per port (cookies ignore ports)
  const std::string start_id_;    // marks the sessions signed in during this start
  PendingSecrets pending_;
  mutable std::mutex menu_mu_;
  std::vector<MenuItem> menu_;
  std::set<std::string> routes_;
  std::vector<Route> registered_;
};

}  // namespace plumaro::app
