// Self-update: keeps the program, its runtime modules, the ranking explorer and the update module
// at the versions the maker's service publishes. Release archives come from the releases bucket
// of the object storage, each with the maker's Ed25519 signature beside it (NAME.sig, see
// release_signature.h); an archive that fails the check is deleted and counts as a failed
// download. The program itself is replaced by the update module (plumaro_update_module), which
// this code starts once the new release is staged in update_temp_DIR.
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
inline constexpr const char* kExplorerName = "plumaro_explorer";

struct PublishedVersions {
  double plumaro = 0;
  double venv = 0;
  double explorer = 0;
  double updater = 0;
};

// GET /api/version_check; nullopt when the service is unreachable, answers an error status or an
// unreadable body.
[[nodiscard]] std::optional<PublishedVersions> version_check();

// True when the published program version differs (higher or lower) from `program_version`.
// False also when the versions cannot be fetched.
[[nodiscard]] bool is_need_update(double program_version);

// Brings the explorer and the update module up to date, then stages the new program (and runtime
// modules when their version changed) and starts the update module. True when the program is
// current or the update module was started; false when the update failed.
[[nodiscard]] bool auto_update(double plumaro_ver, double venv_ver, double explorer_ver,
                               double updater_ver);

// Replace the explorer program / the update module. False only when their folders cannot be
// created or cleaned; a failed download leaves them missing until the next start.
[[nodiscard]] bool explorer_update();
[[nodiscard]] bool updater_update();

}  // namespace plumaro::service
