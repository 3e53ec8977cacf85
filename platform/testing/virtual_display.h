// Test support for the native windows: an X server of the test's own (Xvfb, 1280 x 800), shared
// by every window test of the test program, since GTK connects to one display per process.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace plumaro::testing {

// An X server of the test's own, stopped at the end.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      // The display number is written to descriptor 3; the read end may be 3 itself.
      if (fds[0] != 3) close(fds[0]);
      dup2(fds[1], 3);
      if (fds[1] != 3) close(fds[1]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    // Kept open: the server writes its number again at each reset and stops when it cannot.
    number_fd_ = fds[0];
    if (n > 0) {
      display_ = ":" + std::string(buf, buf + n);
      while (!display_.empty() && display_.back() == '\n') display_.pop_back();
      setenv("DISPLAY", display_.c_str(), 1);
    }
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (number_fd_ >= 0) close(number_fd_);
  }
  bool ok() const { return !display_.empty(); }
  const std::string& name() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  int number_fd_ = -1;
  std::string display_;
};

// GTK connects once per process, so every window test of the process shares one display,
// stopped when the test program ends.
class DisplayEnvironment : public ::testing::Environment {
 public:
  static VirtualDisplay& display() {
    if (!display_) display_ = new VirtualDisplay;
    return *display_;
  }
  void TearDown() override {
    delete display_;
    display_ = nullptr;
  }

 private:
  static inline VirtualDisplay* display_ = nullptr;
};
inline const auto* const kDisplayEnvironment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace plumaro::testing
