/*
 * Gives tests scratch folders, polling, file access and shell commands, plus the source and build
 * roots. The roots come from environment variables, with the current folder as the last fallback
 * for both.
 */
#include "common/testing/testing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace plumaro::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "plumaro-test-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Taking an error code keeps remove_all from throwing filesystem errors out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (done()) return true;
    // One more check, since the condition may have come true after the call above.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

fs::path source_dir() {
  if (const char* s = std::getenv("PLUMARO_SOURCE_DIR"); s && *s) return s;
  return fs::current_path();
}

fs::path build_dir() {
  if (const char* s = std::getenv("PLUMARO_BUILD_DIR"); s && *s) return s;
  return source_dir() / "build";
}

void write_file(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int run_command(const std::string& command, std::string* output) {
  std::string cmd = command + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::string out;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  if (output) *output = out;
  // A command ended by a signal has no exit code and gives -1, as a failed popen does.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plumaro::testing
