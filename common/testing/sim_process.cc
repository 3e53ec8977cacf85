#include "common/testing/sim_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "common/http.h"
#include "common/testing/testing.h"

namespace plumaro::testing {

SimProcess::SimProcess(const std::vector<std::string>& args) {
  std::string exe = (build_dir() / "bin" / "plumaro-sim").string();
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv{exe.data()};
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char line[1024];
  bool ready = false;
  while (fgets(line, sizeof line, out)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    if (l == "ready") {
      ready = true;
      break;
    }
    auto sp = l.find(' ');
    if (sp != std::string::npos) addresses_[l.substr(0, sp)] = l.substr(sp + 1);
  }
  fclose(out);
  if (!ready) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("plumaro-sim did not start: " + exe);
  }
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(20'000);
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string SimProcess::address(const std::string& party) const {
  auto it = addresses_.find(party);
  return it == addresses_.end() ? std::string() : it->second;
}

std::string SimProcess::control_get(const std::string& path) const {
  return http::get(address("control") + "/" + path).body;
}

std::string SimProcess::control_post(const std::string& path, const std::string& json) const {
  return http::post_json(address("control") + "/" + path, json).body;
}

void SimProcess::scenario(const std::string& party, const std::string& name) const {
  control_post("scenario", "{\"party\":\"" + party + "\",\"name\":\"" + name + "\"}");
}

}  // namespace plumaro::testing
