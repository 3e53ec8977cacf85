// The maker's signature over release archives: an Ed25519 signature, base64 text, published beside
// each archive as NAME.sig. It signs the text
//   "plumaro-release\n" + NAME + "\n" + hex SHA-256 of the archive
// so an archive cannot pass under another object's name, and a large archive is hashed in a stream.
#pragma once

#include <filesystem>
#include <string>

namespace plumaro::service {

[[nodiscard]] std::string release_message(const std::string& name, const std::string& sha256_hex);

// True only when `signature_b64` is a valid signature of the archive under `name` by the key
// `public_key_b64` (base64 of the 32-byte Ed25519 public key). Never throws.
[[nodiscard]] bool verify_release(const std::filesystem::path& archive, const std::string& name,
                                  const std::string& signature_b64,
                                  const std::string& public_key_b64);

// The maker's side (used by the simulated storage and tests): signature of `bytes` under `name`
// with a 32-byte Ed25519 private key, base64.
[[nodiscard]] std::string sign_release(const std::string& private_key, const std::string& name,
                                       const std::string& bytes);
// Base64 of the public key that belongs to a 32-byte private key.
[[nodiscard]] std::string release_public_key(const std::string& private_key);

}  // namespace plumaro::service
