// Test helper: a store in a temporary folder, made the process's store.
#pragma once

#include <filesystem>

#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/store.h"

namespace plumaro::collect {

// The path of db.db, with the process's settings pointed at its folder while it lives.
struct PreparedStore : std::filesystem::path {
  plumaro::testing::ScopedSettings scope;
};

// Points the process's settings at `folder` as the program folder (until the result ends), sets
// up the store there and returns the path of db.db.
inline PreparedStore prepare_store(const std::filesystem::path& folder) {
  InstallSettings s;
  s.program_folder = folder;
  s.install_folder = folder;
  // The ranking store's folder, which an installed explorer brings. Settings made here, not read
  // from a file, have no explorer folder; the ranking store would then be `data/seldb.db` of the
  // working folder, which for tests is the source tree, shared by every test running at once.
  s.explorer_folder = folder / "plumaro_explorer";
  std::filesystem::create_directories(s.seldb_path().parent_path());
  (void)store::setup(s);
  return PreparedStore{{s.db_path()}, plumaro::testing::ScopedSettings(s)};
}

}  // namespace plumaro::collect
