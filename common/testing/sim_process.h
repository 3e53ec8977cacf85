// Programs of the build started for a test (plumaro-sim, plumaro) and stopped at the end, with
// everything they started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/testing/testing.h"

namespace plumaro::testing {

// A program run in a process group of its own. Its standard output is read line by line until
// `ready` answers true for a line; a program that ends first is an error. The destructor asks the
// whole group to end (SIGTERM), waits up to two seconds, then kills it.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // set in the child
    std::vector<std::string> unset_env;      // removed in the child
  };
  // Throws std::runtime_error when the program cannot be started or never says it is ready.
  ChildProcess(const std::string& program, const Options& options,
               const std::function<bool(const std::string& line)>& ready);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  void stop();
  pid_t pid_ = -1;
};

class SimProcess {
 public:
  // Starts build/bin/plumaro-sim with `args` and waits for its "ready" line. Throws on failure.
  explicit SimProcess(const std::vector<std::string>& args = {});

  // Base address of a party ("wing", "service", "control", ...); empty when not served.
  std::string address(const std::string& party) const;

  // Switches a party's scenario through the control endpoint.
  void scenario(const std::string& party, const std::string& name) const;

  // Body of GET control/<path>, e.g. "received?party=service".
  std::string control_get(const std::string& path) const;
  // Body of POST control/<path> with a JSON body.
  std::string control_post(const std::string& path, const std::string& json) const;

 private:
  std::map<std::string, std::string> addresses_;
  ChildProcess process_;
};

}  // namespace plumaro::testing
