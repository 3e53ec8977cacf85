// Client of the maker's service and the local records that mirror it: the service user
// (`pluser`), the seller accounts (`account`), notices (`notice`) and partner figures (`partner`).
// Every call blocks the calling thread until the service answers or its time-out passes
// (connect 10 s, whole call 20 s). A call fails on no answer, a status other than 200 or a body
// that is not JSON (a proxy's page is not the service's consent); a failed call changes nothing
// local unless its comment says otherwise. Failures say why: the address not set, no answer, the
// status with the service's own message, an answer not in its form, the local store's error.
// Nothing here throws. Passwords kept locally are protected with the user's data key.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"

namespace plumaro::service {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- Calls to the maker's service ----

// Signs in; on success stores the user (replacing a different stored user) and rebuilds the local
// seller accounts from the answer. Returns `cnt_wing`.
[[nodiscard]] Result<int64_t> rest_api_Login(const std::string& email, const std::string& password);

// Sends the account with its password as a Fernet token; on success stores it locally.
[[nodiscard]] Status rest_api_add_coupang_accounts(const std::string& account,
                                                   const std::string& password);

[[nodiscard]] Status rest_api_delete_coupang_account(const std::string& account);

// Asks the service for the password-change link and mails it to `email`; ok after the mail went.
[[nodiscard]] Status send_password_via_email(const std::string& email);

// The service's list of seller account records (`account`, `password` token), an array.
[[nodiscard]] Result<json> rest_api_coupang_accounts();

// Adds the user's e-mail to the page's request (`p_code`, `bank_name`, `bank_account`,
// `bank_owner`) and returns the service's answer text (its own result word is in it).
[[nodiscard]] Result<std::string> rest_api_join_partner(const json& request);

// What a refresh of the partner figures did. A failure is an error status: nothing changed.
enum class PartnerRefresh {
  refreshed,   // stored, or kept as they were when the service names no partnership
  no_partner,  // no answer or an unusable one: `partner` was emptied (the reason is logged)
};
[[nodiscard]] Result<PartnerRefresh> rest_api_partner_info();
// The word the partner pages use: "true", "false" (a failure) or "no partner".
[[nodiscard]] const char* to_text(const Result<PartnerRefresh>& r);

// What a withdrawal request came to when the service was not refusing it.
enum class Withdrawal {
  requested,      // the service took it ("success")
  input_bill_no,  // the form lacks the bill number; nothing was sent
};
[[nodiscard]] Result<Withdrawal> rest_api_partner_withdraw(const json& form);
// "success", "input_bill_no", or "fail" for a failure: the words the withdrawal form reads.
[[nodiscard]] const char* to_text(const Result<Withdrawal>& r);

// Fetches the notices: drops stored ones whose end date has passed, inserts new ones (a stored
// notice keeps its text and its never-see-again flag). On failure nothing changed.
[[nodiscard]] Status get_notice();

// Reports a failed step (`PN`) to the service; ok once it answered 200 with JSON (what the JSON
// says is not read).
[[nodiscard]] Status report_error(const std::string& PN, const std::string& account);

// ---- Local operations ----

struct ServiceUser {
  std::string email;
  std::string password;  // unprotected
  std::string temp2;     // join date-time
};
[[nodiscard]] Result<std::vector<ServiceUser>> return_user();

// {"account_number": N, "account_list": [sid, ...]} in table order.
[[nodiscard]] Result<ordered_json> account_info();
[[nodiscard]] Result<std::vector<std::string>> get_accounts();

enum class EditResult {
  changed,  // the portal took the new password and so did the service
  equal,    // it is the stored one; nothing was checked or sent
};
// Checks a new portal password (through `login_check`, the portal sign-in check) and hands it to
// the service. Fails for an unknown login name, a refused check or a refusing service, saying
// which.
[[nodiscard]] Result<EditResult> edit_account(
    const std::string& account, const std::string& password,
    const std::function<Status(const std::string&, const std::string&)>& login_check);

// Removes every local row of a seller account (collection data, ads, logs, today's figures).
[[nodiscard]] Status delete_account(const std::string& sid);

// `partner` in column form: column -> {row position -> value}; empty maps without rows.
[[nodiscard]] Result<ordered_json> partner_info();
// True when the stored partner grade is neither empty nor "None".
[[nodiscard]] Result<bool> be_partner();

// The stored e-mail of the service user; empty when there is none or the store cannot be read
// (for the error capture, which then reports nothing).
[[nodiscard]] std::string stored_email();

}  // namespace plumaro::service
