// Processes by executable name (through /proc) and detached starts: what the self-update needs to
// stop the programs whose files it replaces and to start the next one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace plumaro::platform {

// Processes of this user whose program file is named `name`: the executable itself, or the script
// a interpreter runs. With a non-empty `folder`, only programs that live in that folder (so that
// updating one installation never stops another). This process is never listed.
[[nodiscard]] std::vector<pid_t> find_processes(const std::string& name,
                                                const std::filesystem::path& folder = {});

// Asks each such process to end (SIGTERM), waits up to `wait` for it, then kills it (SIGKILL).
// Processes that have gone or cannot be signalled are skipped. Returns how many were stopped.
int stop_processes(const std::string& name, const std::filesystem::path& folder,
                   std::chrono::milliseconds wait);

// Starts `program` with `args` as a process of its own (new session, not our child, standard
// streams on /dev/null, working folder = the program's folder) without waiting for it. Returns its
// pid; throws std::runtime_error when it cannot be started.
pid_t start_detached(const std::filesystem::path& program,
                     const std::vector<std::string>& args = {});

}  // namespace plumaro::platform
