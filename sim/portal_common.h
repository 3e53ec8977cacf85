// Pieces every simulated portal page uses: the page frame, cookies, escaping, and the seller
// portal's session (which the advertising portal trusts through its sign-in link).
#pragma once

#include <httplib.h>

#include <string>

#include "common/html.h"  // html::escape for every page the portals build
#include "sim/world.h"

namespace plumaro::sim {

// A whole HTML page in Korean with `body`; `head` is added to the head (styles, scripts).
std::string portal_page(const std::string& title, const std::string& body,
                        const std::string& head = "");

// Value of cookie `name`, empty when the request has none.
std::string request_cookie(const httplib::Request& req, const std::string& name);

std::string js_string(const std::string& text);  // a quoted JavaScript string literal

// `page` with its mark SIM_TODAY replaced by a JavaScript Date of `day` (YYYY-MM-DD): calendars
// open on the simulated day, which tests may have moved past the browser's clock.
std::string with_today(std::string page, const std::string& day);

// Seller portal sessions: cookie "wing_session" holds a token that names the signed-in account.
std::string open_wing_session(World& world, const std::string& login);
// The signed-in account of a seller-portal request, empty when none (or the session expired:
// scenario "session_expires" of party "wing" honours a session for six pages only: the sign-in and
// a few steps of a run).
std::string wing_account(const httplib::Request& req, World& world);

// Answers a seller-portal page request without a session: back to the sign-in.
void to_sign_in(httplib::Response& res);

// Sends `bytes` as a download named `file_name`.
void send_workbook(httplib::Response& res, const std::string& file_name, const std::string& bytes);

// Seller portal pages beyond the sign-in (wing_portal.cc), and the advertising portal (ads.cc).
void install_wing_portal(httplib::Server& server, World& world);

}  // namespace plumaro::sim
