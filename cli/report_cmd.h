// `plumaroctl report OPERATION [NAME=VALUE ...]`: calls a read operation of the reports by its
// name and prints its result as one JSON value, exactly as the pages get it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "common/operation.h"

namespace plumaro::cli {

// Every operation the command reaches, in the order `report` lists them.
[[nodiscard]] std::vector<const Operation*> reachable_operations();

void add_report_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
