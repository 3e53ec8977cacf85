/*
 * Signs release archives with Ed25519 and verifies them. What is signed is not the archive but the
 * short text from release_message(), which ties together name, version and the archive's SHA-256,
 * so signer and verifier must build it byte for byte alike. The result travels as a two-line text,
 * written by format_release_signature() and read by parse_release_signature(). Signing hashes
 * bytes in memory, verifying hashes a file. Verification answers every failure with false, the
 * parsers return a failed Result, and the signing side throws.
 */
#include "service/release_signature.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace plumaro::service {

namespace {
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Two lowercase digits per byte, high half first: 0x3f gives "3f". The case matters, since this
// text becomes part of the signed message.
std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}
}  // namespace

std::string base64_encode(const std::string& bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the text and does not count in
  // n. Four bytes need 8 characters and so a buffer of 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Spaces and line breaks are dropped first, so wrapped text or a trailing newline does no harm; a
// tab is refused. Bad input throws std::invalid_argument, which verify_release() turns into false.
std::string base64_decode(const std::string& text_in) {
  std::string text;
  for (char c : text_in) {
    if (c != '\n' && c != '\r' && c != ' ') text.push_back(c);
  }
  // Refusing empty text here also protects back() and size() - 2 further down.
  if (text.empty() || text.size() % 4 != 0) throw std::invalid_argument("not base64");
  for (char c : text) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) {
      throw std::invalid_argument("not base64");
    }
  }
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) throw std::invalid_argument("not base64");
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" yields n = 3, and taking off the two
  // padding characters leaves the one real byte.
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Gives the shortest text that reads back as the same number: 1.50 becomes "1.5" and 2.0 becomes
// "2". If the conversion fails, the result is empty.
std::string release_version_text(double version) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, version);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

Result<double> parse_release_version(const std::string& text) {
  // from_chars alone would also take "-1", "1e5" or "inf"; only digits and dots get past this
  // test.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
  double v = 0;
  if (plain) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // "1.2.3" parses as 1.2 and stops at the second dot, so the check that all the text was used
    // refuses it.
    if (ec == std::errc() && end == text.data() + text.size()) return v;
  }
  return fail("the release version \"" + text + "\" is not a version number");
}

// Line breaks are the only separators, so name and version must not contain any. A change to this
// layout makes all signatures made before it fail.
std::string release_message(const std::string& name, const std::string& version,
                            const std::string& sha256_hex) {
  return "plumaro-release\n" + name + "\n" + version + "\n" + sha256_hex;
}

// Takes the two fields in either order, with LF or CRLF line ends and blank lines between them. An
// unknown, repeated or empty field fails the whole text.
Result<ReleaseSignature> parse_release_signature(const std::string& text) {
  ReleaseSignature sig;
  bool has_version = false, has_signature = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // After a last line without a line break, pos becomes size() + 1, which ends the loop just as
    // well.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto colon = line.find(": ");
    const std::string key = colon == std::string::npos ? line : line.substr(0, colon);
    // A line without ": " gets an empty value and is therefore refused below, even if it reads
    // "version".
    const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
    // Picks the flag that belongs to the key, or null for an unknown key. A flag that is already
    // set reveals a repeated field.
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

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  return hex(d, sizeof d);
}

// Reads in pieces of 1 MiB, so memory use does not grow with the archive. Gives the same text as
// sha256_hex() on the same bytes, which lets a signature made from memory match a file.
std::string sha256_file_hex(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and puts the stream in a failed state, yet its bytes
    // still count; hence the test on gcount().
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount()));
  }
  // Tells a read error from the normal end of the file; otherwise the digest of a partly read
  // archive would be returned as if it were complete.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &len);
  return hex(d, len);
}

bool verify_release(const std::filesystem::path& archive, const std::string& name,
                    const ReleaseSignature& signed_as, const std::string& public_key_b64) {
  try {
    const std::string pub = base64_decode(public_key_b64);
    const std::string sig = base64_decode(signed_as.signature);
    // The raw sizes of an Ed25519 public key and signature.
    if (pub.size() != 32 || sig.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(pub.data()), pub.size()));
    if (!key) return false;
    // The version goes in exactly as the signature gives it, not as a number: "1.50" and "1.5" are
    // different messages.
    const std::string msg = release_message(name, signed_as.version, sha256_file_hex(archive));
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing. It also takes the
    // message in one call, not in pieces.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1 because errors may give a negative value, which would count as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                            sig.size(), reinterpret_cast<const unsigned char*>(msg.data()),
                            msg.size()) == 1;
  } catch (const std::exception&) {
    return false;  // an unreadable key, signature or archive is a signature that does not verify
  }
}

// private_key is the raw 32-byte key, not base64 as the public key is for verify_release(); any
// other length gives no key and throws.
std::string sign_release(const std::string& private_key, const std::string& name,
                         const std::string& version, const std::string& bytes) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(private_key.data()),
      private_key.size()));
  if (!key) throw std::invalid_argument("not an Ed25519 private key");
  const std::string msg = release_message(name, version, sha256_hex(bytes));
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  unsigned char sig[64];
  // Goes in as the room available and comes back as the length written.
  size_t len = sizeof sig;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(msg.data()),
                     msg.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  // Stores the same version text that was signed, which the verifier needs to rebuild the message.
  return format_release_signature(
      {version, base64_encode(std::string(reinterpret_cast<char*>(sig), len))});
}

// Derives the public half in the base64 form that verify_release() expects: 32 bytes become 44
// characters.
std::string release_public_key(const std::string& private_key) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(private_key.data()),
      private_key.size()));
  if (!key) throw std::invalid_argument("not an Ed25519 private key");
  unsigned char pub[32];
  size_t len = sizeof pub;
  EVP_PKEY_get_raw_public_key(key.get(), pub, &len);
  return base64_encode(std::string(reinterpret_cast<char*>(pub), len));
}

}  // namespace plumaro::service
