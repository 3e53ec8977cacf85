// `plumaroctl forecast KEYWORD [--json]` and `plumaroctl forecast --series FILE [--json]`: the
// monthly chart, current-month estimate, six-month forecast and trend factors of a keyword, read
// from the store's daily search counts or from a file of monthly totals.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace plumaro::cli {

// Adds the `forecast` subcommand; `home` (plumaroctl's --home) is read when the command runs.
void add_forecast_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
