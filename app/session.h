// The web session: the user's current choices carried from page to page in a cookie that the
// server signs (HMAC-SHA256 under the installation's session-signing key), plus flash messages.
// The cookie is readable by the client but cannot be changed by it; secrets never go into it
// (see PendingSecrets in web_app.h for the one secret a page sequence needs).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace plumaro::app {

// Keys of the session and their defaults. A page that reads a key nobody wrote yet gets these.
namespace session_key {
inline constexpr const char* account = "account";                // seller account or "all"
inline constexpr const char* account_inform = "account_inform";  // account_info record
inline constexpr const char* start_date = "start_date";          // days before today, 7
inline constexpr const char* end_date = "end_date";              // days before today, 1
inline constexpr const char* type = "type";                      // period kind, "simple"
inline constexpr const char* prdcode = "prdcode";
inline constexpr const char* attention_name = "attention_name";            // "stock"
inline constexpr const char* page_name = "page_name";                      // "ads_main"
inline constexpr const char* attention_groupcode = "attention_groupcode";  // "all"
inline constexpr const char* total_waste = "total_waste";                  // 1000
inline constexpr const char* clickcnt = "clickcnt";                        // 2
inline constexpr const char* groupcode = "groupcode";
inline constexpr const char* group_page_name = "group_page_name";  // "group_main"
inline constexpr const char* target_keyword = "target_keyword";
inline constexpr const char* data_size = "data_size";
inline constexpr const char* keyword = "keyword";
inline constexpr const char* change_account = "change_account";
// The start (WebApp::start_id) in which this session signed in; a session of an earlier start
// counts as signed out.
inline constexpr const char* signed_in = "signed_in";
}  // namespace session_key

// The default of a session key (null for keys without one).
[[nodiscard]] nlohmann::json session_default(const std::string& key);

struct Flash {
  std::string category;  // style classes, e.g. "alert-danger far fa-bell"; may be empty
  std::string message;
};

class Session {
 public:
  Session() = default;
  explicit Session(nlohmann::json data) : data_(std::move(data)) {}

  // The stored value, else the key's default.
  [[nodiscard]] nlohmann::json get(const std::string& key) const;
  // Text form of get(): numbers as their decimal text, null as empty.
  [[nodiscard]] std::string text(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);
  void erase(const std::string& key);

  void flash(const std::string& message, const std::string& category = "");
  // Returns the queued flash messages and removes them from the session.
  [[nodiscard]] std::vector<Flash> take_flashes();

  // A random identifier of this session, created on first use; keys server-side state.
  [[nodiscard]] const std::string& id();

  [[nodiscard]] bool modified() const { return modified_; }
  [[nodiscard]] const nlohmann::json& data() const { return data_; }

 private:
  nlohmann::json data_ = nlohmann::json::object();
  bool modified_ = false;
  std::string id_cache_;
};

// Cookie value: base64url(JSON) "." base64url(HMAC-SHA256(key, first part)).
[[nodiscard]] std::string encode_session(const nlohmann::json& data, const std::string& key);
// The session data, or nothing when the value is malformed or its signature does not verify.
[[nodiscard]] std::optional<nlohmann::json> decode_session(const std::string& cookie,
                                                           const std::string& key);

// The signing key as bytes from its settings form (32 hex digits); throws std::invalid_argument.
[[nodiscard]] std::string signing_key_bytes(const std::string& hex);
// A fresh random key in settings form.
[[nodiscard]] std::string new_signing_key_hex();
// Random bytes as lower-case hex.
[[nodiscard]] std::string random_hex(size_t bytes);

}  // namespace plumaro::app
