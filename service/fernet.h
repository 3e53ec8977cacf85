// Fernet tokens (AES-128-CBC + HMAC-SHA256, URL-safe base64), interchangeable with every other
// implementation of the published format. Seller-portal passwords travel to and from the maker's
// service only in this form.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace plumaro::service {

// A token that is damaged, made under another key or not a token at all.
struct FernetError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `key` is the raw 32-byte key: the first 16 bytes sign, the last 16 encrypt.
// Encrypts with a fresh random IV at the current time.
[[nodiscard]] std::string fernet_encrypt(const std::string& key, const std::string& plaintext);
// Deterministic form (fixed time stamp and IV), for known-answer checks.
[[nodiscard]] std::string fernet_encrypt(const std::string& key, const std::string& plaintext,
                                         uint64_t timestamp,
                                         const std::array<unsigned char, 16>& iv);
// Checks the signature in constant time, then decrypts. No maximum age. Throws FernetError.
[[nodiscard]] std::string fernet_decrypt(const std::string& key, const std::string& token);

}  // namespace plumaro::service
