// For tests of every folder: a fresh, set-up store in a temporary program folder, made the
// process's installation settings so that db_conn(), db_con() and db_cat() open its files.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/db.h"
#include "store/store.h"

namespace plumaro::store::testing {

class TestStore {
 public:
  // `set_up` false leaves the folder empty (for tests of the set-up itself).
  explicit TestStore(bool set_up = true) {
    settings_ = load_settings(dir_ / "plumaro.toml", dir_.path());
    settings_.ads_base_url = "http://127.0.0.1:9/ads";
    set_settings(settings_);
    // The shipped category fee file, as the build made it.
    const auto fee_db = plumaro::testing::build_dir() / "bin" / "static" / "coupangfee.db";
    if (std::filesystem::exists(fee_db)) {
      std::filesystem::create_directories(settings_.static_folder());
      std::filesystem::copy_file(fee_db, settings_.static_folder() / "coupangfee.db");
    }
    if (set_up) setup(settings_);
  }
  const InstallSettings& settings() const { return settings_; }
  const std::filesystem::path& folder() const { return dir_.path(); }
  SQLite::Database db() const { return open_database(settings_.db_path(), SQLite::OPEN_READWRITE); }
  // Runs statements on db.db (test fixtures only; no outside values).
  void exec(const std::string& sql) const {
    auto d = db();
    d.exec(sql);
  }

 private:
  plumaro::testing::TempDir dir_;
  InstallSettings settings_;
};

}  // namespace plumaro::store::testing
