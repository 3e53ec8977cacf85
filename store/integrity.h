// The check of the store files at start: a damaged or unreadable file, or one written by a newer
// release, is not opened for writing; the seller learns which file, what happened, and which
// backup can be put back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/result.h"
#include "common/settings.h"

namespace plumaro::store {

// The version of the store layout this release writes (PRAGMA user_version). A file with a higher
// one comes from a newer release: it is refused, never migrated down.
inline constexpr int kSchemaVersion = 1;

// Opening a store and reading its schema and layout version finds a file that is no database or
// whose first pages are damaged; only reading every page (SQLite's quick check: the structure of
// every page and index, in about a tenth of the time of the full integrity check) finds a damaged
// page further in, and that costs about 5 s of CPU for a store of a gigabyte, at every command.
// So a store larger than this gets the full check at its first start of each day (the morning's
// unattended run, on most days; `<file>.checked` keeps the day of the last full check that
// passed) and the cheap one at the other starts; a smaller store gets the full check every time.
inline constexpr std::uintmax_t kAlwaysFullCheckBytes = std::uintmax_t{64} << 20;

// Checks one store file as above. A missing file passes (set-up creates it). The interrupted
// transaction of a killed writer is rolled back on the way, as any connection would. The failure
// names `label` and says what happened.
// `before_full_check` is told the label before the full check of a file larger than
// `always_full_bytes` starts (it takes seconds).
[[nodiscard]] Status check_store_file(
    const std::filesystem::path& file, const std::string& label,
    std::uintmax_t always_full_bytes = kAlwaysFullCheckBytes,
    const std::function<void(const std::string& label)>& before_full_check = {});

// The store set-up refused a file that check_stores() failed: the program must not go on with
// the stores, only say why. what() is check_stores()'s message.
class StoreRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks db.db and seldb.db of `s`. The failure's message is for the seller and the operator:
// which file, where, what happened, and the newest backup with the command that puts it back.
[[nodiscard]] Status check_stores(
    const InstallSettings& s,
    const std::function<void(const std::string& label)>& before_full_check = {});

}  // namespace plumaro::store
