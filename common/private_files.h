// Files the program keeps for its user (stores, downloads, exports) are that user's alone:
// folders 0700 and store files 0600, set explicitly so that neither the umask nor an earlier
// installation that created them more open decides.
#pragma once

#include <filesystem>

namespace plumaro::private_files {

// Creates `folder` when missing (its missing parents get the usual modes) and gives it mode
// 0700. Throws std::filesystem::filesystem_error.
void make_folder(const std::filesystem::path& folder);

// The same for a folder that is only a convenience: failures are ignored, the caller finds out
// when it writes there.
void try_make_folder(const std::filesystem::path& folder) noexcept;

// Creates the SQLite store `file` empty with mode 0600 when it is missing, before SQLite does it
// with the umask's mode; gives an existing one 0600, and so its companion files (-wal, -shm,
// -journal) that are there. SQLite creates the companions later with the mode of the store file.
// Throws std::filesystem::filesystem_error.
void make_store_file(const std::filesystem::path& file);

}  // namespace plumaro::private_files
