// For tests: runs one of the servers in tools/testpeers (written by others: an S3-compatible
// bucket, a TLS mail server) as a child process on a loopback port, and stops it at the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/testing.h"

namespace plumaro::service::testing {

class NodePeer {
 public:
  // Starts `node tools/testpeers/SCRIPT ARGS...` and waits (up to 20 s) for the port it prints.
  NodePeer(const std::string& script, const std::vector<std::string>& args) {
    const std::string dir = (plumaro::testing::source_dir() / "tools" / "testpeers").string();
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      (void)!::chdir(dir.c_str());
      std::vector<std::string> a{"node", dir + "/" + script};
      a.insert(a.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(s.data());
      argv.push_back(nullptr);
      ::execvp("node", argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) {
        char buf[64];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos) {
      stop();
      throw std::runtime_error(script +
                               " did not start (is tools/testpeers installed? run tools/deps.sh)");
    }
    port_ = std::stoi(line);
  }
  ~NodePeer() { stop(); }
  NodePeer(const NodePeer&) = delete;
  NodePeer& operator=(const NodePeer&) = delete;

  int port() const { return port_; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace plumaro::service::testing
