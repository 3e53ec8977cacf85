/*
 * Builds and opens Fernet tokens: version byte, time stamp, IV and ciphertext, followed by a MAC
 * over all of these, the whole in URL-safe base64. The encrypting function without an IV parameter
 * draws a random one, reads the clock and calls the deterministic form. Decryption checks the
 * shape first, then the MAC, and only then runs the cipher. Both directions share aes128cbc() and
 * must split the key in the same way.
 */
#include "service/fernet.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <memory>

#include "common/digest.h"
#include "common/encoding.h"

namespace plumaro::service {

namespace {
constexpr unsigned char kVersion = 0x80;
// 25 bytes: the time stamp starts at offset 1, the IV at 9 and the ciphertext at 25.
constexpr size_t kHeader = 1 + 8 + 16;  // version, time stamp, IV
constexpr size_t kMac = 32;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

void check_key(const std::string& key) {
  if (key.size() != 32) throw FernetError("a Fernet key has 32 bytes");
}

std::string aes128cbc(bool encrypt, const std::string& key, const unsigned char* iv,
                      const std::string& in) {
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw FernetError("cipher context");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, iv, encrypt ? 1 : 0) != 1) {
    throw FernetError("cipher init");
  }
  // One spare block is enough both ways. Padding adds 1 to 16 bytes: 5 bytes of input become 16,
  // and 16 become 32.
  std::string out(in.size() + 16, '\0');
  int n1 = 0, n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    throw FernetError("the token does not decrypt");
  }
  // The buffer was sized for the largest case; n1 + n2 is what was really written, without the
  // padding when decrypting.
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}
}  // namespace

std::string fernet_encrypt(const std::string& key, const std::string& plaintext, uint64_t timestamp,
                           const std::array<unsigned char, 16>& iv) {
  check_key(key);
  std::string msg;
  msg.push_back(static_cast<char>(kVersion));
  // Most significant byte first, as the format asks: the shifts run from 56 down to 0.
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((timestamp >> (8 * i)) & 0xff));
  msg.append(reinterpret_cast<const char*>(iv.data()), iv.size());
  msg += aes128cbc(true, key.substr(16), iv.data(), plaintext);
  // The MAC is computed before it is appended, so it covers the version, time stamp, IV and
  // ciphertext but not itself.
  msg += digest::hmac_sha256(key.substr(0, 16), msg);
  return encoding::base64url_encode(msg, true);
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
  auto decoded = encoding::base64url_decode(token);
  if (!decoded) throw FernetError("not a Fernet token: " + decoded.error());
  const std::string& raw = *decoded;
  // The shortest token has 25 + 16 + 32 = 73 bytes, because even an empty password is padded to a
  // full block. The size test must stay first: it keeps the subtraction from wrapping and makes
  // raw[0] exist.
  if (raw.size() < kHeader + 16 + kMac || (raw.size() - kHeader - kMac) % 16 != 0 ||
      static_cast<unsigned char>(raw[0]) != kVersion) {
    throw FernetError("not a Fernet token");
  }
  const std::string signed_part = raw.substr(0, raw.size() - kMac);
  const std::string mac = digest::hmac_sha256(key.substr(0, 16), signed_part);
  // Compares kMac raw bytes, so hmac_sha256() has to return the binary digest and not its hex
  // text.
  if (CRYPTO_memcmp(mac.data(), raw.data() + signed_part.size(), kMac) != 0) {
    throw FernetError("the token was not made with this key or is damaged");
  }
  // Offset 9 skips the version byte and the 8 bytes of the time stamp.
  const auto* iv = reinterpret_cast<const unsigned char*>(raw.data() + 9);
  return aes128cbc(false, key.substr(16), iv, raw.substr(kHeader, signed_part.size() - kHeader));
}

}  // namespace plumaro::service
