// The update module: swaps a staged release into the installation and restarts the program. A
// running program cannot replace its own files, so the program stages the release in
// update_temp_DIR and starts this module, which stops it, copies the staging tree over the
// installation (files replace files, folders merge, other files stay), removes the staging folder
// and starts the program again. Copy errors are ignored: a copy that failed halfway leaves the
// staging folder for the next attempt.
#pragma once

#include <chrono>
#include <filesystem>

namespace plumaro::updater {

struct ModuleOptions {
  std::filesystem::path install_folder;
  std::chrono::milliseconds stop_wait{2000};  // per stopped program
};

// Returns the number of files copied. Never throws.
int run_update_module(const ModuleOptions& options);

}  // namespace plumaro::updater
