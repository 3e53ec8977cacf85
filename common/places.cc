/*
 * Works out which folders an installation uses and sends the log there. The marker file in the
 * shipped folder decides between a system installation and any other, and the programs and log
 * folders follow from that test. User folders come from the environment at each call, and a
 * missing one is an exception that keep_log catches, so logging trouble does not stop the program.
 */
#include "common/places.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace plumaro {
namespace fs = std::filesystem;

namespace {
constexpr const char* kMarker = "installed";

// The error_code form makes a missing or unreadable path answer false instead of throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A user's XDG base folder: $VAR when it holds an absolute path (a relative one is to be ignored),
// else $HOME/`fallback`; empty without either.
fs::path xdg_folder(const char* var, const char* fallback) {
  if (const char* x = std::getenv(var); x && *x == '/') return fs::path(x);
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h) / fallback;
  return {};
}

fs::path plumaro_folder(const char* var, const char* fallback) {
  fs::path base = xdg_folder(var, fallback);
  if (base.empty())
    throw std::runtime_error(std::string("neither $") + var +
                             " nor $HOME is set: no folder for the user's things");
  return base / "plumaro";
}
}  // namespace

fs::path user_config_folder() { return plumaro_folder("XDG_CONFIG_HOME", ".config"); }
fs::path user_data_folder() { return plumaro_folder("XDG_DATA_HOME", ".local/share"); }
fs::path user_state_folder() { return plumaro_folder("XDG_STATE_HOME", ".local/state"); }

std::optional<SystemInstallation> system_installation(const fs::path& exe_folder) {
  fs::path folder = exe_folder.lexically_normal();
  // A trailing slash leaves an empty last component: "/usr/bin/" becomes "/usr/bin", so the name
  // tests below can match.
  if (!folder.has_filename()) folder = folder.parent_path();
  fs::path prefix;
  if (folder.filename() == "bin") {
    prefix = folder.parent_path();
  } else if (folder.filename() == "plumaro" && folder.parent_path().filename() == "lib") {
    prefix = folder.parent_path().parent_path();
  } else {
    return std::nullopt;
  }
  const fs::path shipped = prefix / "share" / "plumaro";
  // The folder names alone prove nothing, since any tree may have a bin folder; the marker settles
  // it.
  if (!is_file(shipped / kMarker)) return std::nullopt;
  return SystemInstallation{prefix / "bin", shipped};
}

bool system_installed(const InstallSettings& s) { return is_file(s.shipped_folder / kMarker); }

fs::path programs_folder(const InstallSettings& s) {
  if (!system_installed(s)) return s.install_folder;
  // Two steps up from PREFIX/share/plumaro is PREFIX.
  return s.shipped_folder.parent_path().parent_path() / "bin";
}

fs::path log_folder(const InstallSettings& s) {
  if (!system_installed(s)) return {};
  return user_state_folder();
}

// An existing folder keeps its permissions. Of the folders made here, only the last is set to
// 0700; its new parents get the default mode.
void make_user_folder(const fs::path& folder) {
  if (folder.empty() || fs::exists(folder)) return;
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

void keep_log(const InstallSettings& s) {
  if (::isatty(STDERR_FILENO)) return;
  fs::path folder;
  try {
    folder = log_folder(s);
    if (folder.empty()) return;
    make_user_folder(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plumaro: no log folder: %s\n", e.what());
    return;
  }
  const fs::path file = folder / "plumaro.log";
  std::error_code ec;
  // For a missing file file_size returns the largest value and sets ec, so the size test alone
  // would pass; !ec stops the rename. If the rename fails, the old log simply grows on.
  if (fs::file_size(file, ec) > (1u << 20) && !ec) fs::rename(file, folder / "plumaro.log.1", ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "plumaro: cannot write the log %s: %s\n", file.c_str(),
                 std::strerror(errno));
    return;
  }
  ::dup2(fd, STDERR_FILENO);  // the copy is not close-on-exec: the browser writes there too
  ::close(fd);
}

}  // namespace plumaro
