// Starts plumaro-sim for a test and stops it at the end (with everything it started).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace plumaro::testing {

class SimProcess {
 public:
  // Starts build/bin/plumaro-sim with `args` and waits for its "ready" line. Throws on failure.
  explicit SimProcess(const std::vector<std::string>& args = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Base address of a party ("wing", "service", "control", ...); empty when not served.
  std::string address(const std::string& party) const;

  // Switches a party's scenario through the control endpoint.
  void scenario(const std::string& party, const std::string& name) const;

  // Body of GET control/<path>, e.g. "received?party=service".
  std::string control_get(const std::string& path) const;
  // Body of POST control/<path> with a JSON body.
  std::string control_post(const std::string& path, const std::string& json) const;

 private:
  pid_t pid_ = -1;
  std::map<std::string, std::string> addresses_;
};

}  // namespace plumaro::testing
