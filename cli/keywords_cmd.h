// `plumaroctl keywords SUBCOMMAND`: keyword tools for operators.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace plumaro::cli {

void add_keywords_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
