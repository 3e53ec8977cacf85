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
  if (!home.empty()) h = std::filesystem::path(home);
  app::start_up(h);
}

}  // namespace

void add_costs_command(CLI::App& app, const std::string& home) {
  auto* costs = app.add_subcommand("costs", "product cost workbook");
  costs->require_subcommand(1);

  auto account = std::make_shared<std::string>();
  auto* exp = costs->add_subcommand("export", "write the cost workbook and print its path");
  exp->add_option("--account", *account, "seller account, or all")->required();
  exp->callback([account, &home] {
    start(home);
    const auto [ok, text] = importers::prdToExcel(*account);
    if (!ok) throw std::runtime_error(text);
    std::printf("%s\n", text.c_str());
  });

  auto* imp = costs->add_subcommand("import",
                                    "read the exported cost workbook back into the product costs");
  imp->callback([&home] {
    start(home);
    if (!importers::savePrdInfobyUser())
      throw std::runtime_error(
          "no cost workbook was read back: none was exported, it is gone from the export folders, "
          "or a row lacks "
          "its option code or holds a cost that is not a number (nothing was written)");
    std::printf("product costs read back\n");
  });
}

}  // namespace plumaro::cli
