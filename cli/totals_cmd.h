// `plumaroctl recompute --account A`: recomputes the account's daily totals and margin.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace plumaro::cli {

// `home` is read when the command runs (after parsing).
void add_totals_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
