/*
 * Keeps one visitor's choices in a single JSON object and turns it into a signed cookie value and
 * back. Reads fall through to a fixed table of defaults; writes change the object and raise the
 * modified flag. Queued messages and the session's identifier sit in that same object, so they
 * travel in the cookie too. Encoding and decoding need the same key bytes.
 */
#include "app/session.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "common/digest.h"
#include "common/encoding.h"

namespace plumaro::app {
using nlohmann::json;

namespace {
constexpr const char* kFlashes = "_flashes";
constexpr const char* kId = "_id";

}  // namespace

json session_default(const std::string& key) {
  static const json defaults = {
      {session_key::account, "all"},
      {session_key::start_date, 7},
      {session_key::end_date, 1},
      {session_key::type, "simple"},
      {session_key::attention_name, "stock"},
      {session_key::page_name, "ads_main"},
      {session_key::attention_groupcode, "all"},
      {session_key::total_waste, 1000},
      {session_key::clickcnt, 2},
      {session_key::group_page_name, "group_main"},
  };
  auto it = defaults.find(key);
  return it == defaults.end() ? json() : *it;
}

json Session::get(const std::string& key) const {
  auto it = data_.find(key);
  return it == data_.end() ? session_default(key) : *it;
}

std::string Session::text(const std::string& key) const {
  json v = get(key);
  // Strings are returned directly because dump() would put quotes around them; null is caught too,
  // or it would read as "null".
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  return v.dump();
}

void Session::set(const std::string& key, json value) {
  data_[key] = std::move(value);
  modified_ = true;
}

void Session::erase(const std::string& key) {
  if (data_.erase(key)) modified_ = true;
}

void Session::flash(const std::string& message, const std::string& category) {
  // A missing key starts out as null, which push_back turns into an array.
  data_[kFlashes].push_back(json::array({category, message}));
  modified_ = true;
}

std::vector<Flash> Session::take_flashes() {
  std::vector<Flash> out;
  auto it = data_.find(kFlashes);
  if (it == data_.end()) return out;
  // Entries of any other shape are dropped. The messages are copied out before the erase below
  // invalidates the iterator.
  for (const auto& f : *it) {
    if (f.is_array() && f.size() == 2 && f[0].is_string() && f[1].is_string())
      out.push_back({f[0].get<std::string>(), f[1].get<std::string>()});
  }
  data_.erase(kFlashes);
  modified_ = true;
  return out;
}

const std::string& Session::id() {
  if (id_cache_.empty()) {
    auto it = data_.find(kId);
    // 32 is the hex length of 16 random bytes; a stored value of another length or type is
    // replaced.
    if (it != data_.end() && it->is_string() && it->get<std::string>().size() == 32) {
      id_cache_ = it->get<std::string>();
    } else {
      id_cache_ = random_hex(16);
      data_[kId] = id_cache_;
      modified_ = true;
    }
  }
  return id_cache_;
}

std::string encode_session(const json& data, const std::string& key) {
  const std::string payload = encoding::base64url_encode(data.dump(), false);
  // The signature covers the encoded text, so decoding can check it before parsing. The base64url
  // alphabet has no dot, so the first dot separates the parts.
  return payload + "." + encoding::base64url_encode(digest::hmac_sha256(key, payload), false);
}

std::optional<json> decode_session(const std::string& cookie, const std::string& key) {
  auto dot = cookie.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string payload = cookie.substr(0, dot);
  auto mac = encoding::base64url_decode(cookie.substr(dot + 1));
  if (!mac) return std::nullopt;
  const std::string expected = digest::hmac_sha256(key, payload);
  // CRYPTO_memcmp reads expected.size() bytes from both sides, so the lengths must match first;
  // its running time does not depend on where they differ.
  if (mac->size() != expected.size() ||
      CRYPTO_memcmp(mac->data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  auto text = encoding::base64url_decode(payload);
  if (!text) return std::nullopt;
  // Malformed JSON yields a discarded value, which fails the object test below.
  json data = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!data.is_object()) return std::nullopt;
  return data;
}

std::string signing_key_bytes(const std::string& hex) {
  auto bytes = encoding::hex_decode(hex);
  if (hex.size() != 32 || !bytes) {
    throw std::invalid_argument("[session] signing_key must be 32 hex digits");
  }
  return std::move(bytes).value();
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes available");
  return encoding::hex_encode(raw);
}

std::string new_signing_key_hex() { return random_hex(16); }

}  // namespace plumaro::app
