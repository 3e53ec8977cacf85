// `plumaroctl collect ITEM...|all --account ID`: collects from the configured portals under the
// automation lock, prints each step as it starts ("> ACCOUNT [N/TOTAL] WHAT") and then one line
// per item: "ITEM: collected", "ITEM: skipped: WHY" or "ITEM: failed: STEP: REASON". Exits 1 when
// an item failed. The account's portal password is read from the environment variable
// PLUMARO_PORTAL_PASSWORD, never from the command line.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace plumaro::cli {

// `home` is read when the command runs (after parsing); `exit_code` is set to 1 when an item
// failed.
void add_collect_command(CLI::App& app, const std::string& home, int& exit_code);

}  // namespace plumaro::cli
