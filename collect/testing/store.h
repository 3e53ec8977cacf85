// Test helper: a store in a temporary folder, made the process's store.
#pragma once

#include <filesystem>

#include "common/settings.h"
#include "store/store.h"

namespace plumaro::collect {

// Points the process's settings at `folder` as the program folder, sets up the store there and
// returns the path of db.db.
inline std::filesystem::path prepare_store(const std::filesystem::path& folder) {
  InstallSettings s;
  s.program_folder = folder;
  s.install_folder = folder;
  (void)store::setup(s);
  set_settings(s);
  return s.db_path();
}

}  // namespace plumaro::collect
