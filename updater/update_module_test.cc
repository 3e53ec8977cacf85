/*
 * Runs run_update_module against temporary install folders and checks what is in them afterwards.
 * Small shell scripts named plumaro play the program, and the folder update_temp_DIR holds the
 * files to copy in. Scripts that write started.txt show by its content which program ran. The
 * started program runs on its own, so checks on its effects wait for them instead of looking once.
 */
#include "updater/update_module.h"

#include <gtest/gtest.h>

#include "common/testing/testing.h"
#include "platform/process.h"

namespace plumaro::updater {
namespace {
namespace fs = std::filesystem;
using plumaro::testing::read_file;
using plumaro::testing::write_file;

void executable(const fs::path& p, const std::string& text) {
  write_file(p, text);
  // The script is run as a program, so it needs the execute bit.
  fs::permissions(p, fs::perms::owner_all);
}

TEST(UpdateModule, StopsCopiesMergesRemovesStagingAndStarts) {
  plumaro::testing::TempDir install;
  executable(install / "plumaro", "#!/bin/sh\nwhile true; do sleep 0.1; done\n");
  platform::start_detached(install / "plumaro");
  // The old script has to be running before the update, or the last check would pass without
  // anything having been stopped.
  ASSERT_TRUE(plumaro::testing::wait_for(
      [&] { return !platform::find_processes("plumaro", install.path()).empty(); }));
  write_file(install / "templates" / "old.html", "stays");
  write_file(install / "templates" / "page.html", "old");
  write_file(install / "data" / "db.db", "store");
  const fs::path staging = install / "update_temp_DIR";
  // The path in the script is relative, so the marker lands in the install folder only if that is
  // the program's working directory.
  executable(staging / "plumaro", "#!/bin/sh\necho new > started.txt\n");
  write_file(staging / "templates" / "page.html", "new");
  write_file(staging / "static" / "app.js", "js");

  // Staging holds three files (plumaro, templates/page.html and static/app.js), and the result
  // counts the copied ones.
  EXPECT_EQ(run_update_module({install.path(), std::chrono::milliseconds(2000)}), 3);
  // The release's program, not the old one, ran: its line is in the marker.
  ASSERT_TRUE(
      plumaro::testing::wait_for([&] { return read_file(install / "started.txt") == "new\n"; }));
  EXPECT_EQ(read_file(install / "templates" / "page.html"), "new");
  EXPECT_EQ(read_file(install / "templates" / "old.html"), "stays");
  EXPECT_EQ(read_file(install / "static" / "app.js"), "js");
  EXPECT_EQ(read_file(install / "data" / "db.db"), "store");
  EXPECT_FALSE(fs::exists(staging));
  // The old script loops until stopped and the new one ends after one line, so an empty list shows
  // that the old one is gone.
  EXPECT_TRUE(plumaro::testing::wait_for(
      [&] { return platform::find_processes("plumaro", install.path()).empty(); }));
}

TEST(UpdateModule, FailedCopyKeepsTheStagingFolderAndStillStartsTheProgram) {
  plumaro::testing::TempDir install;
  executable(install / "plumaro", "#!/bin/sh\necho started > started.txt\n");
  fs::create_directories(install / "conflict");  // a folder where the release has a file
  write_file(install / "update_temp_DIR" / "conflict", "file");
  write_file(install / "update_temp_DIR" / "ok.txt", "copied");
  // A file can't replace the folder, but ok.txt is still copied, so the count is 1.
  EXPECT_EQ(run_update_module({install.path(), std::chrono::milliseconds(500)}), 1);
  EXPECT_TRUE(fs::exists(install / "update_temp_DIR" / "conflict"));
  EXPECT_EQ(read_file(install / "ok.txt"), "copied");
  EXPECT_TRUE(plumaro::testing::wait_for(
      [&] { return read_file(install / "started.txt") == "started\n"; }));
}

TEST(UpdateModule, WithoutStagingFolderJustStartsTheProgram) {
  plumaro::testing::TempDir install;
  executable(install / "plumaro", "#!/bin/sh\necho started > started.txt\n");
  EXPECT_EQ(run_update_module({install.path(), std::chrono::milliseconds(500)}), 0);
  EXPECT_TRUE(plumaro::testing::wait_for(
      [&] { return read_file(install / "started.txt") == "started\n"; }));
}

}  // namespace
}  // namespace plumaro::updater
