// Client of the maker's service and the local records that mirror it: the service user
// (`pluser`), the seller accounts (`account`), notices (`notice`) and partner figures (`partner`).
// Every call blocks the calling thread until the service answers or its time-out passes
// (connect 10 s, whole call 20 s). A call fails on no answer, a status other than 200 or a body
// that is not JSON (a proxy's page is not the service's consent); a failed call answers false (or
// the word its operation names) and changes nothing local. Passwords kept locally are protected
// with the user's data key.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace plumaro::service {

using nlohmann::json;
using nlohmann::ordered_json;

// ---- Calls to the maker's service ----

// Signs in; on success stores the user (replacing a different stored user) and rebuilds the local
// seller accounts from the answer. Returns `cnt_wing`, or nullopt on failure.
[[nodiscard]] std::optional<int64_t> rest_api_Login(const std::string& email,
                                                    const std::string& password);

// Sends the account with its password as a Fernet token; on success stores it locally.
[[nodiscard]] bool rest_api_add_coupang_accounts(const std::string& account,
                                                 const std::string& password);

[[nodiscard]] bool rest_api_delete_coupang_account(const std::string& account);

// Asks the service for the password-change link and mails it to `email`. True after the mail went.
[[nodiscard]] bool send_password_via_email(const std::string& email);

// The service's list of seller account records (`account`, `password` token), or nullopt.
[[nodiscard]] std::optional<json> rest_api_coupang_accounts();

// Adds the user's e-mail to the page's request (`p_code`, `bank_name`, `bank_account`,
// `bank_owner`) and returns the service's answer text, or nullopt.
[[nodiscard]] std::optional<std::string> rest_api_join_partner(const json& request);

enum class PartnerRefresh { refreshed, failed, no_partner };
// Refreshes `partner`. `failed` on an error status (nothing changes); `no_partner` when the service
// is unreachable or its answer unusable (then `partner` is emptied).
[[nodiscard]] PartnerRefresh rest_api_partner_info();
[[nodiscard]] const char* to_text(PartnerRefresh r);  // "true", "false", "no partner"

// "success", "fail", or "input_bill_no" (without contacting the service) when the form lacks it.
[[nodiscard]] std::string rest_api_partner_withdraw(const json& form);

// Fetches the notices: drops stored ones whose end date has passed, inserts new ones (a stored
// notice keeps its text and its never-see-again flag). Empty text, or "fail" (nothing changed).
[[nodiscard]] std::string get_notice();

// Reports a failed step (`PN`) to the service; the answer is not read, failures are swallowed.
void report_error(const std::string& PN, const std::string& account);

// ---- Local operations ----

struct ServiceUser {
  std::string email;
  std::string password;  // unprotected
  std::string temp2;     // join date-time
};
[[nodiscard]] std::vector<ServiceUser> return_user();

// {"account_number": N, "account_list": [sid, ...]} in table order.
[[nodiscard]] ordered_json account_info();
[[nodiscard]] std::vector<std::string> get_accounts();

enum class EditResult { changed, failed, equal };
// Checks a new portal password (through `login_check`, the portal sign-in check) and hands it to
// the service. `equal` when it is the stored one; `failed` for an unknown login name, a failed
// check or a refusing service.
[[nodiscard]] EditResult edit_account(
    const std::string& account, const std::string& password,
    const std::function<bool(const std::string&, const std::string&)>& login_check);

// Removes every local row of a seller account (collection data, ads, logs, today's figures).
bool delete_account(const std::string& sid);

// `partner` in column form: column -> {row position -> value}; empty maps without rows.
[[nodiscard]] ordered_json partner_info();
// "true" when the stored partner grade is neither empty nor "None".
[[nodiscard]] std::string be_partner();

// The stored e-mail of the service user, or empty.
[[nodiscard]] std::string stored_email();

}  // namespace plumaro::service
