// Shared pieces of the simulated portals.
#include "sim/portal_common.h"

#include <atomic>

namespace plumaro::sim {

// Only the title is escaped here. The body and head go into the page as they are, because they
// carry markup and scripts, so callers escape each piece of text they put in them.
std::string portal_page(const std::string& title, const std::string& body,
                        const std::string& head) {
  return "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" +
         html::escape(title) +
         "</title><style>body{font-family:sans-serif;margin:24px}.hidden{display:none}"
         "table{border-collapse:collapse}td{border:1px solid #ccc;padding:4px}"
         ".cp-mfa-box2{border:1px solid #888;padding:12px;cursor:pointer;width:240px}"
         "</style>" +
         head + "</head><body>" + body + "</body></html>";
}

// Walks the header pair by pair, cutting at each semicolon and dropping leading spaces. The name
// is compared together with its equals sign at the start of a pair, so asking for wing_session
// does not match a cookie called old_wing_session.
std::string request_cookie(const httplib::Request& req, const std::string& name) {
  std::string all = req.get_header_value("Cookie");
  std::string key = name + "=";
  for (size_t pos = 0; pos < all.size();) {
    size_t end = all.find(';', pos);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    if (part.rfind(key, 0) == 0) return part.substr(key.size());
    pos = end + 1;
  }
  return "";
}

std::string with_today(std::string page, const std::string& day) {
  const std::string mark = "SIM_TODAY";
  // std::stoi drops leading zeros, and JavaScript counts months from 0, so 2026-03-05 becomes new
  // Date(2026, 3 - 1, 5). A day that is too short or not numeric throws.
  const std::string date = "new Date(" + std::to_string(std::stoi(day.substr(0, 4))) + ", " +
                           std::to_string(std::stoi(day.substr(5, 2))) + " - 1, " +
                           std::to_string(std::stoi(day.substr(8, 2))) + ")";
  for (auto at = page.find(mark); at != std::string::npos; at = page.find(mark, at))
    page.replace(at, mark.size(), date);
  return page;
}

std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

std::string open_wing_session(World& world, const std::string& login) {
  // Atomic because the server may run handlers on several threads at once. With seed 7 the first
  // tokens are s7x1 and s7x2.
  static std::atomic<uint64_t> next{1};
  std::string token = "s" + std::to_string(world.seed()) + "x" + std::to_string(next++);
  world.set_value("wing.session." + token, {{"login", login}, {"pages", 0}});
  return token;
}

std::string wing_account(const httplib::Request& req, World& world) {
  std::string token = request_cookie(req, "wing_session");
  if (token.empty()) return "";
  auto s = world.value("wing.session." + token);
  if (!s.is_object()) return "";
  if (world.scenario("wing") == "session_expires") {
    // Each call counts as one page, so a handler should ask once per request. Calls one to six
    // return the login, and the seventh brings the count to 7 and returns an empty string.
    int pages = s.value("pages", 0) + 1;
    s["pages"] = pages;
    world.set_value("wing.session." + token, s);
    if (pages > 6) return "";
  }
  return s.value("login", "");
}

void to_sign_in(httplib::Response& res) { res.set_redirect("/login"); }

void send_workbook(httplib::Response& res, const std::string& file_name, const std::string& bytes) {
  res.set_header("Content-Disposition", "attachment; filename=\"" + file_name + "\"");
  res.set_content(bytes, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

}  // namespace plumaro::sim
