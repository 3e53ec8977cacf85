// SHA-256 and HMAC-SHA256 through OpenSSL: the digests of release archives and mail boundaries,
// the signatures of session cookies, Fernet tokens and pre-signed storage addresses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace plumaro::digest {

// The 32 bytes of the SHA-256 digest.
[[nodiscard]] std::string sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);
// The digest of a file's contents, read in pieces, as hex; a failure names the file when it
// cannot be read.
[[nodiscard]] Result<std::string> sha256_file_hex(const std::filesystem::path& file);

// The 32 bytes of HMAC-SHA256 of `data` under `key`.
[[nodiscard]] std::string hmac_sha256(std::string_view key, std::string_view data);

}  // namespace plumaro::digest
