#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/testing/testing.h"

namespace plumaro::platform {
namespace {
namespace fs = std::filesystem;

// A script that writes its pid to a file and then idles until it is stopped.
fs::path make_idler(const fs::path& folder, const std::string& name) {
  fs::path p = folder / name;
  testing::write_file(p, "#!/bin/sh\necho $$ > \"$0.pid\"\nwhile true; do sleep 0.1; done\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

// The pid once its whole line is written (the shell creates the file before it writes to it).
pid_t pid_from(const fs::path& file) {
  pid_t pid = 0;
  testing::wait_for([&] {
    std::string t = testing::read_file(file);
    if (t.empty() || t.back() != '\n') return false;
    pid = std::stoi(t);
    return true;
  });
  return pid;
}

TEST(Process, StartsDetachedFindsByNameWithinItsFolderAndStops) {
  testing::TempDir a, b;
  const fs::path prog_a = make_idler(a.path(), "plumaro_explorer");
  const fs::path prog_b = make_idler(b.path(), "plumaro_explorer");
  pid_t started_a = start_detached(prog_a);
  pid_t started_b = start_detached(prog_b);
  EXPECT_EQ(pid_from(prog_a.string() + ".pid"), started_a);
  EXPECT_EQ(pid_from(prog_b.string() + ".pid"), started_b);
  EXPECT_NE(getsid(started_a), getsid(0));  // a session of its own

  EXPECT_EQ(find_processes("plumaro_explorer", a.path()), std::vector<pid_t>{started_a});
  EXPECT_TRUE(find_processes("plumaro_explore", a.path()).empty());  // no prefix matches
  EXPECT_EQ(stop_processes("plumaro_explorer", a.path(), std::chrono::seconds(3)), 1);
  EXPECT_TRUE(
      testing::wait_for([&] { return find_processes("plumaro_explorer", a.path()).empty(); }));
  // The other installation's program keeps running.
  EXPECT_EQ(find_processes("plumaro_explorer", b.path()), std::vector<pid_t>{started_b});
  EXPECT_EQ(stop_processes("plumaro_explorer", b.path(), std::chrono::seconds(3)), 1);
  EXPECT_EQ(stop_processes("plumaro_explorer", b.path(), std::chrono::seconds(3)), 0);
}

TEST(Process, StartingAMissingProgramFails) {
  testing::TempDir d;
  EXPECT_THROW(start_detached(d / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace plumaro::platform
