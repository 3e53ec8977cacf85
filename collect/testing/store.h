// Test helper: a store in a temporary folder with the tables the portal routines write.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

#include "common/settings.h"
#include "store/store.h"

namespace plumaro::collect {

// Sets up the store under `folder` (as the program folder) and returns the path of db.db.
inline std::filesystem::path prepare_store(const std::filesystem::path& folder) {
  InstallSettings s;
  s.program_folder = folder;
  (void)store::setup(s);
  SQLite::Database db(s.db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // Kept in step with the store's schema for the tables used here.
  db.exec("CREATE TABLE IF NOT EXISTS log (account TEXT, actionname TEXT, context TEXT, logdate TEXT)");
  db.exec("CREATE TABLE IF NOT EXISTS account (sid TEXT PRIMARY KEY, password TEXT, joindate TEXT)");
  db.exec("CREATE TABLE IF NOT EXISTS use_selenium (process TEXT PRIMARY KEY, last_time TEXT)");
  db.exec("INSERT OR IGNORE INTO use_selenium (process, last_time) VALUES ('daily', '')");
  return s.db_path();
}

}  // namespace plumaro::collect
