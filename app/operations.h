// The read operations the pages and `plumaroctl report` reach by name: the tables of the reports,
// ads and keyword modules in one list. A page asks for a record with call(), the command with
// run_operation() on find_operation(); both get the same function, arguments read by the same
// table, and a failure (never an exception) with its reason.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::app {

// Every operation, in the order `plumaroctl report` lists them.
[[nodiscard]] const std::vector<const Operation*>& operations();

// The operation of that name, or nullptr.
[[nodiscard]] const Operation* find_operation(const std::string& name);

// Runs the named operation with the given arguments (the others take their defaults). A name no
// table holds is a failure naming it: a page asking for it is a programming error, reported.
[[nodiscard]] Result<nlohmann::ordered_json> call(
    const std::string& name, const std::map<std::string, std::string>& args = {});

}  // namespace plumaro::app
