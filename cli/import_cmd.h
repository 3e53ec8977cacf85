// `plumaroctl import KIND FILE --account ACCOUNT`: the manual way to feed one portal file into the
// store when the portal automation can't. Each kind names one import; importer files add their
// kinds through a registration function listed in import_cmd.cc.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace plumaro::cli {

struct ImportOutcome {
  bool ok = false;                    // exit 0 when true, 1 when false
  std::string word;                   // the import's answer as printed ("true", "false", a list...)
  std::vector<std::string> problems;  // one printed line each: what was wrong or left out
  std::string message;                // a failure's message for the seller (on standard error)
};

struct ImportKind {
  std::string name;  // the KIND argument
  std::string what;  // one line for --help
  std::function<ImportOutcome(const std::filesystem::path& file, const std::string& account)> run;
};
using ImportKinds = std::vector<ImportKind>;

// Catalogue, price, coupon, order, return, campaign, group and ad report kinds.
void add_sales_import_kinds(ImportKinds& kinds);

// Every kind, in the order of the registration functions.
[[nodiscard]] const ImportKinds& import_kinds();

// Adds the `import` subcommand; `home` (plumaroctl's --home) is read when the command runs.
void add_import_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
