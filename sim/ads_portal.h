// What the advertising portal's pages share (ads.cc, ads_edit.cc): its own session, the wrapper
// that answers a request without one, and the footer with the language choice.
//
// Fault scenario of party "ads": session_expires (a session serves five requests, then the portal
// asks for the sign-in again).
#pragma once

#include <httplib.h>

#include <string>

#include "sim/portal_common.h"
#include "sim/world.h"

namespace plumaro::sim {

// The signed-in account of an advertising-portal request; empty when none (or expired).
std::string ads_account(const httplib::Request& req, World& world);

// The sign-in page (or a 401 answer for the portal's JSON) when the request has no session, else
// `page(req, res, account, market)`.
template <class F>
auto ads_signed_in(World& world, F page) {
  return [&world, page](const httplib::Request& req, httplib::Response& res) {
    std::string login = ads_account(req, world);
    auto m = world.market();
    const market::Account* a = m->account(login);
    if (!a) {
      if (req.path.find("/tetris-api/") != std::string::npos) {
        res.status = 401;
        res.set_content(R"JS({"error":"unauthorized"})JS", "application/json");
        return;
      }
      res.set_content(portal_page("쿠팡 광고센터",
                                  "<h2>쿠팡 광고센터</h2><p>Wing 계정으로 로그인하세요.</p>"
                                  "<a href=\"/user/wing/authorization\">Wing 계정으로 로그인</a>"),
                      "text/html; charset=utf-8");
      return;
    }
    world.record("ads", {{"event", "page"}, {"path", req.path}, {"account", login}});
    page(req, res, *a, *m);
  };
}

const char* ads_footer();

// The campaign and group edit pages and their saves (ads_edit.cc).
void install_ads_edit(httplib::Server& server, World& world);

}  // namespace plumaro::sim
