/*
 * Starts a program with fork and execv, reads its output through a pipe until a callback accepts a
 * line, and later ends its process group. SimProcess builds on that: its callback collects party
 * addresses from the startup lines, and the control calls look up "control" among them to send
 * HTTP requests. The addresses are filled only during construction.
 */
#include "common/testing/sim_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "common/http.h"
#include "common/testing/testing.h"

namespace plumaro::testing {

ChildProcess::ChildProcess(const std::string& program, const Options& options,
                           const std::function<bool(const std::string& line)>& ready) {
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> args = {program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Makes the child leader of a group whose id is its own pid, which is what lets stop() signal
    // -pid_ and reach its descendants too.
    setpgid(0, 0);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    for (const auto& name : options.unset_env) unsetenv(name.c_str());
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held this write end open, fgets would never see end of file if the child died
  // before being ready.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char line[1024];
  bool started = false;
  while (!started && fgets(line, sizeof line, out)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    started = ready(l);
  }
  fclose(out);
  if (!started) {
    // The destructor does not run when a constructor throws, so the child is ended and reaped
    // here.
    stop();
    throw std::runtime_error("did not start: " + program);
  }
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(20'000);
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

SimProcess::SimProcess(const std::vector<std::string>& args)
    : process_((build_dir() / "bin" / "plumaro-sim").string(), {args, {}, {}},
               [this](const std::string& line) {
                 if (line == "ready") return true;
                 // A line "control X" stores X under "control"; a line without a space is skipped.
                 // addresses_ is declared before process_, so it already exists when this runs.
                 auto sp = line.find(' ');
                 if (sp != std::string::npos) addresses_[line.substr(0, sp)] = line.substr(sp + 1);
                 return false;
               }) {}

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
