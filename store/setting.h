// User-facing settings (table setting). Values are strings; a missing key reads as its default.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace plumaro::store {

// The stored value of `key`, or none.
[[nodiscard]] std::optional<std::string> read_setting(const std::string& key);
// Writes `key` = `value`, replacing an existing value.
Status write_setting(const std::string& key, const std::string& value);
// Writes `key` = `value` only when the key is absent; true when it was written, false when the key
// was there already.
Result<bool> insert_setting(const std::string& key, const std::string& value);

// True when the automated browser runs without a window (setting headless, default on).
[[nodiscard]] bool is_headless();
// Sets headless to "on" or "off"; any other value is refused and nothing is written.
Status change_headless(const std::string& value);
// The setting develope, or "off" when it is absent.
[[nodiscard]] std::string is_delvelpoe();

}  // namespace plumaro::store
