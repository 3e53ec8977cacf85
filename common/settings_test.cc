/*
 * Checks how settings are read from a file, defaulted, refused and stored, each test in a
 * temporary folder of its own. The config path is always passed explicitly, so $PLUMARO_CONFIG
 * does not affect which file is read.
 */
#include "common/settings.h"

#include <gtest/gtest.h>

#include "common/testing/testing.h"

namespace plumaro {
namespace {

TEST(Settings, DefaultsFollowTheProgramFolder) {
  testing::TempDir dir;
  // The file is absent on purpose: the override alone gives the program folder, and the other
  // folders checked here follow from it.
  InstallSettings s = load_settings(dir / "absent.toml", dir.path());
  EXPECT_EQ(s.program_folder, dir.path());
  EXPECT_EQ(s.install_folder, dir.path());
  EXPECT_EQ(s.explorer_folder, dir.path() / "plumaro_explorer");
  EXPECT_EQ(s.export_folder, dir.path() / "downloaded_files");
  EXPECT_EQ(s.db_path(), dir.path() / "data" / "db.db");
  EXPECT_EQ(s.seldb_path(), dir.path() / "plumaro_explorer" / "data" / "seldb.db");
  EXPECT_TRUE(s.session_signing_key.empty());
  EXPECT_FALSE(s.storage_allow_http);  // releases over https only
  EXPECT_EQ(s.max_request_bytes, 4 << 20);
  EXPECT_THROW(require(s.service_base_url, "[service] base_url", "The service"), SettingMissing);
}

TEST(Settings, FileValuesAndRelativeFolders) {
  testing::TempDir dir;
  testing::write_file(dir / "p.toml", R"([paths]
install_folder = "inst"
[service]
base_url = "https://127.0.0.1:9000"
[storage]
allow_http = true
[browser]
headless = false
[explorer]
pace_ms = 250
[server]
max_request_bytes = 1048576
)");
  // The override "home" differs from the file's folder, which shows that "inst" is resolved
  // against the file and not against the program folder.
  InstallSettings s = load_settings(dir / "p.toml", dir / "home");
  EXPECT_EQ(s.explorer_pace_ms, 250);
  EXPECT_EQ(s.max_request_bytes, 1048576);
  EXPECT_EQ(s.install_folder, dir / "inst");
  // Not set in the file, so it follows the install folder that is.
  EXPECT_EQ(s.explorer_folder, dir / "inst" / "plumaro_explorer");
  EXPECT_EQ(s.service_base_url, "https://127.0.0.1:9000");
  EXPECT_FALSE(s.browser_headless);
  EXPECT_TRUE(s.storage_allow_http);
}

TEST(Settings, MalformedFileNamesTheLine) {
  testing::TempDir dir;
  testing::write_file(dir / "bad.toml", "[paths]\nprogram_folder = \n");
  try {
    (void)load_settings(dir / "bad.toml");
    // Reached only if loading did not throw; without it the test would pass in silence.
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
}

TEST(Settings, NumbersOutOfRangeAreRefused) {
  testing::TempDir dir;
  EXPECT_EQ(load_settings(dir / "none.toml").explorer_pace_ms, 3000);
  // One value on each side of both ranges: -1 and 600001 around 0 to 600000, 1000 and 2147483648
  // around 65536 to 1073741824.
  for (const char* line :
       {"[explorer]\npace_ms = -1", "[explorer]\npace_ms = 600001",
        "[server]\nmax_request_bytes = 1000", "[server]\nmax_request_bytes = 2147483648"}) {
    testing::write_file(dir / "p.toml", std::string(line) + "\n");
    EXPECT_THROW((void)load_settings(dir / "p.toml"), std::runtime_error) << line;
  }
}

TEST(Settings, StoreSettingKeepsOtherValues) {
  testing::TempDir dir;
  testing::write_file(dir / "p.toml", "[service]\nbase_url = \"x\"\n");
  store_setting(dir / "p.toml", "session", "signing_key", "00112233445566778899aabbccddeeff");
  // Read back from disk, so this covers the written text as well as the merge.
  InstallSettings s = load_settings(dir / "p.toml");
  EXPECT_EQ(s.service_base_url, "x");
  EXPECT_EQ(s.session_signing_key, "00112233445566778899aabbccddeeff");
}

}  // namespace
}  // namespace plumaro
