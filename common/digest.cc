/*
 * Computes SHA-256 digests of memory and of files, and HMAC-SHA-256, through OpenSSL. The plain
 * functions return the raw digest bytes, which may include zero bytes; the hex ones pass them
 * through hex_encode. A file that cannot be read comes back as a failed Result, while a failing
 * OpenSSL call in the in-memory functions throws bad_alloc.
 */
#include "common/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/encoding.h"

namespace plumaro::digest {

namespace {
// Lets unique_ptr free the context on every way out, including the early return on a read error.
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
}  // namespace

std::string sha256(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Fails only when OpenSSL cannot allocate.
  if (EVP_Digest(bytes.data(), bytes.size(), d, &len, EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return std::string(reinterpret_cast<char*>(d), len);
}

std::string sha256_hex(std::string_view bytes) { return encoding::hex_encode(sha256(bytes)); }

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  std::vector<char> buf(1 << 20);
  // The file is hashed in pieces of 1 MiB, so its size does not matter for memory. The last read
  // usually comes up short and ends the loop, but its gcount bytes still count.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount()));
  }
  // Reaching the end also puts the stream in a failed state; only bad() tells a real read error
  // from it.
  if (in.bad()) return fail("cannot read " + file.string());
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &len);
  return encoding::hex_encode(std::string_view(reinterpret_cast<char*>(d), len));
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A null key pointer would mean "the previous key" to OpenSSL; an empty key is an empty key.
  const char* k = key.empty() ? "" : key.data();
  if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len)) {
    throw std::bad_alloc();
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace plumaro::digest
