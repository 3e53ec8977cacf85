// For tests of every folder: a fresh, set-up store in a temporary program folder, made the
// process's installation settings (until the TestStore ends) so that db_conn(), db_con() and
// db_cat() open its files. The shipped files (coupangfee.db) come from the build's bin/ folder,
// the installation the test programs run from.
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
  explicit TestStore(bool set_up = true) : settings_(make_settings(dir_)), scope_(settings_) {
    if (set_up) (void)setup(settings_);
  }
  const InstallSettings& settings() const { return settings_; }
  // Makes `s` the settings in force until the TestStore ends (settings() keeps the first ones).
  void use_settings(InstallSettings s) { scope_.replace(std::move(s)); }
  const std::filesystem::path& folder() const { return dir_.path(); }
  SQLite::Database db() const { return open_database(settings_.db_path(), SQLite::OPEN_READWRITE); }
  // Runs statements on db.db (test fixtures only; no outside values).
  void exec(const std::string& sql) const {
    auto d = db();
    d.exec(sql);
  }

 private:
  static InstallSettings make_settings(const plumaro::testing::TempDir& dir) {
    InstallSettings s = load_settings(dir / "plumaro.toml", dir.path());
    s.ads_base_url = "http://127.0.0.1:9/ads";
    return s;
  }

  plumaro::testing::TempDir dir_;
  InstallSettings settings_;
  plumaro::testing::ScopedSettings scope_;
};

}  // namespace plumaro::store::testing
