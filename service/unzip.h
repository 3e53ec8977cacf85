// Extraction of release archives. Every entry is checked before anything is written: an entry
// whose path is absolute, climbs out with "..", uses backslashes or is a symbolic link refuses
// the whole archive. Files are written beside their target and renamed over it, so a program file
// in use is replaced rather than overwritten.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace plumaro::service {

struct ArchiveError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Extracts `archive` into `folder` (created when missing). File modes recorded by Unix archivers
// keep their permission bits (without set-id bits). Throws ArchiveError for a damaged or refused
// archive (nothing written), or for a write failure (what was written stays).
void extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder);

}  // namespace plumaro::service
