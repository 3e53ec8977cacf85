/*
 * Turns route rows into handlers registered with the application. For a data row, each request
 * runs row_args to collect the arguments, call to run the operation and show to write the answer.
 * A page row goes straight to its own handler, together with the shared services.
 */
#include "app/route_rows.h"

#include <stdexcept>
#include <string>

#include "app/operations.h"
#include "app/period_picker.h"
#include "app/routes.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

void add(WebApp& app, const char* path, Methods methods, Handler h) {
  switch (methods) {
    case Methods::get:
      return app.get(path, std::move(h));
    case Methods::post:
      return app.post(path, std::move(h));
    case Methods::get_post:
      return app.get_post(path, std::move(h));
  }
}

}  // namespace

// Visits every slot of the row, and unused slots default to From::none, which adds nothing.
// Entries apply in order, so a later session or fixed entry replaces an earlier value of the same
// name.
Args row_args(Page& p, const DataRoute& row) {
  Args args;
  for (const ArgFrom& a : row.args) {
    switch (a.from) {
      case From::none:
        break;
      case From::account:
        args["account"] = selected_account(p);
        break;
      case From::period_any_day:
        // The arguments gathered so far are moved in and come back with the period added, so
        // earlier entries survive.
        args = with_period(session_period(p, PeriodReach::any_day), std::move(args));
        break;
      case From::period_through_yesterday:
        args = with_period(session_period(p, PeriodReach::through_yesterday), std::move(args));
        break;
      case From::session:
        args[a.name] = p.session().text(a.source);
        break;
      case From::query:
        if (const std::string v = p.query(a.source); !v.empty()) args[a.name] = v;
        break;
      case From::fixed:
        args[a.name] = a.source;
        break;
    }
  }
  return args;
}

void show(Page& p, View view, const Result<ordered_json>& result) {
  switch (view) {
    case View::data:
      if (result.ok()) return p.json({{"data", *result}});
      return p.json({{"data", ordered_json::array()}, {"message", result.error()}});
  }
}

void register_rows(WebApp& app, std::span<const DataRoute> rows) {
  for (const DataRoute& row : rows) {
    if (find_operation(row.operation) == nullptr)
      throw std::logic_error(std::string("route ") + row.path + " calls " + row.operation +
                             ", which no operation table holds (app/operations.cc)");
    // The handler keeps its own copy of the row, but that copy holds only pointers to the texts,
    // so the strings must live as long as the handler.
    add(app, row.path, row.methods,
        [row](Page& p) { show(p, row.view, call(row.operation, row_args(p, row))); });
  }
}

void register_rows(WebApp& app, const Services& services, std::span<const PageRoute> rows) {
  for (const PageRoute& row : rows)
    add(app, row.path, row.methods, [&services, h = row.handler](Page& p) { h(p, services); });
}

}  // namespace plumaro::app
