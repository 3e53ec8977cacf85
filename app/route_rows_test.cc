// Routes as rows: a row that names a route the table does not list or an operation that does not
// exist stops registration, so every page group's rows are checked whenever the application is
// brought up; and each argument source reads what it says from the request.
#include "app/route_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "app/routes.h"
#include "app/session.h"
#include "common/testing/testing.h"

namespace plumaro::app {
namespace {
using Args = std::map<std::string, std::string>;

// Templates come from the source tree, while the static folder lies under the test's temporary
// directory. The signing key is a fixed run of sixteen characters.
WebAppOptions options(const plumaro::testing::TempDir& dir) {
  WebAppOptions o;
  o.templates_folder = plumaro::testing::source_dir() / "templates";
  o.static_folder = dir / "static";
  o.signing_key = std::string(16, 'k');
  return o;
}

// Registration alone is under test: no request is sent, so no page handler runs. A single bad row
// in any group would throw and fail it.
TEST(RouteRows, EveryPageGroupsRowsNameListedRoutesAndKnownOperations) {
  plumaro::testing::TempDir dir;
  WebApp app(options(dir));
  Services services;
  EXPECT_NO_THROW(register_routes(app, services));
}

// The failing rows cover both checks: the operation lookup in register_rows and the application's
// own check of path and method. The first row registers, which shows that the shared path and
// operation are good and that the altered part causes each failure.
TEST(RouteRows, ARowWithATypoStopsRegistration) {
  struct Case {
    const char* what;
    DataRoute row;
    bool registers;
  };
  // The route table lists /api_settled_daily for GET only, so the POST row fails although its path
  // is known, and so does the row asking for both methods.
  const Case cases[] = {
      {"a listed route and a known operation",
       {"/api_settled_daily", Methods::get, "settled_daily"},
       true},
      {"an operation no table holds",
       {"/api_settled_daily", Methods::get, "settled_dayly", {{From::account}}},
       false},
      {"a path the route table does not list",
       {"/api_settled_dayly", Methods::get, "settled_daily"},
       false},
      {"a method the route table does not list for the path",
       {"/api_settled_daily", Methods::post, "settled_daily"},
       false},
      {"a GET and POST route listed for GET only",
       {"/api_settled_daily", Methods::get_post, "settled_daily"},
       false},
  };
  plumaro::testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new application for each case keeps the route registered by the first case from affecting
    // later rows with the same path.
    WebApp app(options(dir));
    const DataRoute rows[] = {c.row};
    if (c.registers) {
      EXPECT_NO_THROW(register_rows(app, rows));
      EXPECT_TRUE(app.has_route(c.row.path));
    } else {
      EXPECT_THROW(register_rows(app, rows), std::logic_error);
    }
  }
}

// Builds a Page by hand from a session and a request, then compares the whole argument map, so an
// unexpected extra argument fails as surely as a missing one.
TEST(RouteRows, EachSourceReadsTheRequest) {
  // A session whose period reaches past yesterday (a year view), as the ads pages keep it.
  Session session(nlohmann::json{{session_key::account, "acc1"},
                                 {session_key::groupcode, "g7"},
                                 {session_key::start_date, 0},
                                 {session_key::end_date, -5},
                                 {session_key::type, "year"}});
  // The field `empty` is present without a value and `nowhere` is absent altogether; both must
  // leave the argument out.
  httplib::Request req;
  req.params = {{"keyword", "텐트"}, {"empty", ""}};
  httplib::Response res;
  plumaro::testing::TempDir dir;
  WebApp app(options(dir));
  Page page(app, req, res, session);

  struct Case {
    const char* what;
    ArgFrom from;
    Args expected;
  };
  // The session's numbers arrive as text, 0 as "0". Its end of -5 lies past yesterday, so the
  // through-yesterday case gets 7 and 1 instead, while the type stays "year". The session sets no
  // clickcnt, so "2" is its default.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"the selected account", {From::account}, {{"account", "acc1"}}},
      {"the period as the session holds it",
       {From::period_any_day},
       {{"start", "0"}, {"end", "-5"}, {"type", "year"}}},
      {"a period ending yesterday falls back to the last seven days",
       {From::period_through_yesterday},
       {{"start", "7"}, {"end", "1"}, {"type", "year"}}},
      {"a session value",
       {From::session, "groupcode", session_key::groupcode},
       {{"groupcode", "g7"}}},
      {"a session key's default",
       {From::session, "clickcnt", session_key::clickcnt},
       {{"clickcnt", "2"}}},
      {"a request field", {From::query, "name", "keyword"}, {{"name", "텐트"}}},
      {"an empty request field is left out", {From::query, "name", "empty"}, {}},
      {"a missing request field is left out", {From::query, "name", "nowhere"}, {}},
      {"a fixed text", {From::fixed, "account", "all"}, {{"account", "all"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The single source fills the first of six slots and the rest stay From::none. The path and
    // operation can be dummies because row_args reads only the argument list.
    const DataRoute row = {"/x", Methods::get, "x", {c.from}};
    EXPECT_EQ(row_args(page, row), c.expected);
  }

  // Sources add up.
  const DataRoute row = {"/x",
                         Methods::get,
                         "x",
                         {{From::account},
                          {From::session, "groupcode", session_key::groupcode},
                          {From::period_any_day}}};
  // The period comes last in the row, so this also proves that adding it keeps the account and
  // group code collected before it.
  EXPECT_EQ(row_args(page, row), (Args{{"account", "acc1"},
                                       {"groupcode", "g7"},
                                       {"start", "0"},
                                       {"end", "-5"},
                                       {"type", "year"}}));
}

}  // namespace
}  // namespace plumaro::app
