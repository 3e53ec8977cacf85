/*
 * Gives folders and files exact owner-only modes, whether they are new or already there. Creating
 * and setting the mode are separate steps because creation alone leaves an existing entry's mode
 * as it was.
 */
#include "common/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace plumaro::private_files {
namespace fs = std::filesystem;

namespace {
constexpr fs::perms kFolder = fs::perms::owner_all;
constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;
}  // namespace

void make_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, kFolder, fs::perm_options::replace);
}

void try_make_folder(const fs::path& folder) noexcept {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::permissions(folder, kFolder, fs::perm_options::replace, ec);
}

void make_store_file(const fs::path& file) {
  // O_EXCL: a store that appears meanwhile is left to the branch below.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw fs::filesystem_error("creating the store", file,
                               std::error_code(errno, std::generic_category()));
  }
  // Runs for a new file as well: the umask can take bits away from the 0600 passed to open().
  fs::permissions(file, kFile, fs::perm_options::replace);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path companion = file.string() + suffix;
    std::error_code ec;
    // A companion that is absent is skipped, since this form of fs::permissions throws for a
    // missing file.
    if (fs::exists(companion, ec)) fs::permissions(companion, kFile, fs::perm_options::replace);
  }
}

}  // namespace plumaro::private_files
