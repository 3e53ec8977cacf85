/*
 * Runs one operation by name and prints its result as a line of JSON. The callback finds the
 * operation, splits the NAME=VALUE words into a map and checks the names before it calls start_up,
 * so a misuse ends with 2 before the installation is started. A failure of the operation itself is
 * thrown as a runtime_error, which main turns into 1.
 */
#include "cli/report_cmd.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/operations.h"
#include "app/startup.h"

namespace plumaro::cli {

std::vector<const Operation*> reachable_operations() { return app::operations(); }

namespace {

struct ReportArgs {
  std::string operation;
  std::vector<std::string> pairs;
};

[[noreturn]] void usage(const std::string& message) {
  std::fprintf(stderr, "plumaroctl report: %s\n", message.c_str());
  throw CLI::RuntimeError(2);
}

}  // namespace

void add_report_command(CLI::App& app, const std::string& home) {
  // Shared with the callback, which runs after this function has returned.
  auto args = std::make_shared<ReportArgs>();
  auto* cmd = app.add_subcommand(
      "report", "print a report operation's result as JSON: report OPERATION [NAME=VALUE ...]");
  cmd->add_option("operation", args->operation, "operation name")->required();
  cmd->add_option("arguments", args->pairs, "arguments as NAME=VALUE");
  cmd->callback([args, &home] {
    const Operation* op = app::find_operation(args->operation);
    if (op == nullptr) {
      std::string known;
      for (const auto* o : app::operations()) known += "\n  " + o->name;
      usage("unknown operation " + args->operation + "; known operations:" + known);
    }
    std::map<std::string, std::string> given;
    for (const auto& pair : args->pairs) {
      const auto eq = pair.find('=');
      // Refuses a word without = and one such as =7; the first = splits, so a=b=c gives the name a
      // and the value b=c.
      if (eq == std::string::npos || eq == 0) usage("arguments are NAME=VALUE, not " + pair);
      const auto name = pair.substr(0, eq);
      // A name given twice keeps its last value.
      given[name] = pair.substr(eq + 1);
    }
    if (auto unknown = unknown_argument(*op, given); !unknown.empty()) usage(unknown);
    std::optional<std::filesystem::path> h;
    if (!home.empty()) h = std::filesystem::path(home);
    app::start_up(h);
    auto result = run_operation(*op, given);
    if (!result) throw std::runtime_error(op->name + ": " + result.failure().text());
    std::printf("%s\n", result->dump().c_str());
  });
}

}  // namespace plumaro::cli
