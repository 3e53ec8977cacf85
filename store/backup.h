// Backups of the two stores the seller cannot collect again (db.db and seldb.db): a set of copies
// taken at one moment in <data folder>/backups/<YYYY-MM-DD_HHMMSS>/, made with SQLite's online
// backup API so that a copy is consistent while other connections and processes keep writing.
// Backup folders are 0700 and their files 0600 whatever the umask: they are the user's alone, as
// the stores are. A set is written under a ".partial" name and renamed when complete, so a backup
// that is interrupted never shows in the list.
//
// How long sets are kept comes from the seller's settings (table setting): backup_days (default
// 7): every set of the last so many days; backup_weeks (default 4): the newest set of each of the
// last so many weeks (Monday to Sunday). The newest set is always kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/settings.h"

namespace plumaro::store {

struct Backup {
  std::string when;                // the folder name: local time of the backup, YYYY-MM-DD_HHMMSS
  std::filesystem::path folder;    // its folder
  std::vector<std::string> files;  // the store files it holds ("db.db", "seldb.db")
};

// <data folder>/backups.
[[nodiscard]] std::filesystem::path backups_folder(const InstallSettings& s);

// Backs up every store file that exists, now (clock::now()). Fails, removing what it wrote, when a
// store cannot be read or the copy cannot be written (the disk full among others).
[[nodiscard]] Result<Backup> back_up(const InstallSettings& s);

// The complete sets, newest first. A missing backups folder is an empty list.
[[nodiscard]] Result<std::vector<Backup>> list_backups(const InstallSettings& s);

// Removes the sets the retention rule no longer keeps (see above); returns their names.
[[nodiscard]] Result<std::vector<std::string>> prune_backups(const InstallSettings& s, int days,
                                                             int weeks);

// The morning's backup: when no set of today exists yet, backs up and prunes with the seller's
// retention settings. Returns the set taken, or none when today's existed already.
[[nodiscard]] Result<std::optional<Backup>> daily_backup(const InstallSettings& s);

// Puts the set `when` back in place of the stores. Refused, with nothing changed, while any
// process of the installation has the stores in use (see hold_stores_in_use) or when a copy of
// the set is damaged. Each replaced store file (with its journal) is kept aside beside it as
// "<file>.replaced-<YYYY-MM-DD_HHMMSS>". Returns a line per file restored and per file kept aside.
[[nodiscard]] Result<std::vector<std::string>> restore_backup(const InstallSettings& s,
                                                              const std::string& when);

// Marks the stores of `s` as in use by this process until it ends (a shared flock(2) on
// "<data folder>/.in-use", which the system releases with the process). Every start of the
// program and of plumaroctl commands on the stores takes it (store::setup does), so a restore
// cannot replace a file under a running program. Idempotent for one data folder.
void hold_stores_in_use(const InstallSettings& s);

}  // namespace plumaro::store
