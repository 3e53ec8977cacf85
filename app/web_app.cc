#include "app/web_app.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/socket.h>

#include "common/log.h"
#include "common/version.h"

namespace plumaro::app {
using nlohmann::ordered_json;

// ---- PendingSecrets --------------------------------------------------------------------------

void PendingSecrets::drop_expired(clock::TimePoint now) {
  // An entry is gone at the very instant it expires, not just after it.
  std::erase_if(items_, [now](const auto& entry) { return entry.second.expires <= now; });
}

// One secret is held for each session and purpose: a second put() replaces the first, even for
// another subject, and starts a new lifetime.
void PendingSecrets::put(const std::string& session_id, const std::string& purpose,
                         const std::string& subject, const std::string& secret) {
  const clock::TimePoint now = clock::now();
  std::lock_guard lock(mu_);
  drop_expired(now);
  items_[{session_id, purpose}] = {subject, secret, now + kLifetime};
}

// A secret can be taken once; success removes it. A wrong subject gives nullopt but leaves the
// entry in place, so the right subject can still fetch it until it expires.
std::optional<std::string> PendingSecrets::take(const std::string& session_id,
                                                const std::string& purpose,
                                                const std::string& subject) {
  std::lock_guard lock(mu_);
  drop_expired(clock::now());
  auto it = items_.find({session_id, purpose});
  if (it == items_.end() || it->second.subject != subject) return std::nullopt;
  std::string secret = std::move(it->second.secret);
  items_.erase(it);
  return secret;
}

// For callers that do not know the subject: it comes back as the first of the pair, the secret as
// the second. Removes the entry as take() does.
std::optional<std::pair<std::string, std::string>> PendingSecrets::take_any(
    const std::string& session_id, const std::string& purpose) {
  std::lock_guard lock(mu_);
  drop_expired(clock::now());
  auto it = items_.find({session_id, purpose});
  if (it == items_.end()) return std::nullopt;
  std::pair<std::string, std::string> value{std::move(it->second.subject),
                                            std::move(it->second.secret)};
  items_.erase(it);
  return value;
}

// Counts what is stored without dropping expired entries first; these leave at the next put() or
// take.
size_t PendingSecrets::held() {
  std::lock_guard lock(mu_);
  return items_.size();
}

// ---- Page ------------------------------------------------------------------------------------

std::string Page::form(const std::string& name) const {
  return req_.has_param(name) ? req_.get_param_value(name) : std::string();
}
// Tells a field sent empty from one not sent, which form() answers alike with an empty string.
bool Page::has_form(const std::string& name) const { return req_.has_param(name); }
// httplib keeps query parameters and form fields in one collection, so both names read the same
// place.
std::string Page::query(const std::string& name) const { return form(name); }

namespace {

constexpr size_t kWorkers = 48;

// Flash categories are style classes; alert colours go on the box, icon classes on an icon.
ordered_json flash_view(const Flash& f) {
  // Words starting with "alert" go to the box, the rest to the icon: "alert alert-danger bi-x"
  // gives alert_class "alert alert-danger" and icon_class "bi-x". Doubled blanks give empty words,
  // which are skipped.
  std::string alert, icon;
  size_t pos = 0;
  const std::string& c = f.category;
  while (pos < c.size()) {
    size_t end = c.find(' ', pos);
    if (end == std::string::npos) end = c.size();
    std::string word = c.substr(pos, end - pos);
    if (!word.empty()) {
      std::string& into = word.rfind("alert", 0) == 0 ? alert : icon;
      if (!into.empty()) into += ' ';
      into += word;
    }
    pos = end + 1;
  }
  // A bare "alert" carries no colour and a category of icon words alone has no box class, so both
  // get the neutral one.
  if (alert.empty() || alert == "alert") alert = "alert-secondary";
  return ordered_json{{"category", f.category},
                      {"alert_class", alert},
                      {"icon_class", icon},
                      {"has_icon", !icon.empty()},
                      {"message", f.message}};
}

// Without prefixes only the exact address lights the item. A prefix ending in a slash covers
// everything below it, so "/stock/" matches "/stock/list", while "/stock" matches itself alone.
// The size test keeps "/" from matching every page.
bool path_active(const MenuItem& m, const std::string& path) {
  if (m.active_prefixes.empty()) return path == m.href;
  for (const auto& p : m.active_prefixes)
    if (path == p || (p.size() > 1 && p.back() == '/' && path.rfind(p, 0) == 0)) return true;
  return false;
}

}  // namespace

void Page::render(const std::string& name, ordered_json data) {
  // Keys are added below, so anything but an object, such as the null of an empty argument, is
  // replaced by an empty one.
  if (!data.is_object()) data = ordered_json::object();
  ordered_json flashes = ordered_json::array();
  for (const auto& f : session_.take_flashes()) flashes.push_back(flash_view(f));
  data["flashes"] = flashes;
  data["has_flashes"] = !flashes.empty();

  // account_info and selected_account are filled in only when the handler left them out; the other
  // keys set here overwrite the handler's. A handler that passes account_info must pass an object,
  // because value() below throws for other types.
  if (!data.contains("account_info")) {
    nlohmann::json info = session_.get(session_key::account_inform);
    if (!info.is_object())
      info = {{"account_number", 0}, {"account_list", nlohmann::json::array()}};
    // The session holds plain json and the templates take ordered_json; going through text
    // converts one into the other.
    data["account_info"] = ordered_json::parse(info.dump());
  }
  if (!data.contains("selected_account"))
    data["selected_account"] = session_.text(session_key::account);
  // The switcher needs per-entry "selected" flags, which mustache cannot compute.
  const std::string selected = data["selected_account"].is_string()
                                   ? data["selected_account"].get<std::string>()
                                   : std::string();
  ordered_json choices = ordered_json::array();
  // The "all" entry is marked only when "all" is really chosen. With nothing chosen the label
  // below still reads 전체 계정, but no entry is marked.
  choices.push_back({{"name", "all"}, {"label", "전체 계정"}, {"selected", selected == "all"}});
  const auto& list = data["account_info"].value("account_list", ordered_json::array());
  for (const auto& a : list) {
    if (!a.is_string()) continue;
    const std::string n = a.get<std::string>();
    choices.push_back({{"name", n}, {"label", n}, {"selected", n == selected}});
  }
  data["account_choices"] = choices;
  data["selected_label"] = selected == "all" || selected.empty() ? "전체 계정" : selected;

  ordered_json sections = ordered_json::array();
  // A new heading starts whenever the section differs from the item before. menu() is sorted by
  // `order` alone, so the items of a section need neighbouring order values: the sequence A, B, A
  // would show heading A twice.
  for (const auto& m : app_.menu()) {
    if (sections.empty() || sections.back()["title"] != m.section)
      sections.push_back({{"title", m.section}, {"items", ordered_json::array()}});
    sections.back()["items"].push_back({{"label", m.label},
                                        {"icon", m.icon},
                                        {"href", m.href},
                                        {"active", path_active(m, req_.path)}});
  }
  data["menu"] = sections;
  data["app_version"] = version::plumaro_ver_text;
  data["request_path"] = req_.path;

  // Rendering may throw TemplateError; the response is then still untouched and the exception
  // handler fills it.
  res_.set_content(app_.templates_.render(name, data), "text/html; charset=utf-8");
  res_.status = 200;
}

void Page::redirect(const std::string& path) { res_.set_redirect(path, 302); }

// Stores this start's id instead of a plain flag. handle() compares it with start_id_, so a
// restart ends every sign-in although the signed cookie itself still verifies.
void Page::sign_in() { session_.set(session_key::signed_in, app_.start_id_); }

void Page::sign_out() { session_.erase(session_key::signed_in); }

void Page::text(const std::string& body) {
  res_.set_content(body, "text/html; charset=utf-8");
  res_.status = 200;
}

void Page::json(const ordered_json& body) { json(body, 200); }

void Page::json(const ordered_json& body, int status) {
  res_.set_content(body.dump(), "application/json; charset=utf-8");
  res_.status = status;
}

// ---- WebApp ----------------------------------------------------------------------------------

WebApp::WebApp(WebAppOptions options)
    : options_(std::move(options)),
      templates_(options_.templates_folder),
      server_(std::make_unique<httplib::Server>()),
      access_key_(random_hex(32)),
      start_id_(random_hex(16)) {
  // Enough workers that a page's parallel requests, each holding its keep-alive connection, never
  // wait behind one another or behind a long report (the library's default is 8).
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // A page is written in several pieces (headers, body): without this, each waited ~40 ms for
  // the client's delayed acknowledgement of the one before (Nagle's algorithm).
  server_->set_tcp_nodelay(true);
  // Setting a callback replaces the library's own, so its default options are applied here by
  // hand. The descriptor is kept because bind() needs it to raise the backlog.
  server_->set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listen_fd_ = sock;
  });
  server_->set_default_headers({
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy", "frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "same-origin"},
  });
  // The pre-routing check refuses a large body before it is read; this limit is the library's
  // own second line should a body ever get past it.
  server_->set_payload_max_length(options_.max_request_bytes);
  // Unhandled lets the library go on to routing; Handled means allowed() has already written the
  // answer.
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return allowed(req, res) ? httplib::Server::HandlerResponse::Unhandled
                             : httplib::Server::HandlerResponse::Handled;
  });
  if (!options_.static_folder.empty()) {
    std::error_code ec;
    // The library refuses to mount a folder that does not exist, so it is created first. Mounted
    // files are served without add(), so neither same_origin() nor the session applies to them.
    std::filesystem::create_directories(options_.static_folder, ec);
    server_->set_mount_point("/static", options_.static_folder.string());
    // Browsers ask every site for /favicon.ico; a 404 there is a console error on every page.
    // The program's icon answers it (browsers read a PNG under that name).
    server_->Get("/favicon.ico", [icon = options_.static_folder / "icon.png"](
                                     const httplib::Request&, httplib::Response& res) {
      // Opened at each request, so the server starts without an icon and a file added later is
      // found.
      std::ifstream in(icon, std::ios::binary);
      if (!in) {
        res.status = 404;
        return;
      }
      res.set_content(std::string(std::istreambuf_iterator<char>(in), {}), "image/png");
      res.set_header("Cache-Control", "max-age=86400");
    });
  }
  server_->set_file_extension_and_mimetype_mapping("woff2", "font/woff2");
  server_->set_file_extension_and_mimetype_mapping("db", "application/octet-stream");
  // Refusals that wrote their own body, such as the JSON of a missing sign-in, are left alone;
  // only an answer without one gets the error page.
  server_->set_error_handler([this](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) render_error(res, res.status);
  });
  server_->set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
          // Rethrowing is the way to reach the message inside an exception_ptr. It goes to stderr
          // only; the client sees the general error page.
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "plumaro: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(),
                       e.what());
        } catch (...) {
        }
        render_error(res, 500);
      });
}

// A std::thread destroyed while joinable ends the process, so the background thread has to be
// joined here.
WebApp::~WebApp() { stop(); }

// Every page route passes through here. One that is missing from the route table throws while the
// program is being set up, so no page can be served without a declared effect and gate.
void WebApp::add(const std::string& path, const char* method, Handler h) {
  const Route* route = find_route(path, method);
  if (!route)
    throw std::logic_error(std::string("route ") + method + " " + path +
                           " is not in the route table (app/route_table.cc)");
  {
    std::lock_guard lock(menu_mu_);
    routes_.insert(path);
    registered_.push_back(*route);
  }
  // Taken out as values because the closure below lives as long as the server.
  const Effect effect = route->effect;
  const Gate gate = route->gate;
  auto run = [this, h = std::move(h), effect, gate](const httplib::Request& req,
                                                    httplib::Response& res) {
    // The origin check comes first: a refused request neither opens the session nor reaches the
    // handler.
    if (same_origin(req, res, effect)) handle(req, res, h, gate);
  };
  // Any method other than "GET" is registered as POST.
  if (route->method == "GET")
    server_->Get(path, std::move(run));
  else
    server_->Post(path, std::move(run));
}

void WebApp::get(const std::string& path, Handler h) { add(path, "GET", std::move(h)); }

void WebApp::post(const std::string& path, Handler h) { add(path, "POST", std::move(h)); }

// Needs an entry in the route table for each of the two methods; the first call copies the handler
// so that the second still has one.
void WebApp::get_post(const std::string& path, Handler h) {
  get(path, h);
  post(path, h);
}

void WebApp::add_menu(MenuItem item) {
  std::lock_guard lock(menu_mu_);
  menu_.push_back(std::move(item));
  // Sorted at every insertion, and stably, so items with equal `order` stay in the order they were
  // added.
  std::stable_sort(menu_.begin(), menu_.end(),
                   [](const MenuItem& a, const MenuItem& b) { return a.order < b.order; });
}

bool WebApp::has_route(const std::string& path) const {
  std::lock_guard lock(menu_mu_);
  return routes_.count(path) > 0;
}

std::vector<Route> WebApp::registered_routes() const {
  std::lock_guard lock(menu_mu_);
  return registered_;
}

// Returns a copy, so the caller can walk it after the lock is released.
std::vector<MenuItem> WebApp::menu() const {
  std::lock_guard lock(menu_mu_);
  return menu_;
}

int WebApp::bind(int port) {
  // Port 0 lets the system choose a free one; a given port is either obtained exactly or the
  // result is -1.
  port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                    : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
  if (port_ > 0) {
    // The library listens with a backlog of 5: a burst of new connections beyond it had its SYNs
    // dropped and retried a second later. Listening again on the bound socket only raises it.
    if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
    // Known only now that the port is. allowed() and same_origin() compare with these strings, so
    // they must be set before the first request is served.
    host_ = "127.0.0.1:" + std::to_string(port_);
    origin_ = "http://" + host_;
    key_cookie_ = "plumaro_key_" + std::to_string(port_);
  }
  return port_;
}

std::string WebApp::entry_address() const {
  // There is no address to give before a successful bind().
  if (origin_.empty()) return {};
  return origin_ + kEntryPath + "?key=" + access_key_;
}

void WebApp::listen() { server_->listen_after_bind(); }

// Returns once the server reports that it is running, so the caller can send requests straight
// away. When no port is obtained, no thread is started.
int WebApp::start_background() {
  if (bind() < 0) return -1;
  thread_ = std::thread([this] { listen(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return port_;
}

// The server is stopped first because that is what makes listen() return; joining before it would
// wait forever. A second call finds no thread left to join.
void WebApp::stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

namespace {

// Returns the first cookie whose whole name matches, or an empty string, so an absent cookie and
// an empty one look the same. The value starts after the first "=", so "a=1; k=x=y" gives "x=y"
// for k.
std::string cookie_value(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    part.erase(0, part.find_first_not_of(' '));
    auto eq = part.find('=');
    if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

bool equal_in_constant_time(const std::string& a, const std::string& b) {
  // The length of the key is no secret; its content is, so no early exit on the first mismatch.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A browser navigation asks for HTML; a page's script or another program gets JSON.
bool wants_page(const httplib::Request& req) {
  return req.get_header_value("Accept").find("text/html") != std::string::npos;
}

constexpr const char* kOpenFromTheWindow =
    "Plumaro 창에서 열거나, plumaro가 시작할 때 출력한 open 주소로 여세요. "
    "(Open Plumaro from its window or from the open address it printed at start.)";

// A short refusal. Anything the client still sends of its body is not read: the connection
// closes after the answer.
void refuse(const httplib::Request& req, httplib::Response& res, int status, const char* error,
            const std::string& message) {
  // `error` is a fixed word for scripts to test, `message` the text for people. The message goes
  // into the HTML as it is; the callers here pass fixed texts and numbers.
  res.status = status;
  if (wants_page(req)) {
    res.set_content(
        "<!doctype html><meta charset=\"utf-8\"><title>Plumaro</title><p>" + message + "</p>\n",
        "text/html; charset=utf-8");
  } else {
    res.set_content(ordered_json{{"error", error}, {"message", message}}.dump(),
                    "application/json; charset=utf-8");
  }
  // Not stored, so that an old refusal is not shown again once the browser has its key.
  res.set_header("Cache-Control", "no-store");
  res.set_header("Connection", "close");
}

}  // namespace

bool WebApp::allowed(const httplib::Request& req, httplib::Response& res) const {
  // Only our own address: a page on another site that points a host name at 127.0.0.1 sends
  // that name, not ours.
  if (req.get_header_value("Host") != host_) {
    res.status = 403;
    res.set_content("Forbidden: unknown host", "text/plain; charset=utf-8");
    res.set_header("Connection", "close");
    return false;
  }
  // Comes before the key check, so the length limit also holds for requests to the entry path.
  if (!body_acceptable(req, res)) return false;
  // Has to come before has_key(): this request is the one that obtains the cookie. enter() writes
  // the whole answer, so false ends the request here.
  if (req.path == kEntryPath) {
    enter(req, res);
    return false;
  }
  // Static files hold nothing of the seller's (styles, scripts, fonts, images, the fee table);
  // the icon is one of them.
  if (req.path.rfind("/static/", 0) == 0 || req.path == "/favicon.ico") return true;
  if (has_key(req)) return true;
  log_error("refused " + req.method + " " + req.path + ": no access key");
  refuse(req, res, 403, "access_key", kOpenFromTheWindow);
  return false;
}

bool WebApp::body_acceptable(const httplib::Request& req, httplib::Response& res) const {
  // Runs before the library reads the body. A chunked body has no length to judge beforehand,
  // and the pages never send one.
  if (req.has_header("Transfer-Encoding")) {
    log_error("refused " + req.method + " " + req.path + ": a body without a length");
    refuse(req, res, 411, "length_required", "요청 본문의 길이가 없습니다. (Length required.)");
    return false;
  }
  if (!req.has_header("Content-Length")) return true;
  const std::string text = req.get_header_value("Content-Length");
  uint64_t length = 0;
  // Reading must succeed and use up the whole text. An empty value, "-1", "12abc" and a number
  // beyond 64 bits all end in the 400 below.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (ec != std::errc() || end != text.data() + text.size()) {
    refuse(req, res, 400, "bad_length", "요청 본문의 길이가 잘못됐습니다. (Bad Content-Length.)");
    return false;
  }
  // A body of exactly the limit still passes.
  if (length <= options_.max_request_bytes) return true;
  log_error("refused " + req.method + " " + req.path + ": a body of " + text + " bytes");
  refuse(req, res, 413, "too_large",
         "요청이 너무 큽니다. (The request body is over the limit of " +
             std::to_string(options_.max_request_bytes) + " bytes.)");
  return false;
}

void WebApp::enter(const httplib::Request& req, httplib::Response& res) const {
  if (!equal_in_constant_time(req.get_param_value("key"), access_key_)) {
    log_error("refused " + req.method + " " + req.path + ": wrong access key");
    refuse(req, res, 403, "access_key", kOpenFromTheWindow);
    return;
  }
  // A session cookie (no Max-Age): the key dies with this start anyway.
  res.set_header("Set-Cookie",
                 key_cookie_ + "=" + access_key_ + "; Path=/; HttpOnly; SameSite=Strict");
  res.set_header("Cache-Control", "no-store");
  // This address carries the key in its query, so the browser is asked not to pass it on as a
  // Referer; the redirect then takes the key out of the address bar.
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_redirect("/", 302);
}

bool WebApp::has_key(const httplib::Request& req) const {
  // Without the cookie the compared value is empty and already differs in length.
  return equal_in_constant_time(cookie_value(req, key_cookie_), access_key_);
}

bool WebApp::same_origin(const httplib::Request& req, httplib::Response& res, Effect effect) const {
  // HEAD runs the GET handler, so it is judged as the GET.
  const bool read_only = effect == Effect::reads && (req.method == "GET" || req.method == "HEAD");
  if (read_only) return true;
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  const bool has_origin = req.has_header("Origin");
  const bool has_referer = req.has_header("Referer");
  const std::string referer = req.get_header_value("Referer");
  const bool own_origin = has_origin && req.get_header_value("Origin") == origin_;
  const bool own_referer = has_referer && referer.rfind(origin_ + "/", 0) == 0;

  // Two steps. First, a single header that contradicts our origin refuses the request, even when
  // another agrees; an Origin of "null" counts as foreign. Then at least one header must speak for
  // us, so a request with none of the three is refused. Sec-Fetch-Site "none" marks a navigation
  // the user began, such as a typed address, and is enough alone only for Effect::start.
  const char* why = nullptr;
  if ((has_origin && !own_origin) || (has_referer && !own_referer) ||
      (!site.empty() && site != "same-origin" && site != "none")) {
    why = "cross-origin request";
  } else if (!(site == "same-origin" || own_origin || own_referer ||
               (effect == Effect::start && site == "none"))) {
    why = "no same-origin evidence";
  }
  if (!why) return true;
  log_error("refused " + req.method + " " + req.path + ": " + why);
  res.status = 403;
  res.set_content(std::string("Forbidden: ") + why, "text/plain; charset=utf-8");
  return false;
}

void WebApp::handle(const httplib::Request& req, httplib::Response& res, const Handler& h,
                    Gate gate) {
  const std::string raw = cookie_value(req, options_.cookie_name);
  std::optional<nlohmann::json> data;
  // `data` stays empty both without a cookie and with one that does not verify; `raw` tells the
  // two apart further down, where only the second kind is deleted from the browser.
  if (!raw.empty()) data = decode_session(raw, options_.signing_key);
  // A cookie that does not verify is dropped as a whole: nothing of it is trusted.
  Session session(data ? *data : nlohmann::json::object());
  // A session without the entry gives a text that cannot equal start_id_, so a new visitor and a
  // sign-in from an earlier start are both sent back.
  if (gate == Gate::signed_in && session.text(session_key::signed_in) != start_id_) {
    // The seller's figures wait for the sign-in, which starts at the start page.
    if (wants_page(req)) {
      res.set_redirect("/", 302);
    } else {
      res.status = 401;
      res.set_content(
          ordered_json{{"error", "sign_in"}, {"message", "로그인이 필요합니다. (Sign in first.)"}}
              .dump(),
          "application/json; charset=utf-8");
    }
    res.set_header("Cache-Control", "no-store");
    if (!raw.empty() && !data)
      res.set_header("Set-Cookie",
                     options_.cookie_name + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
    return;
  }
  Page page(*this, req, res, session);
  // The cookie is written after the handler because it has to hold the handler's changes. If the
  // handler throws, the lines below are skipped and its session changes are not sent.
  h(page);
  const std::string attrs = "; Path=/; HttpOnly; SameSite=Strict";
  // An unchanged session sends no cookie. A changed one replaces a bad cookie as well, so the
  // deletion below is needed only when nothing was changed.
  if (session.modified()) {
    res.set_header("Set-Cookie", options_.cookie_name + "=" +
                                     encode_session(session.data(), options_.signing_key) + attrs);
  } else if (!raw.empty() && !data) {
    res.set_header("Set-Cookie", options_.cookie_name + "=" + attrs + "; Max-Age=0");
  }
  // The pages hold the seller's figures, so no copy is to be kept by the browser.
  res.set_header("Cache-Control", "no-store");
}

void WebApp::render_error(httplib::Response& res, int status) {
  // A 404 gets its own texts; every other status shares the general ones.
  const bool missing = status == 404;
  ordered_json data{
      {"missing", missing},
      {"title", missing ? "페이지를 찾을 수 없습니다" : "일시적인 문제가 발생했습니다"},
      {"message", missing
                      ? "요청하신 화면은 아직 준비 중이거나 주소가 바뀌었습니다."
                      : "잠시 후 다시 시도해 주세요. 문제가 계속되면 관리자에게 문의해 주세요."},
      {"app_version", version::plumaro_ver_text}};
  // This runs while an error is already being handled, so a missing or malformed error.html must
  // not throw again: the title alone is sent as plain text instead.
  try {
    res.set_content(templates_.render("error.html", data), "text/html; charset=utf-8");
  } catch (const std::exception&) {
    res.set_content(data["title"].get<std::string>(), "text/plain; charset=utf-8");
  }
}

}  // namespace plumaro::app
