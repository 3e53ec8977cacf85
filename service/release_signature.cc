#include "service/release_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "common/digest.h"
#include "common/encoding.h"

namespace plumaro::service {

namespace {
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::string release_version_text(double version) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, version);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

Result<double> parse_release_version(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
  double v = 0;
  if (plain) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) return v;
  }
  return fail("the release version \"" + text + "\" is not a version number");
}

std::string release_message(const std::string& name, const std::string& version,
                            const std::string& sha256_hex) {
  return "plumaro-release\n" + name + "\n" + version + "\n" + sha256_hex;
}

Result<ReleaseSignature> parse_release_signature(const std::string& text) {
  ReleaseSignature sig;
  bool has_version = false, has_signature = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto colon = line.find(": ");
    const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
    bool* seen = key == "version" ? &has_version : key == "signature" ? &has_signature : nullptr;
    if (!seen || *seen || value.empty())
      return fail("the release signature file is not in its form", {"line: " + line});
    *seen = true;
    (key == "version" ? sig.version : sig.signature) = value;
  }
  if (!has_version || !has_signature)
    return fail("the release signature file lacks its version or its signature");
  return sig;
}

std::string format_release_signature(const ReleaseSignature& sig) {
  return "version: " + sig.version + "\nsignature: " + sig.signature + "\n";
}

bool verify_release(const std::filesystem::path& archive, const std::string& name,
                    const ReleaseSignature& signed_as, const std::string& public_key_b64) {
  try {
    const auto pub_bytes = encoding::base64_decode(public_key_b64);
    const auto sig_bytes = encoding::base64_decode(signed_as.signature);
    if (!pub_bytes || !sig_bytes) return false;
    const std::string& pub = *pub_bytes;
    const std::string& sig = *sig_bytes;
    if (pub.size() != 32 || sig.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size()));
    if (!key) return false;
    const auto archive_hex = digest::sha256_file_hex(archive);
    if (!archive_hex) return false;
    const std::string msg = release_message(name, signed_as.version, *archive_hex);
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                            sig.size(), reinterpret_cast<const unsigned char*>(msg.data()),
                            msg.size()) == 1;
  } catch (const std::exception&) {
    return false;  // an unreadable key, signature or archive is a signature that does not verify
  }
}

std::string sign_release(const std::string& private_key, const std::string& name,
                         const std::string& version, const std::string& bytes) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(private_key.data()),
      private_key.size()));
  if (!key) throw std::invalid_argument("not an Ed25519 private key");
  const std::string msg = release_message(name, version, digest::sha256_hex(bytes));
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[64];
  size_t len = sizeof sig;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(msg.data()),
                     msg.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  return format_release_signature(
      {version, encoding::base64_encode(std::string(reinterpret_cast<char*>(sig), len))});
}

std::string release_public_key(const std::string& private_key) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(private_key.data()),
      private_key.size()));
  if (!key) throw std::invalid_argument("not an Ed25519 private key");
  unsigned char pub[32];
  size_t len = sizeof pub;
  EVP_PKEY_get_raw_public_key(key.get(), pub, &len);
  return encoding::base64_encode(std::string(reinterpret_cast<char*>(pub), len));
}

}  // namespace plumaro::service
