// Where an installation keeps things. A build tree or an unpacked installation keeps everything in
// one folder beside the program (see settings.h). A program installed into the system by its
// package (or `cmake --install`) has PREFIX/bin/plumaro, its helpers in PREFIX/lib/plumaro and the
// shipped files in PREFIX/share/plumaro, with the marker file `installed` that only such an
// installation carries. The package manager owns all of these; each user's settings, stores,
// downloads and log live in the user's XDG folders:
//   $XDG_CONFIG_HOME/plumaro/plumaro.toml   settings (default ~/.config)
//   $XDG_DATA_HOME/plumaro/                 program folder: data/, downloaded_files/, explorer
//                                           (default ~/.local/share)
//   $XDG_STATE_HOME/plumaro/plumaro.log     log of a program started from the desktop menu
//                                           (default ~/.local/state)
// $PLUMARO_CONFIG, --home and the [paths] settings still choose as in a build tree.
#pragma once

#include <filesystem>
#include <optional>

#include "common/settings.h"

namespace plumaro {

struct SystemInstallation {
  std::filesystem::path programs_folder;  // PREFIX/bin
  std::filesystem::path shipped_folder;   // PREFIX/share/plumaro
};

// The system installation whose programs folder (PREFIX/bin) or helper folder
// (PREFIX/lib/plumaro) is `exe_folder`; nullopt for a build tree or an unpacked installation.
[[nodiscard]] std::optional<SystemInstallation> system_installation(
    const std::filesystem::path& exe_folder);

// The user's folders for Plumaro: $XDG_CONFIG_HOME/plumaro, $XDG_DATA_HOME/plumaro and
// $XDG_STATE_HOME/plumaro, each variable used only when it holds an absolute path, else the
// default under $HOME. Throw std::runtime_error when neither gives a folder.
[[nodiscard]] std::filesystem::path user_config_folder();
[[nodiscard]] std::filesystem::path user_data_folder();
[[nodiscard]] std::filesystem::path user_state_folder();

// load_settings() for a program whose executable is in `exe_folder`: of a system installation,
// the settings file defaults to $XDG_CONFIG_HOME/plumaro/plumaro.toml and the program folder to
// $XDG_DATA_HOME/plumaro (the install, explorer and export folders follow it). Throws
// std::runtime_error when neither the XDG variable nor $HOME gives a folder.
[[nodiscard]] InstallSettings load_settings_at(
    const std::filesystem::path& exe_folder, const std::filesystem::path& config_path = {},
    const std::optional<std::filesystem::path>& program_folder_override = std::nullopt);

// True when `s` are the settings of a system installation: their shipped folder carries the
// marker. Its programs are then the package manager's: the self-update leaves them alone.
[[nodiscard]] bool system_installed(const InstallSettings& s);

// Folder of the installation's programs (plumaro, plumaro-explorer): PREFIX/bin of a system
// installation, else the install folder.
[[nodiscard]] std::filesystem::path programs_folder(const InstallSettings& s);

// The log folder of a system installation ($XDG_STATE_HOME/plumaro); empty for any other.
[[nodiscard]] std::filesystem::path log_folder(const InstallSettings& s);

// Makes `folder` and its missing parents; a folder made here is the user's alone (0700).
void make_user_folder(const std::filesystem::path& folder);

// For the application of a system installation started from the desktop menu, which has no
// terminal: its standard error (our log lines and those of the browser it drives) is appended to
// plumaro.log in the log folder, where the user finds it. A log over 1 MiB is kept as
// plumaro.log.1 and a new one begun. From a terminal, or for any other installation, nothing
// changes. A log that cannot be opened is said on standard error and changes nothing.
void keep_log(const InstallSettings& s);

}  // namespace plumaro
