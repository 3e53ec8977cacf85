#include "updater/update_module.h"

#include "platform/process.h"

namespace plumaro::updater {
namespace fs = std::filesystem;

namespace {
constexpr const char* kStaging = "update_temp_DIR";
constexpr const char* kProgram = "plumaro";

// Copies beside the target, then renames over it: a file still mapped by a process that has not
// quite ended is replaced, not rewritten in place.
bool replace_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::path tmp = to.string() + ".new";
  fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(tmp, fs::status(from, ec).permissions(), ec);
  fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}
}  // namespace

int run_update_module(const ModuleOptions& o) {
  int copied = 0;
  try {
    platform::stop_processes(kProgram, o.install_folder, o.stop_wait);
    const fs::path staging = o.install_folder / kStaging;
    std::error_code ec;
    bool all_copied = true;
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path rel = fs::relative(it->path(), staging, ec);
      if (ec) break;
      const fs::path target = o.install_folder / rel;
      if (it->is_directory(ec)) {
        fs::create_directories(target, ec);
      } else if (replace_file(it->path(), target)) {
        ++copied;
      } else {
        all_copied = false;
      }
      ec.clear();
    }
    if (all_copied) fs::remove_all(staging, ec);
  } catch (const std::exception&) {
    // Errors of the copy are ignored; the program starts either way.
  }
  try {
    platform::start_detached(o.install_folder / kProgram);
  } catch (const std::exception&) {
  }
  return copied;
}

}  // namespace plumaro::updater
