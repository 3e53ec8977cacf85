// Running a helper program of the operating system (crontab, systemctl) and reading its answer.
// No shell is involved: arguments are passed as given.
#pragma once

#include <string>
#include <vector>

namespace plumaro::platform {

struct RunResult {
  int exit_code = -1;  // -1: killed by a signal; 127: could not be started
  std::string output;  // standard output
};

// Runs `program` (looked up on PATH when it has no slash) with `arguments`, feeding `input` to its
// standard input, and waits for it.
RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& input = {});

}  // namespace plumaro::platform
