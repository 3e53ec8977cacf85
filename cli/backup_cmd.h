// `plumaroctl backup` and `plumaroctl restore [--list | WHEN]`: the backups of the stores by hand.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace plumaro::cli {

// `home` is read when the commands run (after parsing); a failure sets `exit_code` to 1.
void add_backup_commands(CLI::App& app, const std::string& home, int& exit_code);

}  // namespace plumaro::cli
