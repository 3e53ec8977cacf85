// The main program's side of the ranking explorer: which tracked keywords are still to be
// searched today, and starting the explorer program when it is not already running.
#pragma once

#include <string>
#include <vector>

namespace plumaro::keywords {

// Number of tracked search keywords (rows of search_keyword in the ranking store).
[[nodiscard]] int is_valid_keyword_to_search();

// Tracked keywords whose last_check is not today or is empty.
[[nodiscard]] std::vector<std::string> keyword_to_rank();

enum class ExplorerStart { started, failed, now_searching };

// Starts the explorer program unless this installation's is running already: the one in the
// explorer folder, else the one installed beside Plumaro in the installation folder. It gets this
// installation's settings file and program folder, so that it writes the ranking store the pages
// read and marks the items of this installation's catalogue, and shows the desktop notice of its
// run's end. Returns at once; the program runs as a process of its own. Any error answers
// `failed`.
[[nodiscard]] ExplorerStart start_explorer();

// File name of the explorer program (process name looked for).
inline constexpr const char* kExplorerProgram = "plumaro-explorer";

}  // namespace plumaro::keywords
