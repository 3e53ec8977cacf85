#include "cli/keywords_cmd.h"

#include "cli/keywords_analyse.h"

namespace plumaro::cli {

void add_keywords_command(CLI::App& app, const std::string& home) {
  auto* keywords = app.add_subcommand("keywords", "keyword tools");
  keywords->require_subcommand(1);
  // One line per subcommand, each in its own file.
  add_keywords_analyse(*keywords, home);
}

}  // namespace plumaro::cli
