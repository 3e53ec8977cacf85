/*
 * Encrypts values into printable text and decrypts them again with one key file per user. Both
 * directions get the key from load_key: protect lets it create the file, while unprotect only
 * reads, as a newly made key could not decrypt an existing value. The key is read from disk on
 * each call, so a changed path takes effect at once. Encrypting reports trouble by exception,
 * decrypting by an empty optional.
 */
#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/encoding.h"

namespace plumaro::platform {
namespace fs = std::filesystem;

namespace {
// Sizes in bytes. An empty value still gives a blob of kNonce + kTag = 28 bytes, the least that
// unprotect accepts.
constexpr size_t kKey = 32, kNonce = 12, kTag = 16;
// Binds every value to this use, so a blob made for something else does not pass.
constexpr const char kAad[] = "plumaro user data v1";

// Keeps threads of this process apart in load_key, where they would otherwise share one temporary
// file name built from the pid.
std::mutex g_key_mu;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Reads to the end of the file, so a key file longer than kKey also fails the size check in
// load_key.
std::string read_all(int fd) {
  std::string out;
  char buf[64];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Reads the key, creating it when missing. Creation is exclusive, so two processes starting at
// once agree on one key.
std::string load_key(bool create) {
  std::lock_guard lock(g_key_mu);
  const fs::path file = user_key_file();
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && create) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    std::string key(kKey, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKey) != 1) {
      throw std::runtime_error("no random bytes for the user key");
    }
    const fs::path tmp = file.string() + ".tmp" + std::to_string(::getpid());
    int w = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (w < 0) throw std::runtime_error("cannot create the user key file " + file.string());
    bool ok =
        ::write(w, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(w) == 0;
    ::close(w);
    // link() fails when another process created the key meanwhile: then that one is used.
    if (ok) (void)::link(tmp.c_str(), file.c_str());
    ::unlink(tmp.c_str());
    // Opened again by its final name, so the key returned is the one that won the link, not
    // necessarily the one generated above.
    fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (!create) return {};
    throw std::runtime_error("cannot read the user key file " + file.string());
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
  std::string key = read_all(fd);
  ::close(fd);
  // A key of the wrong size is not replaced by a new one, which would make values protected
  // earlier unreadable.
  if (key.size() != kKey) {
    if (!create) return {};
    throw std::runtime_error("the user key file " + file.string() + " is damaged");
  }
  return key;
}
}  // namespace

fs::path user_key_file() {
  if (const char* f = std::getenv("PLUMARO_USER_KEY_FILE"); f && *f) return f;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
    return fs::path(x) / "plumaro" / "user.key";
  if (const char* h = std::getenv("HOME"); h && *h)
    return fs::path(h) / ".config" / "plumaro" / "user.key";
  throw std::runtime_error("no home folder for the user key file");
}

std::string protect(const std::string& plain) {
  const std::string key = load_key(true);
  unsigned char nonce[kNonce];
  if (RAND_bytes(nonce, kNonce) != 1) throw std::runtime_error("no random bytes");
  Ctx ctx(EVP_CIPHER_CTX_new());
  std::string ct(plain.size(), '\0');
  unsigned char tag[kTag];
  int n = 0, fin = 0;
  // Order matters: the cipher is chosen first, the nonce length is set next, and only then are key
  // and nonce loaded. The update with a null output feeds kAad, which is authenticated but not
  // stored, and the tag exists only after the final call.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kAad),
                        sizeof kAad - 1) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()), &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(ct.data()) + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) != 1) {
    throw std::runtime_error("protecting a value failed");
  }
  // Layout: nonce, ciphertext, tag. GCM adds no padding, so a 5-byte value gives 12 + 5 + 16 = 33
  // bytes, or 44 base64 characters after the prefix.
  std::string blob(reinterpret_cast<char*>(nonce), kNonce);
  blob += ct;
  blob.append(reinterpret_cast<char*>(tag), kTag);
  return std::string(kProtectedPrefix) + encoding::base64_encode(blob);
}

std::optional<std::string> unprotect(const std::string& stored) {
  const std::string prefix = kProtectedPrefix;
  if (stored.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  auto blob = encoding::base64_decode(std::string_view(stored).substr(prefix.size()));
  if (!blob || blob->size() < kNonce + kTag) return std::nullopt;
  std::string key;
  try {
    key = load_key(false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (key.empty()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(blob->data());
  // Cannot wrap below zero, thanks to the size check above; a blob of 33 bytes leaves 5 for the
  // ciphertext.
  const size_t ct_len = blob->size() - kNonce - kTag;
  std::string plain(ct_len, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int n = 0, fin = 0;
  unsigned char tag[kTag];
  std::copy(p + kNonce + ct_len, p + blob->size(), tag);
  // The buffer holds unverified bytes until the final call has compared the tag, so it must not be
  // used before this whole chain succeeds.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), p) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kAad),
                        sizeof kAad - 1) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, p + kNonce,
                        static_cast<int>(ct_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &fin) !=
          1) {
    return std::nullopt;
  }
  return plain;
}

std::string unprotect_or_plain(const std::string& stored) {
  // Tests whether a value is present, not whether it is empty, so a protected empty string comes
  // back as empty.
  if (auto v = unprotect(stored)) return *v;
  return stored;
}

}  // namespace plumaro::platform
