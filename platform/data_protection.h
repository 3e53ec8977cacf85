// Per-user data protection for passwords kept on this machine (the service password, seller-portal
// passwords, the DataLab secret): AES-256-GCM under a key file that only the user can read.
// Protected values carry a version prefix; a stored value without it (written by an earlier
// release) is read as plain text and gets protected at its next write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plumaro::platform {

// Prefix of every protected value.
inline constexpr const char* kProtectedPrefix = "pdp1:";

// The key file: $PLUMARO_USER_KEY_FILE, else $XDG_CONFIG_HOME/plumaro/user.key, else
// ~/.config/plumaro/user.key. Created on first use (32 random bytes, mode 0600, folder 0700).
[[nodiscard]] std::filesystem::path user_key_file();

// Protects a value (fresh nonce every call). Throws std::runtime_error when the key file cannot be
// read or created.
[[nodiscard]] std::string protect(const std::string& plain);

// The plain value of a protected one; nullopt when the value has no prefix or does not unprotect
// (another user's key, damaged).
[[nodiscard]] std::optional<std::string> unprotect(const std::string& stored);

// What the program reads: the unprotected value, or the stored text itself when it does not
// unprotect.
[[nodiscard]] std::string unprotect_or_plain(const std::string& stored);

}  // namespace plumaro::platform
