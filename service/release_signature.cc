#include "service/release_signature.h"

#include <openssl/evp.h>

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

std::string release_message(const std::string& name, const std::string& sha256_hex) {
  return "plumaro-release\n" + name + "\n" + sha256_hex;
}

bool verify_release(const std::filesystem::path& archive, const std::string& name,
                    const std::string& signature_b64, const std::string& public_key_b64) {
  try {
    const auto pub_bytes = encoding::base64_decode(public_key_b64);
    const auto sig_bytes = encoding::base64_decode(signature_b64);
    if (!pub_bytes || !sig_bytes) return false;
    const std::string& pub = *pub_bytes;
    const std::string& sig = *sig_bytes;
    if (pub.size() != 32 || sig.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size()));
    if (!key) return false;
    const auto archive_hex = digest::sha256_file_hex(archive);
    if (!archive_hex) return false;
    const std::string msg = release_message(name, *archive_hex);
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                            sig.size(), reinterpret_cast<const unsigned char*>(msg.data()),
                            msg.size()) == 1;
  } catch (const std::exception&) {
    return false;
  }
}

std::string sign_release(const std::string& private_key, const std::string& name,
                         const std::string& bytes) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(private_key.data()),
      private_key.size()));
  if (!key) throw std::invalid_argument("not an Ed25519 private key");
  const std::string msg = release_message(name, digest::sha256_hex(bytes));
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[64];
  size_t len = sizeof sig;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(msg.data()),
                     msg.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  return encoding::base64_encode(std::string(reinterpret_cast<char*>(sig), len));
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
