#include "service/client.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>

#include "common/clock.h"
#include "common/http.h"
#include "common/log.h"
#include "common/parse.h"
#include "common/settings.h"
#include "platform/data_protection.h"
#include "service/credentials.h"
#include "service/mail.h"
#include "store/bind.h"
#include "store/db.h"

namespace plumaro::service {

namespace {
using namespace std::chrono_literals;
constexpr auto kConnectTimeout = 10s;
constexpr auto kCallTimeout = 20s;

struct Answer {
  enum Kind { ok, bad_status, unreachable, unreadable } kind = unreachable;
  json body;
  std::string text;
};

Answer call(const std::string& method, const std::string& path, const json* body) {
  Answer a;
  try {
    http::Request req;
    req.method = method;
    req.url =
        require(settings().service_base_url, "[service] base_url", "The maker's service") + path;
    // Passwords and tokens travel here: https only, unless the installation allows plain http
    // (the simulator and tests serve on loopback without TLS).
    req.https_only = !settings().storage_allow_http;
    req.connect_timeout = kConnectTimeout;
    req.timeout = kCallTimeout;
    req.headers = {{"Accept", "application/json"}};
    if (body) {
      req.body = body->dump();
      req.headers.emplace_back("Content-Type", "application/json");
    }
    http::Response res = http::perform(req);
    if (res.status != 200) {
      a.kind = Answer::bad_status;
      return a;
    }
    a.text = res.body;
    a.body = json::parse(res.body, nullptr, false);
    a.kind = a.body.is_discarded() ? Answer::unreadable : Answer::ok;
  } catch (const std::exception&) {
    a.kind = Answer::unreachable;  // transport failure or no base address configured
  }
  return a;
}

std::string text_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

json column_value(const SQLite::Column& c) {
  if (c.isNull()) return nullptr;
  if (c.isInteger()) return c.getInt64();
  if (c.isFloat()) return c.getDouble();
  return c.getString();
}
}  // namespace

std::string stored_email() {
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db, "SELECT email FROM pluser LIMIT 1");
    if (q.executeStep() && !q.getColumn(0).isNull()) return q.getColumn(0).getString();
  } catch (const std::exception&) {
  }
  return {};
}

std::optional<int64_t> rest_api_Login(const std::string& email, const std::string& password) {
  const json req = {{"email", email}, {"password", password}};
  Answer a = call("POST", "/api/rest_api_login", &req);
  if (a.kind != Answer::ok || !a.body.is_object()) return std::nullopt;
  try {
    const std::string join = text_of(a.body.at("datetime_join"));
    // The join date-time is the key of the user's seller passwords: without it nothing of the
    // answer can be read or stored, and no other user's key may stand in for it.
    if (join.empty()) {
      log_error("sign-in answer without a join date-time; nothing stored");
      return std::nullopt;
    }
    const json& cnt = a.body.at("cnt_wing");
    const int64_t cnt_wing =
        cnt.is_string() ? parse::whole_or_throw(cnt.get<std::string>()) : cnt.get<int64_t>();
    std::string grade = a.body.contains("partner_grade") ? text_of(a.body["partner_grade"]) : "";
    if (grade.empty()) grade = "None";
    // Decrypt everything before writing, so a bad answer changes nothing.
    std::vector<std::pair<std::string, std::string>> accounts;
    for (const json& pair : a.body.at("account_info")) {
      const std::string name = text_of(pair.at(0));
      std::string portal_password;
      try {
        portal_password = decrypt(text_of(pair.at(1)), join);
      } catch (const FernetError&) {
        // Kept with an empty password: the user sees the account and can enter it again.
      }
      accounts.emplace_back(name, platform::protect(portal_password));
    }
    const std::string protected_pw = platform::protect(password);

    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    // One user per machine: signing in as someone else replaces the stored user, whose key and
    // e-mail would otherwise go with the new user's accounts.
    SQLite::Statement drop(db, "DELETE FROM pluser WHERE email <> ?");
    drop.bind(1, email);
    drop.exec();
    SQLite::Statement up(
        db,
        "INSERT INTO pluser (email, password, temp1, temp2, temp3) VALUES (?, ?, '1', ?, ?) "
        "ON CONFLICT(email) DO UPDATE SET password = excluded.password, temp2 = excluded.temp2, "
        "temp3 = excluded.temp3");
    up.bind(1, email);
    up.bind(2, protected_pw);
    up.bind(3, join);
    up.bind(4, grade);
    up.exec();
    db.exec("DELETE FROM account");
    SQLite::Statement ins(db, "INSERT OR IGNORE INTO account (sid, password) VALUES (?, ?)");
    for (const auto& [name, pw] : accounts) {
      ins.bind(1, name);
      ins.bind(2, pw);
      ins.exec();
      ins.reset();
    }
    tx.commit();
    return cnt_wing;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool rest_api_add_coupang_accounts(const std::string& account, const std::string& password) {
  const std::string email = stored_email();
  if (email.empty()) return false;
  std::string token;
  try {
    token = encrypt(password);
  } catch (const std::exception&) {
    return false;
  }
  const json req = {
      {"email", email},
      {"cp_accounts", json::array({{{"cp_account", account}, {"cp_password", token}}})}};
  Answer a = call("POST", "/api/rest_api_add_coupang_accounts", &req);
  if (a.kind != Answer::ok) return false;
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db,
                        "INSERT INTO account (sid, password) VALUES (?, ?) "
                        "ON CONFLICT(sid) DO UPDATE SET password = excluded.password");
    q.bind(1, account);
    q.bind(2, platform::protect(password));
    q.exec();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool rest_api_delete_coupang_account(const std::string& account) {
  const std::string email = stored_email();
  if (email.empty()) return false;
  const json req = {{"email", email}, {"account", account}};
  Answer a = call("POST", "/api/rest_api_delete_coupang_account", &req);
  return a.kind == Answer::ok;
}

bool send_password_via_email(const std::string& email) {
  const json req = {{"email", email}};
  Answer a = call("POST", "/api/rest_api_change_password", &req);
  if (a.kind != Answer::ok || !a.body.is_object() || !a.body.contains("link")) return false;
  const std::string link = text_of(a.body["link"]);
  if (link.empty()) return false;
  return send_password_mail(email, link);
}

std::optional<json> rest_api_coupang_accounts() {
  const std::string email = stored_email();
  if (email.empty()) return std::nullopt;
  const json req = {{"email", email}};
  Answer a = call("POST", "/api/rest_api_coupang_accounts", &req);
  if (a.kind != Answer::ok || !a.body.is_object() || !a.body.contains("accounts") ||
      !a.body["accounts"].is_array()) {
    return std::nullopt;
  }
  return a.body["accounts"];
}

std::optional<std::string> rest_api_join_partner(const json& request) {
  const std::string email = stored_email();
  if (email.empty() || !request.is_object()) return std::nullopt;
  json req = json::object();
  for (const char* k : {"p_code", "bank_name", "bank_account", "bank_owner"}) {
    req[k] = request.contains(k) ? request[k] : json("");
  }
  req["email"] = email;
  Answer a = call("POST", "/api/rest_api_join_partner", &req);
  if (a.kind != Answer::ok) return std::nullopt;
  return a.text;
}

const char* to_text(PartnerRefresh r) {
  switch (r) {
    case PartnerRefresh::refreshed:
      return "true";
    case PartnerRefresh::failed:
      return "false";
    case PartnerRefresh::no_partner:
      return "no partner";
  }
  return "false";
}

PartnerRefresh rest_api_partner_info() {
  const std::string email = stored_email();
  Answer a;
  if (!email.empty()) {
    const json req = {{"email", email}};
    a = call("POST", "/api/rest_api_partner_info", &req);
    if (a.kind == Answer::bad_status) return PartnerRefresh::failed;
  }
  try {
    if (a.kind != Answer::ok) throw std::runtime_error("no answer");
    const json cols = json::parse(a.body.at("partner_info").get<std::string>());
    auto field = [&](const char* k) -> const json& { return cols.at(k).at("0"); };
    const std::string p_code = text_of(field("p_code"));
    if (p_code.empty()) return PartnerRefresh::refreshed;  // not a partner: keep what is stored
    static const char* kCounts[] = {"p_user_cnt",     "p_member_cnt",     "p_end_user_cnt",
                                    "point_withdraw", "point_in_process", "point_able",
                                    "point_fail",     "point_expect"};
    std::vector<json> counts;
    for (const char* k : kCounts) counts.push_back(field(k));
    const json& updated = field("updated_at");
    const int64_t ms = updated.is_string() ? parse::whole_or_throw(updated.get<std::string>())
                                           : updated.get<int64_t>();
    const auto instant = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)) -
                         std::chrono::seconds(32400);
    const std::string updated_at = clock::format_local(instant, "%Y-%m-%d %H:%M:%S");
    std::string last_withdraw = "None";
    if (cols.contains("last_withdraw") && cols["last_withdraw"].contains("0") &&
        !cols["last_withdraw"]["0"].is_null()) {
      last_withdraw = text_of(cols["last_withdraw"]["0"]);
    }

    auto db = store::db_conn();
    SQLite::Statement q(
        db,
        "INSERT INTO partner (p_code, p_join_date, p_user_cnt, p_member_cnt, p_end_user_cnt, "
        "point_withdraw, point_in_process, point_able, point_fail, point_expect, updated_at, "
        "last_withdraw) VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(p_code) DO UPDATE SET "
        "p_user_cnt = excluded.p_user_cnt, p_member_cnt = excluded.p_member_cnt, "
        "p_end_user_cnt = excluded.p_end_user_cnt, point_withdraw = excluded.point_withdraw, "
        "point_in_process = excluded.point_in_process, point_able = excluded.point_able, "
        "point_fail = excluded.point_fail, point_expect = excluded.point_expect, "
        "updated_at = excluded.updated_at, last_withdraw = excluded.last_withdraw");
    q.bind(1, p_code);
    store::bind_json(q, 2, field("p_join_date"));
    for (size_t i = 0; i < counts.size(); ++i)
      store::bind_json(q, static_cast<int>(3 + i), counts[i]);
    q.bind(11, updated_at);
    q.bind(12, last_withdraw);
    q.exec();
    return PartnerRefresh::refreshed;
  } catch (const std::exception&) {
    try {
      auto db = store::db_conn();
      db.exec("DELETE FROM partner");
    } catch (const std::exception&) {
    }
    return PartnerRefresh::no_partner;
  }
}

std::string rest_api_partner_withdraw(const json& form) {
  if (!form.is_object() || !form.contains("bill_no") || form["bill_no"].is_null())
    return "input_bill_no";
  const std::string email = stored_email();
  if (email.empty()) return "fail";
  const json req = {{"email", email}, {"bill_no", form["bill_no"]}};
  Answer a = call("POST", "/api/rest_api_partner_withdraw", &req);
  return a.kind == Answer::ok ? "success" : "fail";
}

std::string get_notice() {
  Answer a = call("GET", "/api/rest_api_get_notice", nullptr);
  if (a.kind != Answer::ok || !a.body.is_object() || !a.body.contains("result") ||
      !a.body["result"].is_array()) {
    return "fail";
  }
  try {
    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    SQLite::Statement expire(db, "DELETE FROM notice WHERE end_date < ?");
    expire.bind(1, clock::today());
    expire.exec();
    SQLite::Statement ins(
        db,
        "INSERT OR IGNORE INTO notice (notice_number, is_important, start_date, end_date, title, "
        "content, never_see_again) VALUES (?, ?, ?, ?, ?, ?, 0)");
    for (const json& n : a.body["result"]) {
      int i = 1;
      for (const char* k :
           {"notice_number", "is_important", "start_date", "end_date", "title", "content"}) {
        ins.bind(i++, text_of(n.at(k)));
      }
      ins.exec();
      ins.reset();
    }
    tx.commit();
    return {};
  } catch (const std::exception&) {
    return "fail";
  }
}

void report_error(const std::string& PN, const std::string& account) {
  const json req = {{"PN", PN}, {"account", account}};
  (void)call("POST", "/api/report_error", &req);
}

std::vector<ServiceUser> return_user() {
  std::vector<ServiceUser> users;
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db, "SELECT email, password, temp2 FROM pluser");
    while (q.executeStep()) {
      users.push_back({q.getColumn(0).getString(),
                       platform::unprotect_or_plain(q.getColumn(1).getString()),
                       q.getColumn(2).getString()});
    }
  } catch (const std::exception&) {
    users.clear();
  }
  return users;
}

ordered_json account_info() {
  auto list = get_accounts();
  ordered_json out;
  out["account_number"] = list.size();
  out["account_list"] = list;
  return out;
}

std::vector<std::string> get_accounts() {
  std::vector<std::string> out;
  auto db = store::db_conn();
  SQLite::Statement q(db, "SELECT sid FROM account ORDER BY rowid");
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

EditResult edit_account(
    const std::string& account, const std::string& password,
    const std::function<bool(const std::string&, const std::string&)>& login_check) {
  std::optional<std::string> stored;
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db, "SELECT password FROM account WHERE sid = ?");
    q.bind(1, account);
    if (q.executeStep()) stored = platform::unprotect_or_plain(q.getColumn(0).getString());
  } catch (const std::exception&) {
    return EditResult::failed;
  }
  if (!stored) return EditResult::failed;  // only known accounts are edited; adding is its own path
  if (*stored == password) return EditResult::equal;
  if (login_check && login_check(account, password) &&
      rest_api_add_coupang_accounts(account, password)) {
    return EditResult::changed;
  }
  return EditResult::failed;
}

bool delete_account(const std::string& sid) {
  static const char* kTables[] = {"adsgroup",     "adsreport",
                                  "campaign",     "groupprdlist",
                                  "keyword",      "log",
                                  "optlist",      "\"order\"",
                                  "jet_order",    "prdlist",
                                  "total",        "today_adscosts",
                                  "today_orders", "requested_report_name"};
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  SQLite::Statement acc(db, "DELETE FROM account WHERE sid = ?");
  acc.bind(1, sid);
  acc.exec();
  for (const char* t : kTables) {
    SQLite::Statement q(db, std::string("DELETE FROM ") + t + " WHERE account = ?");
    q.bind(1, sid);
    q.exec();
  }
  db.exec("DELETE FROM optlist WHERE account IS NULL OR account = ''");
  tx.commit();
  return true;
}

ordered_json partner_info() {
  ordered_json out = ordered_json::object();
  auto db = store::db_conn();
  SQLite::Statement q(db, "SELECT * FROM partner ORDER BY rowid");
  const int n = q.getColumnCount();
  for (int i = 0; i < n; ++i) out[q.getColumnName(i)] = ordered_json::object();
  int row = 0;
  while (q.executeStep()) {
    for (int i = 0; i < n; ++i)
      out[q.getColumnName(i)][std::to_string(row)] = column_value(q.getColumn(i));
    ++row;
  }
  return out;
}

std::string be_partner() {
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db, "SELECT temp3 FROM pluser LIMIT 1");
    if (q.executeStep() && !q.getColumn(0).isNull()) {
      const std::string g = q.getColumn(0).getString();
      if (!g.empty() && g != "None") return "true";
    }
  } catch (const std::exception&) {
  }
  return "false";
}

}  // namespace plumaro::service
