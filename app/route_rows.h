// Routes as rows. A page group's registration is two tables: data routes, each one operation
// answered as the page's scripts read it, and page routes, each a named handler for a route with
// logic of its own (a form, a redirect, a page made of several records).
//
// A data route names its path and methods, the operation (reached by name through call(), the
// same function `plumaroctl report` runs), where each argument comes from and the view the answer
// takes. Registering a row checks it: a path and method the route table does not list, or an
// operation no table holds, throws std::logic_error, so start-up (and every test that brings the
// application up) fails before any page can ask for it.
//
// To add a route:
// 1. add its row to the route table (app/route_table.cc), which says whether it changes state;
// 2. add a DataRoute to the group's data table when one operation answers it, e.g.
//      {"/api_table_grouplist", Methods::get, "table_grouplist",
//       {{From::account}, {From::period_any_day}}},
//    else write a short handler function and add a PageRoute for it (`using enum Methods;` in
//    the group's file keeps a row on one line);
// 3. a new kind of argument or answer is a new From or View value handled in route_rows.cc.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "app/services.h"
#include "app/web_app.h"
#include "common/result.h"

namespace plumaro::app {

// The methods a route answers (each one a row of the route table).
enum class Methods { get, post, get_post };

// Where an operation argument comes from.
enum class From {
  none,                      // no argument: the rest of the row's list is unused
  account,                   // `account`: the account the pages report on (selected_account)
  period_any_day,            // `start`, `end`, `type`: the session's period, any day (ads)
  period_through_yesterday,  // the same, ending yesterday at the latest (sales)
  session,                   // `name`: the session's value of key `source` (its default when unset)
  query,                     // `name`: the request field `source`, left out when empty
  fixed,                     // `name`: the text `source`
};

struct ArgFrom {
  From from = From::none;
  const char* name = nullptr;    // the argument's name (session, query, fixed)
  const char* source = nullptr;  // the session key, the request field or the fixed text
};

// How the answer is shown.
enum class View {
  // {"data": record}; a failure answers {"data": [], "message": why} with status 200, and the
  // page's script shows the message.
  data,
};

struct DataRoute {
  static constexpr size_t kMaxArgs = 6;

  const char* path;
  Methods methods;
  const char* operation;
  ArgFrom args[kMaxArgs] = {};
  View view = View::data;
};

// A route whose handler has logic of its own.
using PageHandler = void (*)(Page&, const Services&);
struct PageRoute {
  const char* path;
  Methods methods;
  PageHandler handler;
};

// The operation arguments a row takes from this request.
[[nodiscard]] std::map<std::string, std::string> row_args(Page& p, const DataRoute& row);

// Answers `result` in `view`.
void show(Page& p, View view, const Result<nlohmann::ordered_json>& result);

// Registers every row (see the header comment for the checks). The services must outlive `app`.
void register_rows(WebApp& app, std::span<const DataRoute> rows);
void register_rows(WebApp& app, const Services& services, std::span<const PageRoute> rows);

}  // namespace plumaro::app
