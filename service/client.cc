/*
 * Talks to the maker's web service and keeps the local copy of what it answers: the signed-in
 * user, the seller accounts, the partner figures and the notices. Requests go through one helper
 * that turns a failed transfer, an error status or unreadable JSON into a failure value. Most
 * calls first read the user's e-mail from the store, so a sign-in has to come before them. Answers
 * to be stored are checked for form before they are written, and store access runs inside
 * run_step, which gives failures a common wording. The remaining functions read or change the
 * local tables without the network.
 */
#include "service/client.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <optional>

#include "common/clock.h"
#include "common/http.h"
#include "common/log.h"
#include "common/operation.h"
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
// Bounds the connection phase separately, so a host that does not respond is given up on before
// the limit for the whole call.
constexpr auto kConnectTimeout = 10s;
constexpr auto kCallTimeout = 20s;

// What a local step says when the store threw (locked, damaged, full); the store's own text goes
// to the details and the log.
constexpr const char* kStoreFailed = "the local store could not be read or written";

// A 200 answer of the service: its JSON and its text.
struct Answer {
  json body;
  // Kept exactly as received, for the caller that passes the answer on unparsed.
  std::string text;
};

// The service's own word on an error status, when its body carries one ({"message": ...}).
std::string said_by_service(const std::string& body) {
  // With exceptions switched off, a body that is not JSON gives a discarded value, which is not an
  // object and so ends in the empty string.
  const json j = json::parse(body, nullptr, false);
  if (j.is_object() && j.contains("message") && j["message"].is_string())
    return j["message"].get<std::string>();
  return {};
}

// `refused`, when given, is set when the service answered with an error status (it was reached and
// said no), as against no answer or an unreadable one.
Result<Answer> call(const std::string& method, const std::string& path, const json* body,
                    bool* refused = nullptr) {
  http::Response res;
  try {
    http::Request req;
    req.method = method;
    // require throws when the address is not set, and dump below throws on text that is not valid
    // UTF-8. Both happen inside the try so that callers get a failure and no exception.
    req.url =
        require(settings().service_base_url, "[service] base_url", "The maker's service") + path;
    // Passwords and tokens travel here: https only, unless the installation allows plain http
    // (the simulator and tests serve on loopback without TLS).
    req.https_only = !settings().storage_allow_http;
    req.connect_timeout = kConnectTimeout;
    req.timeout = kCallTimeout;
    req.headers = {{"Accept", "application/json"}};
    // A null body, as in the notices' GET, sends neither content nor a content type.
    if (body) {
      req.body = body->dump();
      req.headers.emplace_back("Content-Type", "application/json");
    }
    res = http::perform(req);
  } catch (const std::exception& e) {
    // The address is not set, plain http is not allowed, or the transfer failed: the request
    // builder and the transfer report these by throwing.
    return fail(std::string("the maker's service was not reached: ") + e.what(), {path});
  }
  // 200 is the one status taken as success; a 201 or 204 is reported as an error status too.
  if (res.status != 200) {
    if (refused) *refused = true;
    std::string why = "the maker's service answered status " + std::to_string(res.status);
    if (const std::string said = said_by_service(res.body); !said.empty()) why += ": " + said;
    return fail(why, {path});
  }
  Answer a{json::parse(res.body, nullptr, false), res.body};
  if (a.body.is_discarded()) return fail("the maker's service answered with no JSON", {path});
  return a;
}

// An answer not in the form the call expects; `what` names the part that is missing or wrong.
Failure unusable(const std::string& path, const std::string& what) {
  return fail("the maker's service's answer is not in its form: " + what, {path});
}

// Lets the service send a field as text or as another JSON type: "7" and 7 both give 7, null gives
// the empty string, and an object or list gives its JSON text.
std::string text_of(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

// Goes by the type of the stored value, not the column's declared type, since SQLite can hold
// different types in one column.
json column_value(const SQLite::Column& c) {
  if (c.isNull()) return nullptr;
  if (c.isInteger()) return c.getInt64();
  if (c.isFloat()) return c.getDouble();
  return c.getString();
}

// The signed-in user's e-mail, which every call about the user's own records carries.
Result<std::string> user_email() {
  return run_step(
      "reading the service user",
      []() -> Result<std::string> {
        auto db = store::db_conn();
        SQLite::Statement q(db, "SELECT email FROM pluser LIMIT 1");
        // A row with a NULL or empty e-mail counts as nobody signed in, so callers never send an
        // empty address.
        if (q.executeStep() && !q.getColumn(0).isNull() && !q.getColumn(0).getString().empty())
          return q.getColumn(0).getString();
        return fail("no user of the maker's service is signed in on this machine");
      },
      kStoreFailed);
}

// What a sign-in answer holds, read and decrypted before anything is written.
struct SignIn {
  // Later stored as temp2 of pluser; it is also the key for the passwords in the same answer.
  std::string join;
  std::string grade;
  // Not stored; it is handed back to the caller as the result of the sign-in.
  int64_t cnt_wing = 0;
  std::vector<std::pair<std::string, std::string>> accounts;  // name, protected password
};

// Reads the whole answer into memory, so a fault in the last account still leaves the local tables
// untouched. A password that fails to decrypt with FernetError costs only that password; other
// exceptions refuse the whole answer.
Result<SignIn> read_sign_in(const json& body) {
  static const std::string kPath = "/api/rest_api_login";
  if (!body.is_object()) return unusable(kPath, "not an object");
  SignIn in;
  try {
    in.join = text_of(body.at("datetime_join"));
    // The join date-time is the key of the user's seller passwords: without it nothing of the
    // answer can be read or stored, and no other user's key may stand in for it.
    if (in.join.empty()) return unusable(kPath, "no join date-time; nothing stored");
    // Accepts the number 3 as well as the text "3".
    const json& cnt = body.at("cnt_wing");
    in.cnt_wing =
        cnt.is_string() ? parse::whole_or_throw(cnt.get<std::string>()) : cnt.get<int64_t>();
    in.grade = body.contains("partner_grade") ? text_of(body["partner_grade"]) : "";
    // Stored as the word None, which be_partner reads as no grade.
    if (in.grade.empty()) in.grade = "None";
    for (const json& pair : body.at("account_info")) {
      const std::string name = text_of(pair.at(0));
      std::string portal_password;
      try {
        // The key is passed in from this answer because the new user's join date-time is not in
        // the store yet.
        portal_password = decrypt(text_of(pair.at(1)), in.join);
      } catch (const FernetError&) {
        // Kept with an empty password: the user sees the account and can enter it again.
      }
      // Protected here, ahead of the transaction, so a failure to protect also stops the sign-in
      // before anything is written.
      in.accounts.emplace_back(name, platform::protect(portal_password));
    }
  } catch (const std::exception& e) {
    // nlohmann's accessors and the number reader throw on a missing or mistyped field.
    return unusable(kPath, e.what());
  }
  return in;
}
}  // namespace

// For callers that treat a store failure and a missing user alike: both give the empty string.
std::string stored_email() {
  auto email = user_email();
  return email ? *email : std::string();
}

// Asks the service, reads the whole answer, then replaces the stored user and the seller accounts
// together. Returns the answer's cnt_wing. Until the last step begins, a failure leaves the
// previous user and accounts in place.
Result<int64_t> rest_api_Login(const std::string& email, const std::string& password) {
  const json req = {{"email", email}, {"password", password}};
  auto a = call("POST", "/api/rest_api_login", &req);
  if (!a) return a.failure();
  auto in = read_sign_in(a->body);
  if (!in) {
    log_error("sign-in: " + in.failure().text());
    return in.failure();
  }
  return run_step(
      "storing the signed-in user",
      [&]() -> Result<int64_t> {
        const std::string protected_pw = platform::protect(password);
        auto db = store::db_conn();
        // Rolled back when it goes out of scope without a commit, so a failure partway cannot
        // leave the new user with the old accounts.
        SQLite::Transaction tx(db);
        // One user per machine: signing in as someone else replaces the stored user, whose key
        // and e-mail would otherwise go with the new user's accounts.
        SQLite::Statement drop(db, "DELETE FROM pluser WHERE email <> ?");
        drop.bind(1, email);
        drop.exec();
        // temp1 is set on the first insert and is absent from the update list, so signing in again
        // as the same user keeps its current value.
        SQLite::Statement up(db,
                             "INSERT INTO pluser (email, password, temp1, temp2, temp3) VALUES (?, "
                             "?, '1', ?, ?) ON CONFLICT(email) DO UPDATE SET password = "
                             "excluded.password, temp2 = excluded.temp2, temp3 = excluded.temp3");
        up.bind(1, email);
        up.bind(2, protected_pw);
        up.bind(3, in->join);
        up.bind(4, in->grade);
        up.exec();
        // The service's list replaces the local one completely; accounts missing from the answer
        // disappear from this table, while their report data in other tables is not touched here.
        db.exec("DELETE FROM account");
        // If the answer names an account twice, the first entry stays and the second is skipped.
        SQLite::Statement ins(db, "INSERT OR IGNORE INTO account (sid, password) VALUES (?, ?)");
        for (const auto& [name, pw] : in->accounts) {
          ins.bind(1, name);
          ins.bind(2, pw);
          ins.exec();
          // SQLite does not accept new bindings on a statement that has been stepped and not
          // reset.
          ins.reset();
        }
        tx.commit();
        return in->cnt_wing;
      },
      kStoreFailed);
}

// Sends the account to the service first and stores it locally only after a 200, so a refusal
// leaves the local password as it was. The password travels sealed with the user's key and is
// stored under the platform's protection, two separate forms of the same text. An account that
// already exists gets the new password.
Status rest_api_add_coupang_accounts(const std::string& account, const std::string& password) {
  auto email = user_email();
  if (!email) return email.failure();
  std::string token;
  try {
    token = encrypt(password);
  } catch (const std::exception& e) {
    // No join date-time stored (NoKeyText) or the data key could not be read.
    return fail("the password could not be sealed for the maker's service", {e.what()});
  }
  // The innermost braces form one object and json::array makes a list of it: the service receives
  // a list even for a single account.
  const json req = {
      {"email", *email},
      {"cp_accounts", json::array({{{"cp_account", account}, {"cp_password", token}}})}};
  if (auto a = call("POST", "/api/rest_api_add_coupang_accounts", &req); !a) return a.failure();
  return run_step(
      "storing the added seller account",
      [&]() -> Status {
        auto db = store::db_conn();
        SQLite::Statement q(db,
                            "INSERT INTO account (sid, password) VALUES (?, ?) "
                            "ON CONFLICT(sid) DO UPDATE SET password = excluded.password");
        q.bind(1, account);
        q.bind(2, platform::protect(password));
        q.exec();
        return ok();
      },
      kStoreFailed);
}

// Tells the service only. The local account and its data are removed by delete_account, which has
// to be called separately.
Status rest_api_delete_coupang_account(const std::string& account) {
  auto email = user_email();
  if (!email) return email.failure();
  const json req = {{"email", *email}, {"account", account}};
  if (auto a = call("POST", "/api/rest_api_delete_coupang_account", &req); !a) return a.failure();
  return ok();
}

// The service supplies a link and this program sends the mail itself, so success needs both the
// service's answer and working mail settings. No signed-in user is needed, as the address is an
// argument.
Status send_password_via_email(const std::string& email) {
  const json req = {{"email", email}};
  static const std::string kPath = "/api/rest_api_change_password";
  auto a = call("POST", kPath, &req);
  if (!a) return a.failure();
  if (!a->body.is_object() || !a->body.contains("link")) return unusable(kPath, "no link");
  const std::string link = text_of(a->body["link"]);
  if (link.empty()) return unusable(kPath, "an empty link");
  if (!send_password_mail(email, link))
    return fail("the password-change mail could not be sent (see the [mail] settings)");
  return ok();
}

// Hands the service's list on unchanged after checking that it is a list; the local account table
// is neither read nor updated.
Result<json> rest_api_coupang_accounts() {
  auto email = user_email();
  if (!email) return email.failure();
  const json req = {{"email", *email}};
  static const std::string kPath = "/api/rest_api_coupang_accounts";
  auto a = call("POST", kPath, &req);
  if (!a) return a.failure();
  if (!a->body.is_object() || !a->body.contains("accounts") || !a->body["accounts"].is_array())
    return unusable(kPath, "no list of accounts");
  return a->body["accounts"];
}

Result<std::string> rest_api_join_partner(const json& request) {
  if (!request.is_object()) return fail("the partner application is not a form");
  auto email = user_email();
  if (!email) return email.failure();
  json req = json::object();
  // Copies these four fields and drops the rest of the form; one that is missing is sent as an
  // empty string. The e-mail comes from the store, so the form cannot apply for another user.
  for (const char* k : {"p_code", "bank_name", "bank_account", "bank_owner"}) {
    req[k] = request.contains(k) ? request[k] : json("");
  }
  req["email"] = *email;
  auto a = call("POST", "/api/rest_api_join_partner", &req);
  if (!a) return a.failure();
  return a->text;
}

// Folds the result into three words; the reason for a failure is lost here.
const char* to_text(const Result<PartnerRefresh>& r) {
  if (!r) return "false";
  return *r == PartnerRefresh::refreshed ? "true" : "no partner";
}

namespace {
// Stores the figures of a partner_info answer; a failure says what of the answer was unusable.
Result<PartnerRefresh> store_partner(const json& body) {
  try {
    // partner_info is a string that itself contains JSON, hence the second parse. Inside, each
    // column maps row numbers to values, as in {"p_code":{"0":"AB1"}}, and row 0 is the one read.
    const json cols = json::parse(body.at("partner_info").get<std::string>());
    // The return type is spelled out to hand back a reference into cols; without it each call
    // would copy the value.
    auto field = [&](const char* k) -> const json& { return cols.at(k).at("0"); };
    const std::string p_code = text_of(field("p_code"));
    if (p_code.empty()) return PartnerRefresh::refreshed;  // not a partner: keep what is stored
    // Must keep the order of the columns in the INSERT below, since the values are bound by
    // position.
    static const char* kCounts[] = {"p_user_cnt",     "p_member_cnt",     "p_end_user_cnt",
                                    "point_withdraw", "point_in_process", "point_able",
                                    "point_fail",     "point_expect"};
    std::vector<json> counts;
    for (const char* k : kCounts) counts.push_back(field(k));
    const json& updated = field("updated_at");
    const int64_t ms = updated.is_string() ? parse::whole_or_throw(updated.get<std::string>())
                                           : updated.get<int64_t>();
    // The stamp counts milliseconds, and nine hours (32,400 s) are taken off before it is written
    // as local time. For example, 1704186000000 is 2024-01-02 09:00 UTC and becomes 00:00 UTC,
    // which reads 09:00 again on a clock nine hours ahead of UTC.
    const auto instant = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)) -
                         std::chrono::seconds(32400);
    const std::string updated_at = clock::format_local(instant, "%Y-%m-%d %H:%M:%S");
    // A missing, empty or null column is stored as the word None, so the column always receives
    // text.
    std::string last_withdraw = "None";
    if (cols.contains("last_withdraw") && cols["last_withdraw"].contains("0") &&
        !cols["last_withdraw"]["0"].is_null()) {
      last_withdraw = text_of(cols["last_withdraw"]["0"]);
    }

    auto db = store::db_conn();
    // The update list leaves out p_join_date, so the date stored with the first insert of a p_code
    // stays.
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
    // The eight counts fill parameters 3 to 10, between p_join_date at 2 and updated_at at 11.
    for (size_t i = 0; i < counts.size(); ++i)
      store::bind_json(q, static_cast<int>(3 + i), counts[i]);
    q.bind(11, updated_at);
    q.bind(12, last_withdraw);
    q.exec();
    return PartnerRefresh::refreshed;
  } catch (const std::exception& e) {
    // A missing or mistyped field (nlohmann's accessors throw), or the store refusing the row.
    return fail("the partner figures could not be stored", {e.what()});
  }
}
}  // namespace

// Decides between keeping and emptying the stored figures. An error status from the service keeps
// them and returns the failure. No signed-in user, no answer, or an answer that cannot be stored
// empties the table and returns no_partner, which is a success value; the reason then goes to the
// log.
Result<PartnerRefresh> rest_api_partner_info() {
  Failure why;
  if (auto email = user_email(); !email) {
    why = email.failure();
  } else {
    const json req = {{"email", *email}};
    bool refused = false;
    // refused has to be passed along because the failure value alone does not tell an error status
    // from a lost connection.
    auto a = call("POST", "/api/rest_api_partner_info", &req, &refused);
    // An error status is the service refusing: the stored figures stay.
    if (refused) return a.failure();
    if (a) {
      auto stored = store_partner(a->body);
      if (stored) return stored;
      why = stored.failure();
    } else {
      why = a.failure();
    }
  }
  // No answer or an unusable one: the figures shown would no longer be the service's.
  log_error("partner figures emptied: " + why.text());
  Status emptied = run_step(
      "emptying the partner figures",
      [] {
        auto db = store::db_conn();
        db.exec("DELETE FROM partner");
        return ok();
      },
      kStoreFailed);
  if (!emptied) return emptied.failure();
  return PartnerRefresh::no_partner;
}

// A failed request and a missing bill number get different words, so the caller can ask for the
// number again.
const char* to_text(const Result<Withdrawal>& r) {
  if (!r) return "fail";
  return *r == Withdrawal::requested ? "success" : "input_bill_no";
}

Result<Withdrawal> rest_api_partner_withdraw(const json& form) {
  // Checked before the store or the service is touched. Missing and null count as not given; an
  // empty string is passed on to the service.
  if (!form.is_object() || !form.contains("bill_no") || form["bill_no"].is_null())
    return Withdrawal::input_bill_no;
  auto email = user_email();
  if (!email) return email.failure();
  const json req = {{"email", *email}, {"bill_no", form["bill_no"]}};
  if (auto a = call("POST", "/api/rest_api_partner_withdraw", &req); !a) return a.failure();
  return Withdrawal::requested;
}

// Checks every notice for all six fields before the first write, so one incomplete notice refuses
// the whole answer and the stored notices stay as they were.
Status get_notice() {
  static const std::string kPath = "/api/rest_api_get_notice";
  auto a = call("GET", kPath, nullptr);
  if (!a) return a.failure();
  if (!a->body.is_object() || !a->body.contains("result") || !a->body["result"].is_array())
    return unusable(kPath, "no list of notices");
  const json& notices = a->body["result"];
  for (const json& n : notices) {
    for (const char* k :
         {"notice_number", "is_important", "start_date", "end_date", "title", "content"}) {
      if (!n.is_object() || !n.contains(k))
        return unusable(kPath, std::string("a notice without ") + k);
    }
  }
  return run_step(
      "storing the notices",
      [&] {
        auto db = store::db_conn();
        SQLite::Transaction tx(db);
        // Dates are compared as text, which gives the right order for YYYY-MM-DD. The comparison
        // is strict, so a notice that ends today stays for today.
        SQLite::Statement expire(db, "DELETE FROM notice WHERE end_date < ?");
        expire.bind(1, clock::today());
        expire.exec();
        // New rows start with never_see_again at 0. A row that clashes with a stored one is
        // skipped, so the stored row keeps its own mark.
        SQLite::Statement ins(db,
                              "INSERT OR IGNORE INTO notice (notice_number, is_important, "
                              "start_date, end_date, title, content, never_see_again) VALUES (?, "
                              "?, ?, ?, ?, ?, 0)");
        for (const json& n : notices) {
          int i = 1;
          // Same order as the first six columns of the INSERT, because i counts the parameters
          // along with this list. All values are bound as text.
          for (const char* k :
               {"notice_number", "is_important", "start_date", "end_date", "title", "content"}) {
            ins.bind(i++, text_of(n[k]));
          }
          ins.exec();
          ins.reset();
        }
        tx.commit();
        return ok();
      },
      kStoreFailed);
}

Status report_error(const std::string& PN, const std::string& account) {
  const json req = {{"PN", PN}, {"account", account}};
  if (auto a = call("POST", "/api/report_error", &req); !a) return a.failure();
  return ok();
}

// Gives the password in readable form and temp2, the join date-time that serves as the key for the
// seller passwords. With nobody signed in the list is empty, which is not a failure.
Result<std::vector<ServiceUser>> return_user() {
  return run_step(
      "reading the service user",
      []() -> Result<std::vector<ServiceUser>> {
        std::vector<ServiceUser> users;
        auto db = store::db_conn();
        SQLite::Statement q(db, "SELECT email, password, temp2 FROM pluser");
        while (q.executeStep()) {
          users.push_back({q.getColumn(0).getString(),
                           platform::unprotect_or_plain(q.getColumn(1).getString()),
                           q.getColumn(2).getString()});
        }
        return users;
      },
      kStoreFailed);
}

Result<ordered_json> account_info() {
  auto list = get_accounts();
  if (!list) return list.failure();
  ordered_json out;
  // The number of accounts, not an identifier.
  out["account_number"] = list->size();
  out["account_list"] = *list;
  return out;
}

Result<std::vector<std::string>> get_accounts() {
  return run_step(
      "reading the seller accounts",
      []() -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        auto db = store::db_conn();
        // Row order is the order of insertion, so after a sign-in the accounts appear as the
        // service listed them.
        SQLite::Statement q(db, "SELECT sid FROM account ORDER BY rowid");
        while (q.executeStep()) out.push_back(q.getColumn(0).getString());
        return out;
      },
      kStoreFailed);
}

// Runs from the cheapest check to the one with lasting effect: compare with the stored password,
// try the new one at the portal, then send and store it through rest_api_add_coupang_accounts.
// Nothing is changed unless the portal accepted the password.
Result<EditResult> edit_account(
    const std::string& account, const std::string& password,
    const std::function<Status(const std::string&, const std::string&)>& login_check) {
  auto stored = run_step(
      "reading the seller account's password",
      [&]() -> Result<std::optional<std::string>> {
        auto db = store::db_conn();
        SQLite::Statement q(db, "SELECT password FROM account WHERE sid = ?");
        q.bind(1, account);
        // Two layers of result: a failure means the store could not be read, while an empty
        // optional means there is no such account.
        if (!q.executeStep()) return std::optional<std::string>();
        return std::optional<std::string>(platform::unprotect_or_plain(q.getColumn(0).getString()));
      },
      kStoreFailed);
  if (!stored) return stored.failure();
  // Only known accounts are edited; adding is its own path.
  if (!*stored) return fail(account + " is not a stored seller account");
  // An unchanged password ends here without a portal sign-in or a call to the service.
  if (**stored == password) return EditResult::equal;
  // An empty std::function would throw when called, so a missing check is reported as a failure
  // instead.
  if (!login_check) return fail("the seller portal's sign-in check is not available");
  if (Status checked = login_check(account, password); !checked)
    return fail("the seller portal did not take the new password: " + checked.error(),
                checked.failure().details);
  if (Status sent = rest_api_add_coupang_accounts(account, password); !sent) return sent.failure();
  return EditResult::changed;
}

Status delete_account(const std::string& sid) {
  // The tables cleared by their account column; a new table with per-account rows has to be added
  // here or its rows will stay. order is an SQL keyword and needs its quotes.
  static const char* kTables[] = {"adsgroup",     "adsreport",
                                  "campaign",     "groupprdlist",
                                  "keyword",      "log",
                                  "optlist",      "\"order\"",
                                  "jet_order",    "prdlist",
                                  "total",        "today_adscosts",
                                  "today_orders", "requested_report_name"};
  return run_step(
      "removing a seller account's data",
      [&] {
        auto db = store::db_conn();
        // One transaction over all the tables, so a failure in one of them brings back the account
        // and its data together.
        SQLite::Transaction tx(db);
        SQLite::Statement acc(db, "DELETE FROM account WHERE sid = ?");
        acc.bind(1, sid);
        acc.exec();
        for (const char* t : kTables) {
          // A table name cannot be a bound parameter. The name comes from the fixed list above,
          // while sid is bound.
          SQLite::Statement q(db, std::string("DELETE FROM ") + t + " WHERE account = ?");
          q.bind(1, sid);
          q.exec();
        }
        // Also clears option rows that belong to no account, whichever account is being removed.
        db.exec("DELETE FROM optlist WHERE account IS NULL OR account = ''");
        tx.commit();
        return ok();
      },
      kStoreFailed);
}

// Gives the table in the column, row number, value shape that the service uses, such as
// {"p_code":{"0":"AB1"}}.
Result<ordered_json> partner_info() {
  return run_step(
      "reading the partner figures",
      []() -> Result<ordered_json> {
        ordered_json out = ordered_json::object();
        auto db = store::db_conn();
        SQLite::Statement q(db, "SELECT * FROM partner ORDER BY rowid");
        const int n = q.getColumnCount();
        // The columns are set up before any row is read, so an empty table still gives every
        // column, each with an empty object.
        for (int i = 0; i < n; ++i) out[q.getColumnName(i)] = ordered_json::object();
        int row = 0;
        while (q.executeStep()) {
          for (int i = 0; i < n; ++i)
            out[q.getColumnName(i)][std::to_string(row)] = column_value(q.getColumn(i));
          ++row;
        }
        return out;
      },
      kStoreFailed);
}

// No user, a NULL or empty grade and the word None all mean false; a failure is left for the case
// that the store could not be read. The grade is the one saved at the last sign-in.
Result<bool> be_partner() {
  return run_step(
      "reading the partner grade",
      []() -> Result<bool> {
        auto db = store::db_conn();
        SQLite::Statement q(db, "SELECT temp3 FROM pluser LIMIT 1");
        if (!q.executeStep() || q.getColumn(0).isNull()) return false;
        const std::string g = q.getColumn(0).getString();
        return !g.empty() && g != "None";
      },
      kStoreFailed);
}

}  // namespace plumaro::service
