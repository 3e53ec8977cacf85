#include "app/session.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace plumaro::app {
using nlohmann::json;

namespace {
constexpr const char* kFlashes = "_flashes";
constexpr const char* kId = "_id";

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string b64url(const std::string& in) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> unb64url(const std::string& in) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    else
      return std::nullopt;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xff);
    }
  }
  if (bits >= 6) return std::nullopt;  // a dangling sextet is not valid base64
  return out;
}

std::string hmac(const std::string& key, const std::string& msg) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac, &len);
  return std::string(reinterpret_cast<char*>(mac), len);
}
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
  data_[kFlashes].push_back(json::array({category, message}));
  modified_ = true;
}

std::vector<Flash> Session::take_flashes() {
  std::vector<Flash> out;
  auto it = data_.find(kFlashes);
  if (it == data_.end()) return out;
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
  const std::string payload = b64url(data.dump());
  return payload + "." + b64url(hmac(key, payload));
}

std::optional<json> decode_session(const std::string& cookie, const std::string& key) {
  auto dot = cookie.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string payload = cookie.substr(0, dot);
  auto mac = unb64url(cookie.substr(dot + 1));
  if (!mac) return std::nullopt;
  const std::string expected = hmac(key, payload);
  if (mac->size() != expected.size() ||
      CRYPTO_memcmp(mac->data(), expected.data(), expected.size()) != 0)
    return std::nullopt;
  auto text = unb64url(payload);
  if (!text) return std::nullopt;
  json data = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!data.is_object()) return std::nullopt;
  return data;
}

std::string signing_key_bytes(const std::string& hex) {
  if (hex.size() != 32) throw std::invalid_argument("[session] signing_key must be 32 hex digits");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw std::invalid_argument("[session] signing_key must be 32 hex digits");
    };
    out += char(nib(hex[i]) * 16 + nib(hex[i + 1]));
  }
  return out;
}

std::string random_hex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
    throw std::runtime_error("no random bytes available");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string new_signing_key_hex() { return random_hex(16); }

}  // namespace plumaro::app
