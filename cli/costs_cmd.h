// `plumaroctl costs export --account A|all` (prints the path of the cost workbook) and
// `plumaroctl costs import` (reads the exported workbook back into the product costs).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace plumaro::cli {

void add_costs_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
