// Helpers shared by the tests of every folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/settings.h"

namespace plumaro::testing {

// Makes `s` the process's installation settings for the scope and puts back what was there
// before when it ends. replace() changes them again within the scope. Scopes nest: the inner one
// ends first.
class ScopedSettings {
 public:
  explicit ScopedSettings(InstallSettings s)
      : previous_(exchange_settings_for_test(std::move(s))) {}
  ~ScopedSettings() { (void)exchange_settings_for_test(std::move(previous_)); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  void replace(InstallSettings s) { (void)exchange_settings_for_test(std::move(s)); }

 private:
  std::optional<InstallSettings> previous_;
};

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Polls `done` until it is true or `timeout` passes; returns its last answer. Use instead of
// sleeps.
bool wait_for(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Root of the source tree (for testdata/ and scripts).
std::filesystem::path source_dir();
// Root of the build tree (for bin/ and static/).
std::filesystem::path build_dir();

// Writes `text` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& text);
// Reads a whole file.
std::string read_file(const std::filesystem::path& path);

// Runs a shell command, returns its exit code and fills `output` with stdout+stderr.
int run_command(const std::string& command, std::string* output = nullptr);

}  // namespace plumaro::testing
