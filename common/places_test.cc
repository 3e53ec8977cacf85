// Where a system installation keeps a user's things, and how it is told from a build tree.
#include "common/places.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "common/testing/testing.h"

namespace plumaro {
namespace {
namespace fs = std::filesystem;

// Which layouts count as a system installation: only PREFIX/bin or PREFIX/lib/plumaro with the
// marker the package ships; a build tree's bin/ or an unpacked folder never does.
TEST(Places, ASystemInstallationIsKnownByItsLayoutAndMarker) {
  testing::TempDir dir;
  const fs::path usr = dir / "usr";
  testing::write_file(usr / "share" / "plumaro" / "installed", "");
  testing::write_file(dir / "build" / "share" / "plumaro" / "templates" / "x.html", "");
  testing::write_file(dir / "opt" / "plumaro" / "share" / "plumaro" / "installed", "");
  struct Case {
    fs::path exe_folder;
    bool installed;
  };
  const Case cases[] = {
      {usr / "bin", true},
      {usr / "lib" / "plumaro", true},
      {usr / "bin" / ".", true},
      {dir / "build" / "bin", false},            // no marker
      {dir / "opt" / "plumaro", false},          // unpacked: not PREFIX/bin
      {dir / "opt" / "plumaro" / "lib", false},  // lib/ of an unpacked folder
      {usr / "lib" / "other", false},            // another program's helpers
      {dir / "elsewhere" / "bin", false},        // no share/plumaro at all
  };
  for (const Case& c : cases) {
    auto found = system_installation(c.exe_folder);
    EXPECT_EQ(found.has_value(), c.installed) << c.exe_folder;
    if (found) {
      EXPECT_EQ(found->programs_folder, usr / "bin");
      EXPECT_EQ(found->shipped_folder, usr / "share" / "plumaro");
    }
  }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      old_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      if (v.empty())
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [k, v] : old_) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> old_;
};

TEST(Places, AnInstalledProgramKeepsTheUsersThingsInTheXdgFolders) {
  testing::TempDir dir;
  const fs::path usr = dir / "usr";
  testing::write_file(usr / "share" / "plumaro" / "installed", "");
  const fs::path home = dir / "home";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path config, data, state;
  };
  const Case cases[] = {
      {"XDG folders set",
       {{"HOME", home.string()},
        {"XDG_CONFIG_HOME", (dir / "cfg").string()},
        {"XDG_DATA_HOME", (dir / "dat").string()},
        {"XDG_STATE_HOME", (dir / "st").string()},
        {"PLUMARO_CONFIG", ""}},
       dir / "cfg",
       dir / "dat",
       dir / "st"},
      // Unset or relative XDG variables fall back to the defaults under $HOME.
      {"defaults under HOME",
       {{"HOME", home.string()},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_DATA_HOME", "relative/data"},
        {"XDG_STATE_HOME", ""},
        {"PLUMARO_CONFIG", ""}},
       home / ".config",
       home / ".local" / "share",
       home / ".local" / "state"},
  };
  for (const Case& c : cases) {
    ScopedEnv env(c.env);
    testing::write_file(c.config / "plumaro" / "plumaro.toml", "[service]\nbase_url = \"cfg\"\n");
    const InstallSettings s = load_settings_at(usr / "bin");
    EXPECT_TRUE(system_installed(s)) << c.name;
    EXPECT_EQ(s.source, c.config / "plumaro" / "plumaro.toml") << c.name;
    EXPECT_EQ(s.service_base_url, "cfg") << c.name;
    EXPECT_EQ(s.program_folder, c.data / "plumaro") << c.name;
    EXPECT_EQ(s.db_path(), c.data / "plumaro" / "data" / "db.db") << c.name;
    EXPECT_EQ(s.install_folder, c.data / "plumaro") << c.name;
    EXPECT_EQ(s.explorer_folder, c.data / "plumaro" / "plumaro_explorer") << c.name;
    EXPECT_EQ(s.export_folder, c.data / "plumaro" / "downloaded_files") << c.name;
    EXPECT_EQ(log_folder(s), c.state / "plumaro") << c.name;
    EXPECT_EQ(s.shipped_folder, usr / "share" / "plumaro") << c.name;
    EXPECT_EQ(programs_folder(s), usr / "bin") << c.name;
  }

  // $PLUMARO_CONFIG and --home still choose, as in a build tree.
  ScopedEnv env({{"HOME", home.string()}, {"PLUMARO_CONFIG", (dir / "other.toml").string()}});
  const InstallSettings s = load_settings_at(usr / "bin", {}, dir / "myhome");
  EXPECT_EQ(s.source, dir / "other.toml");
  EXPECT_EQ(s.program_folder, dir / "myhome");

  // Without HOME or XDG folders there is nowhere to keep a user's things: a clear error.
  ScopedEnv none(
      {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"PLUMARO_CONFIG", ""}});
  EXPECT_THROW((void)load_settings_at(usr / "bin"), std::runtime_error);
}

TEST(Places, ABuildTreeKeepsEverythingBesideTheProgram) {
  testing::TempDir dir;
  ScopedEnv env({{"PLUMARO_CONFIG", ""}, {"XDG_DATA_HOME", (dir / "dat").string()}});
  const InstallSettings s = load_settings_at(dir / "build" / "bin");
  EXPECT_EQ(s.source, dir / "build" / "bin" / "plumaro.toml");
  EXPECT_EQ(s.program_folder, dir / "build" / "bin");
  EXPECT_EQ(s.shipped_folder, dir / "build" / "bin");
  EXPECT_EQ(programs_folder(s), dir / "build" / "bin");
  EXPECT_TRUE(log_folder(s).empty());
  EXPECT_FALSE(system_installed(s));
}

TEST(Places, TheFirstStoredValueMakesTheUsersSettingsFolder) {
  testing::TempDir dir;
  const fs::path file = dir / "cfg" / "plumaro" / "plumaro.toml";
  store_setting(file, "session", "signing_key", "00112233445566778899aabbccddeeff");
  EXPECT_EQ(load_settings(file).session_signing_key, "00112233445566778899aabbccddeeff");
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Started from the menu (standard error is no terminal), the program writes its log into the
// state folder, which the first start makes; a big log is set aside for a new one.
TEST(Places, AMenuStartedProgramKeepsItsLogInTheStateFolder) {
  testing::TempDir dir;
  InstallSettings s;
  s.shipped_folder = dir / "usr" / "share" / "plumaro";
  testing::write_file(s.shipped_folder / "installed", "");
  ScopedEnv env({{"XDG_STATE_HOME", (dir / "state").string()}});
  const fs::path folder = dir / "state" / "plumaro";
  auto run = [&](const char* line) {
    const pid_t child = ::fork();
    if (child == 0) {
      FILE* null = std::fopen("/dev/null", "w");
      ::dup2(::fileno(null), STDERR_FILENO);
      keep_log(s);
      std::fputs(line, stderr);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  };
  run("first\n");
  run("second\n");
  EXPECT_EQ(testing::read_file(folder / "plumaro.log"), "first\nsecond\n");
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder / "plumaro.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  testing::write_file(folder / "plumaro.log", std::string((1 << 20) + 1, 'x'));
  run("after\n");
  EXPECT_EQ(testing::read_file(folder / "plumaro.log"), "after\n");
  EXPECT_EQ(fs::file_size(folder / "plumaro.log.1"), (1u << 20) + 1);
}

}  // namespace
}  // namespace plumaro
