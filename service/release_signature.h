// The maker's signature over release archives. Beside each archive NAME the storage publishes
// NAME.sig, a text of two lines:
//   version: VERSION
//   signature: BASE64
// where BASE64 is an Ed25519 signature of the text
//   "plumaro-release\n" + NAME + "\n" + VERSION + "\n" + hex SHA-256 of the archive
// and VERSION is the release's version number in its shortest decimal form (5.02, 7). Signing the
// name keeps an archive from passing under another object's name; signing the version keeps an
// older signed release from being replayed as the one that is published; the digest lets a large
// archive be hashed in a stream.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace plumaro::service {

// VERSION of a version number: the shortest decimal text that reads back as the same number.
[[nodiscard]] std::string release_version_text(double version);
// The number a VERSION text stands for; fails on anything but a plain decimal number.
[[nodiscard]] Result<double> parse_release_version(const std::string& text);

[[nodiscard]] std::string release_message(const std::string& name, const std::string& version,
                                          const std::string& sha256_hex);

// The content of NAME.sig.
struct ReleaseSignature {
  std::string version;    // VERSION as signed
  std::string signature;  // base64
};
// Reads NAME.sig; fails when a line is missing, repeated or unknown.
[[nodiscard]] Result<ReleaseSignature> parse_release_signature(const std::string& text);
[[nodiscard]] std::string format_release_signature(const ReleaseSignature& sig);

// Hex SHA-256 of a file, read in pieces. Throws std::runtime_error when it cannot be read.
[[nodiscard]] std::string sha256_file_hex(const std::filesystem::path& file);
[[nodiscard]] std::string sha256_hex(const std::string& bytes);

// True only when `sig` is a valid signature of the archive under `name` and `sig.version` by the
// key `public_key_b64` (base64 of the 32-byte Ed25519 public key). Never throws. Whether that
// version may be installed is the caller's decision.
[[nodiscard]] bool verify_release(const std::filesystem::path& archive, const std::string& name,
                                  const ReleaseSignature& sig, const std::string& public_key_b64);

// The maker's side (used by the simulated storage and tests): NAME.sig for `bytes` published as
// `name` at version `version`, with a 32-byte Ed25519 private key.
[[nodiscard]] std::string sign_release(const std::string& private_key, const std::string& name,
                                       const std::string& version, const std::string& bytes);
// Base64 of the public key that belongs to a 32-byte private key.
[[nodiscard]] std::string release_public_key(const std::string& private_key);

[[nodiscard]] std::string base64_encode(const std::string& bytes);
// Standard base64 with padding; throws std::invalid_argument on bad text.
[[nodiscard]] std::string base64_decode(const std::string& text);

}  // namespace plumaro::service
