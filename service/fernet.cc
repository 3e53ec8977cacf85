#include "service/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>

namespace plumaro::service {

namespace {
constexpr unsigned char kVersion = 0x80;
constexpr size_t kHeader = 1 + 8 + 16;  // version, time stamp, IV
constexpr size_t kMac = 32;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

void check_key(const std::string& key) {
  if (key.size() != 32) throw FernetError("a Fernet key has 32 bytes");
}

std::string hmac_sha256(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len)) {
    throw FernetError("HMAC failed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string aes128cbc(bool encrypt, const std::string& key, const unsigned char* iv,
                      const std::string& in) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw FernetError("cipher context");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, iv, encrypt ? 1 : 0) != 1) {
    throw FernetError("cipher init");
  }
  std::string out(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    throw FernetError("the token does not decrypt");
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}
}  // namespace

std::string urlsafe_b64encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::string urlsafe_b64decode(const std::string& text) {
  std::string s;
  s.reserve(text.size() + 3);
  for (char c : text) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
    else if (c == '+' || c == '/')
      throw FernetError("not URL-safe base64");
    s.push_back(c);
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  const size_t data_chars = s.size();
  if (data_chars % 4 == 1) throw FernetError("not base64");
  while (s.size() % 4) s.push_back('=');
  for (size_t i = 0; i < data_chars; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!(std::isalnum(c) || c == '+' || c == '/')) throw FernetError("not base64");
  }
  std::string out(s.size() / 4 * 3, '\0');
  int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) throw FernetError("not base64");
  out.resize(static_cast<size_t>(n) -
             (s.size() - data_chars));  // DecodeBlock counts padding as zeros
  return out;
}

std::string fernet_encrypt(const std::string& key, const std::string& plaintext, uint64_t timestamp,
                           const std::array<unsigned char, 16>& iv) {
  check_key(key);
  std::string msg;
  msg.push_back(static_cast<char>(kVersion));
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((timestamp >> (8 * i)) & 0xff));
  msg.append(reinterpret_cast<const char*>(iv.data()), iv.size());
  msg += aes128cbc(true, key.substr(16), iv.data(), plaintext);
  msg += hmac_sha256(key.substr(0, 16), msg);
  return urlsafe_b64encode(msg);
}

std::string fernet_encrypt(const std::string& key, const std::string& plaintext) {
  std::array<unsigned char, 16> iv{};
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) throw FernetError("no random bytes");
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return fernet_encrypt(key, plaintext, static_cast<uint64_t>(now), iv);
}

std::string fernet_decrypt(const std::string& key, const std::string& token) {
  check_key(key);
  const std::string raw = urlsafe_b64decode(token);
  if (raw.size() < kHeader + 16 + kMac || (raw.size() - kHeader - kMac) % 16 != 0 ||
      static_cast<unsigned char>(raw[0]) != kVersion) {
    throw FernetError("not a Fernet token");
  }
  const std::string signed_part = raw.substr(0, raw.size() - kMac);
  const std::string mac = hmac_sha256(key.substr(0, 16), signed_part);
  if (CRYPTO_memcmp(mac.data(), raw.data() + signed_part.size(), kMac) != 0) {
    throw FernetError("the token was not made with this key or is damaged");
  }
  const auto* iv = reinterpret_cast<const unsigned char*>(raw.data() + 9);
  return aes128cbc(false, key.substr(16), iv, raw.substr(kHeader, signed_part.size() - kHeader));
}

}  // namespace plumaro::service
