// Every route the local server answers, whether a request to it changes anything and whether it
// needs a signed-in user. The server registers a handler only for a (path, method) listed here and
// takes from this table whether a request must prove that it comes from the application's own
// pages and whether it may come before the sign-in, so a new page cannot forget either check: its
// row comes first. (Every route, whatever its row says, needs this start's access key first; see
// web_app.h.)
//
// Same-origin evidence is `Sec-Fetch-Site: same-origin`, an `Origin` equal to the server's own
// origin, or a `Referer` under it. Any header that names another origin refuses the request, even
// beside evidence. `Sec-Fetch-Site: none` (an address typed in a browser, a bookmark, a link
// opened from a mail or chat program, the window's first load) is no evidence: it says nothing
// about what the person meant. Only the start route accepts it, because loading the start address
// is what opening the program does anyway.
#pragma once

#include <span>
#include <string_view>

namespace plumaro::app {

enum class Effect {
  // Renders a page or answers data. A cross-site page can make the request but cannot read the
  // answer, and the session cookie (SameSite=Strict) does not travel with it.
  reads,
  // Changes the store, the outside world (mail, the maker's service, the seller portal, the
  // installation) or the signed-in state: needs same-origin evidence.
  changes,
  // The window's start address: refreshes the daily task and the notices and takes no input.
  // Needs same-origin evidence or `Sec-Fetch-Site: none`.
  start,
};

enum class Gate {
  // The seller's pages and their data: before the sign-in a page request is sent to the start
  // page and a script's request answers 401.
  signed_in,
  // The way to the sign-in: the start page, the update check, the sign-in itself and the
  // password mail. Open to anyone who holds the access key.
  before_sign_in,
};

struct Route {
  std::string_view path;
  std::string_view method;  // "GET" or "POST"; a POST always counts as changing state
  Effect effect;
  Gate gate = Gate::signed_in;
};

// The table, in page-group order.
[[nodiscard]] std::span<const Route> route_table();

// The row of `path` and `method`, or nullptr.
[[nodiscard]] const Route* find_route(std::string_view path, std::string_view method);

}  // namespace plumaro::app
