/*
 * Registers one command with two subcommands, one writing a workbook and one reading it back. Each
 * callback starts the application on the chosen home before it calls its importer. A failed result
 * becomes an exception carrying the failure's text, so the success line is printed only when the
 * importer succeeded.
 */
#include "cli/costs_cmd.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "importers/costs.h"

namespace plumaro::cli {
namespace {

void start(const std::string& home) {
  std::optional<std::filesystem::path> h;
  // An empty home is passed on as no value, not as an empty path.
  if (!home.empty()) h = std::filesystem::path(home);
  app::start_up(h);
}

}  // namespace

void add_costs_command(CLI::App& app, const std::string& home) {
  auto* costs = app.add_subcommand("costs", "product cost workbook");
  // Without export or import the parse fails instead of the command silently doing nothing.
  costs->require_subcommand(1);

  auto account = std::make_shared<std::string>();
  auto* exp = costs->add_subcommand("export", "write the cost workbook and print its path");
  exp->add_option("--account", *account, "seller account, or all")->required();
  exp->callback([account, &home] {
    start(home);
    const auto path = importers::prdToExcel(*account);
    if (!path) throw std::runtime_error(path.failure().text());
    std::printf("%s\n", path->c_str());
  });

  auto* imp = costs->add_subcommand("import",
                                    "read the exported cost workbook back into the product costs");
  imp->callback([&home] {
    start(home);
    if (const auto done = importers::savePrdInfobyUser(); !done)
      throw std::runtime_error("no cost workbook was read back (nothing was written): " +
                               done.failure().text());
    std::printf("product costs read back\n");
  });
}

}  // namespace plumaro::cli
