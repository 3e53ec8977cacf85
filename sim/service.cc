// The maker's service as the program relies on it: users and their seller accounts (portal
// passwords kept as Fernet tokens under the user's join date-time), notices, partner figures, error
// reports and the published versions. State lives in World values so tests can set it through the
// control endpoint:
//   service.users     {email: {password, datetime_join, partner_grade, accounts: [{account,
//   password}],
//                              partner: {p_code, p_join_date, ..., updated_at (ms)}}}
//   service.notices   [ {notice_number, is_important, start_date, end_date, title, content} ]
//   service.versions  {plumaro, venv, explorer, updater}
// Scenarios: "normal", "error500" (every call answers 500), "garbage" (200 with a body that is not
// JSON).
#include <httplib.h>

#include <random>

#include "common/version.h"
#include "service/credentials.h"
#include "sim/parties.h"

namespace plumaro::sim {

using nlohmann::json;

namespace {
constexpr const char* kDemoEmail = "seller@example.com";

// The account password is stored as a token encrypted under a key made from the join date-time.
// The two belong together: changing the join text without encrypting again leaves a token that
// this user's key cannot read.
json default_users() {
  const std::string join = "2023-03-14 09:21:45";
  const std::string key = service::key_material(join);
  json user = {
      {"password", "plumaro-demo"},
      {"datetime_join", join},
      {"partner_grade", "None"},
      {"accounts", json::array({{{"account", "wingseller01"},
                                 {"password", service::fernet_encrypt(key, "wing-pass-01")}}})},
      {"partner", json::object()},
  };
  return {{kDemoEmail, user}};
}

json default_notices() {
  return json::array({{{"notice_number", "1"},
                       {"is_important", "1"},
                       {"start_date", "2020-01-01"},
                       {"end_date", "2099-12-31"},
                       {"title", "Plumaro 시뮬레이터"},
                       {"content", "시뮬레이터의 공지입니다."}}});
}

json default_versions() {
  return {{"plumaro", version::plumaro_ver},
          {"venv", version::venv_ver},
          {"explorer", version::explorer_ver},
          {"updater", version::updater_ver}};
}

// The default is a function, so it is built only when the key is unset. It is stored at once, so
// later reads and tests see the same value that was answered. Handlers reach this with the data
// mutex held by call, which keeps the check and the store together.
json value_or(World& world, const std::string& key, json (*dflt)()) {
  json v = world.value(key);
  if (v.is_null()) {
    v = dflt();
    world.set_value(key, v);
  }
  return v;
}

// What the service received, without passwords.
json redacted(json body) {
  // Works on a copy, so the handler still gets the real passwords. Nested objects and arrays are
  // followed, which covers the cp_password entries inside cp_accounts. Only these two key names
  // are masked, so a secret sent under a new name has to be added here.
  if (body.is_object()) {
    for (auto& [k, v] : body.items()) {
      if (k == "password" || k == "cp_password")
        v = "***";
      else
        v = redacted(v);
    }
  } else if (body.is_array()) {
    for (auto& v : body) v = redacted(v);
  }
  return body;
}

// Returns void, which lets handlers leave early with a single return answer(...) statement.
void answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

// Wraps a handler: records the call, plays the scenario, parses the JSON body.
template <typename Fn>
httplib::Server::Handler call(World& world, Fn fn) {
  // The handler keeps a reference to the world and its own copy of fn, so the world must outlive
  // the server.
  return [&world, fn](const httplib::Request& req, httplib::Response& res) {
    // Parsing is told not to throw. An empty body, as a GET usually has, or broken JSON becomes an
    // empty object, and the handlers then see their default for each field.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) body = json::object();
    // Recorded before the scenario is played, so tests can also see the calls that were answered
    // with an error or garbage.
    world.record("service", {{"method", req.method}, {"path", req.path}, {"body", redacted(body)}});
    const std::string sc = world.scenario("service");
    if (sc == "error500") return answer(res, 500, {{"message", "internal error"}});
    if (sc == "garbage") return res.set_content("<html>maintenance</html>", "text/html");
    // Held from reading the users until they are written back. Without it, two requests at the
    // same time could each change their own copy, and the later write would drop the earlier
    // change.
    std::lock_guard lock(world.data_mutex());
    json users = value_or(world, "service.users", default_users);
    const std::string email = body.value("email", "");
    // Points into the local users copy, so handlers edit the record in place and must not replace
    // users while they use it. It is null when the e-mail is missing or unknown.
    json* user = users.contains(email) ? &users[email] : nullptr;
    fn(body, user, users, req, res);
    // Runs whatever status the handler answered. If the handler throws, this line is skipped and
    // the stored users stay as they were.
    world.set_value("service.users", users);
  };
}

// Turns a flat record into a table of one row, keyed by column and then by row number: {"p_code":
// "A1"} becomes {"p_code": {"0": "A1"}}.
json column_form(const json& flat) {
  json out = json::object();
  for (const auto& [k, v] : flat.items()) out[k] = {{"0", v}};
  return out;
}
}  // namespace

// Every route goes through call, which does the locking, loading and saving. Handlers that need a
// user must check for null first; the notice, error report and version routes work without one.
void install_service(httplib::Server& srv, World& world) {
  srv.Post("/api/rest_api_login", call(world, [](json& body, json* user, json&, auto&, auto& res) {
             // An unknown e-mail and a wrong password get the same 401 answer, and a missing
             // password is compared as an empty string.
             if (!user || (*user)["password"] != body.value("password", "")) {
               return answer(res, 401, {{"message", "wrong e-mail or password"}});
             }
             // Each entry is an array of account name and token, not an object. The token goes out
             // still encrypted; the datetime_join in the same reply is what its key is made from.
             json pairs = json::array();
             for (const auto& a : (*user)["accounts"])
               pairs.push_back({a["account"], a["password"]});
             answer(res, 200,
                    {{"datetime_join", (*user)["datetime_join"]},
                     {"cnt_wing", (*user)["accounts"].size()},
                     {"account_info", pairs},
                     {"partner_grade", (*user)["partner_grade"]}});
           }));
  srv.Post(
      "/api/rest_api_add_coupang_accounts",
      call(world, [](json& body, json* user, json&, auto&, auto& res) {
        if (!user) return answer(res, 404, {{"message", "no such user"}});
        const std::string key = service::key_material((*user)["datetime_join"].get<std::string>());
        for (const auto& a : body.value("cp_accounts", json::array())) {
          const std::string name = a.value("cp_account", "");
          const std::string token = a.value("cp_password", "");
          try {
            (void)service::fernet_decrypt(key, token);  // the service keeps only tokens it can read
          } catch (const std::exception&) {
            return answer(res, 400, {{"message", "password token does not decrypt"}});
          }
          // An account already on the list gets the new token in its old place, so adding
          // wingseller01 twice leaves one entry with the later password. Only an unknown name is
          // appended.
          bool found = false;
          for (auto& have : (*user)["accounts"]) {
            if (have["account"] == name) {
              have["password"] = token;
              found = true;
            }
          }
          if (!found) (*user)["accounts"].push_back({{"account", name}, {"password", token}});
        }
        answer(res, 200, {{"message", "success"}});
      }));
  srv.Post("/api/rest_api_delete_coupang_account",
           call(world, [](json& body, json* user, json&, auto&, auto& res) {
             if (!user) return answer(res, 404, {{"message", "no such user"}});
             // Copies every account except the named one. A name that is not on the list changes
             // nothing and still answers success.
             json kept = json::array();
             for (const auto& a : (*user)["accounts"]) {
               if (a["account"] != body.value("account", "")) kept.push_back(a);
             }
             (*user)["accounts"] = kept;
             answer(res, 200, {{"message", "success"}});
           }));
  srv.Post("/api/rest_api_change_password",
           call(world, [&world](json&, json* user, json&, auto&, auto& res) {
             if (!user) return answer(res, 404, {{"message", "no such user"}});
             // Two random numbers make the link differ from call to call. The base address is read
             // inside the handler because main sets it only after the routes are installed and the
             // port is bound.
             std::random_device rd;
             answer(res, 200,
                    {{"link", world.address("service") + "/change_password/" +
                                  std::to_string(rd()) + std::to_string(rd())}});
           }));
  srv.Post("/api/rest_api_coupang_accounts",
           call(world, [](json&, json* user, json&, auto&, auto& res) {
             if (!user) return answer(res, 404, {{"message", "no such user"}});
             // Sends the account objects as they are stored, tokens included, unlike the login
             // route with its pairs.
             answer(res, 200, {{"accounts", (*user)["accounts"]}});
           }));
  srv.Post("/api/rest_api_join_partner",
           call(world, [](json& body, json* user, json&, auto&, auto& res) {
             if (!user) return answer(res, 404, {{"message", "no such user"}});
             // An empty code is refused with status 200 and result "fail", so a client has to look
             // at the result field. Joining again replaces the whole partner record, which sets
             // all figures back to zero.
             const std::string code = body.value("p_code", "");
             if (code.empty())
               return answer(res, 200, {{"result", "fail"}, {"message", "p_code is empty"}});
             (*user)["partner_grade"] = "basic";
             (*user)["partner"] = {{"p_code", code},
                                   {"p_join_date", "2026-01-01"},
                                   {"p_user_cnt", 0},
                                   {"p_member_cnt", 0},
                                   {"p_end_user_cnt", 0},
                                   {"point_withdraw", 0},
                                   {"point_in_process", 0},
                                   {"point_able", 0},
                                   {"point_fail", 0},
                                   {"point_expect", 0},
                                   {"updated_at", 1767225600000},
                                   {"last_withdraw", nullptr}};
             answer(res, 200, {{"result", "success"}, {"p_code", code}});
           }));
  srv.Post("/api/rest_api_partner_info",
           call(world, [](json&, json* user, json&, auto&, auto& res) {
             if (!user) return answer(res, 404, {{"message", "no such user"}});
             json p = (*user)["partner"];
             // A user who has not joined holds an empty object here. The reply then still has a
             // p_code column, with an empty value.
             if (p.empty()) p = {{"p_code", ""}};
             // The table is dumped to text first, so partner_info is a JSON string inside the JSON
             // reply and the client parses twice.
             answer(res, 200, {{"partner_info", column_form(p).dump()}});
           }));
  srv.Post("/api/rest_api_partner_withdraw",
           call(world, [](json& body, json* user, json&, auto&, auto& res) {
             if (!user) return answer(res, 404, {{"message", "no such user"}});
             // Echoes bill_no, or null when it was not sent. The point figures of the user are
             // left unchanged.
             answer(res, 200, {{"result", "success"}, {"bill_no", body.value("bill_no", json())}});
           }));
  srv.Get("/api/rest_api_get_notice", call(world, [&world](json&, json*, json&, auto&, auto& res) {
            answer(res, 200, {{"result", value_or(world, "service.notices", default_notices)}});
          }));
  // The report is kept only as the call record made by the wrapper; nothing is added to the user.
  srv.Post("/api/report_error", call(world, [](json&, json*, json&, auto&, auto& res) {
             answer(res, 200, {{"result", "ok"}});
           }));
  // Uses the same service.versions value that the storage reads when it signs an archive, so a
  // test that changes it moves both the announced and the signed version.
  srv.Get("/api/version_check", call(world, [&world](json&, json*, json&, auto&, auto& res) {
            answer(res, 200, value_or(world, "service.versions", default_versions));
          }));
}

}  // namespace plumaro::sim
