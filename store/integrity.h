// The check of the store files at start: a damaged or unreadable file, or one written by a newer
// release, is not opened for writing; the seller learns which file, what happened, and which
// backup can be put back.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/result.h"
#include "common/settings.h"

namespace plumaro::store {

// The version of the store layout this release writes (PRAGMA user_version). A file with a higher
// one comes from a newer release: it is refused, never migrated down.
inline constexpr int kSchemaVersion = 1;

// Checks one store file: SQLite's quick check (the structure of every page and index, in about a
// tenth of the time of the full integrity check) and its layout version. A missing file passes
// (set-up creates it). The interrupted transaction of a killed writer is rolled back on the way,
// as any connection would. The failure names `label` and says what happened.
[[nodiscard]] Status check_store_file(const std::filesystem::path& file, const std::string& label);

// The store set-up refused a file that check_stores() failed: the program must not go on with
// the stores, only say why. what() is check_stores()'s message.
class StoreRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Checks db.db and seldb.db of `s`. The failure's message is for the seller and the operator:
// which file, where, what happened, and the newest backup with the command that puts it back.
[[nodiscard]] Status check_stores(const InstallSettings& s);

}  // namespace plumaro::store
