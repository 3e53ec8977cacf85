// Self-update: keeps the program, its runtime modules, the ranking explorer and the update module
// at the versions the maker's service publishes. Release archives come from the releases bucket
// of the object storage over https (plain http only where the installation allows it), each with
// the maker's Ed25519 signature beside it (NAME.sig, see release_signature.h). An archive is
// installed only when its signature verifies, its signed version is the published one, and that
// version is newer than the one installed (the same one only to restore a missing explorer or
// update module): an older signed release cannot be replayed as an update. A refused archive is
// deleted, written to the program's log and reported as refused. The program itself is replaced
// by the update module (plumaro_update_module), which this code starts once the new release is
// staged in update_temp_DIR.
//
// Time-outs: version check 15 s; archives 30 min each (connect 10 s); signatures 30 s.
#pragma once

#include <optional>
#include <string>

namespace plumaro::service {

inline constexpr const char* kReleaseBucket = "plumaro-bucket";
inline constexpr const char* kStagingFolder = "update_temp_DIR";
inline constexpr const char* kProgramName = "plumaro";
inline constexpr const char* kUpdateModuleName = "plumaro_update_module";
inline constexpr const char* kExplorerName = "plumaro-explorer";

struct PublishedVersions {
  double plumaro = 0;
  double venv = 0;
  double explorer = 0;
  double updater = 0;
};

// GET /api/version_check; nullopt when the service is unreachable, answers an error status or an
// unreadable body.
[[nodiscard]] std::optional<PublishedVersions> version_check();

// True when the published program version is newer than `program_version`. An older published
// version is no reason to stop: the update would refuse it anyway, so the installed program
// counts as up to date. False also when the versions cannot be fetched.
[[nodiscard]] bool is_need_update(double program_version);

// What became of an update.
struct UpdateOutcome {
  enum Kind {
    current,  // the published program is the running one
    started,  // the new release is staged and the update module started
    failed,   // unreachable, error status, unreadable answer, disk: another try may work
    refused,  // the release failed a check (signature, version, plain http): another try would
              // fetch the same release
    by_package_manager,  // another release is published, but this program belongs to a system
                         // installation: its package manager updates it; the program goes on
  };
  Kind kind = failed;
  std::string message;  // why it failed or was refused, for the log and the update page

  [[nodiscard]] bool ok() const {
    return kind == current || kind == started || kind == by_package_manager;
  }
};

// Brings the explorer and the update module up to date, then stages the new program (and runtime
// modules when their version changed) and starts the update module. Failures and refusals are
// also written to the program's log. A system installation (InstallSettings::system_installed)
// replaces none of its own files: only a newer explorer is fetched, into the user's explorer
// folder (the shipped one serves until then), and a newer program is left to the package manager
// (by_package_manager, also written to the log).
[[nodiscard]] UpdateOutcome auto_update(double plumaro_ver, double venv_ver, double explorer_ver,
                                        double updater_ver);

// Replace the explorer program / the update module with the published version `published`;
// `installed` is the version this installation has. The archive is fetched, verified and unpacked
// beside the installed files first; only then is the running program stopped and its files
// swapped for the new ones, so a failed or refused update leaves the installed one as it was.
// False only when their folders cannot be created.
[[nodiscard]] bool explorer_update(double published, double installed);
[[nodiscard]] bool updater_update(double published, double installed);

}  // namespace plumaro::service
