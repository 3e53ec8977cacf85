// plumaroctl: the operator's tool on the application's libraries.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "cli/ads_cmd.h"
#include "cli/backup_cmd.h"
#include "cli/collect_cmd.h"
#include "cli/costs_cmd.h"
#include "cli/forecast_cmd.h"
#include "cli/import_cmd.h"
#include "cli/keywords_cmd.h"
#include "cli/report_cmd.h"
#include "cli/totals_cmd.h"

int main(int argc, char** argv) {
  using namespace plumaro;
  CLI::App cli{"plumaroctl: operator tool for a Plumaro installation"};
  cli.require_subcommand(1);
  // Filled during cli.parse and read by the command callbacks through references, so it must live
  // until parse returns.
  std::string home;
  cli.add_option("--home", home,
                 "program folder to work on (default: the folder of plumaroctl; installed "
                 "from the package: $XDG_DATA_HOME/plumaro)");

  auto* init = cli.add_subcommand("init", "set up the store of the program folder");
  init->callback([&] {
    std::vector<std::string> report;
    std::optional<std::filesystem::path> h;
    // Without --home the optional stays empty, which leaves the choice of folder to start_up.
    if (!home.empty()) h = std::filesystem::path(home);
    app::start_up(h, &report);
    for (const auto& line : report) std::printf("%s\n", line.c_str());
    if (report.empty()) std::printf("store is up to date\n");
  });

  // Lets a command that holds this reference end with its own code without throwing; main returns
  // it only when parse throws nothing.
  int exit_code = 0;
  cli::add_collect_command(cli, home, exit_code);
  cli::add_forecast_command(cli, home);
  cli::add_import_command(cli, home);
  cli::add_totals_command(cli, home);
  cli::add_costs_command(cli, home);
  cli::add_report_command(cli, home);
  cli::add_ads_command(cli, home, exit_code);
  cli::add_keywords_command(cli, home);
  cli::add_backup_commands(cli, home, exit_code);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The chosen command's callback runs inside parse, so its exceptions land here too. Help gives
    // 0 and a nonzero code becomes 2, as with the CLI::RuntimeError(2) of report; exceptions that
    // are not a ParseError give 1 below.
    return cli.exit(e) == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plumaroctl: %s\n", e.what());
    return 1;
  }
  return exit_code;
}
