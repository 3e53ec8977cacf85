/*
 * Builds the `keywords` command from a table of actions that share one callback shape, then adds
 * `analyse`, which has its own.
 */
#include "cli/keywords_cmd.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "cli/keywords_analyse.h"
#include "keywords/rank_tracking.h"

namespace plumaro::cli {

namespace {

// One subcommand: what it does to a keyword and what it prints when that worked.
struct KeywordAction {
  const char* name;
  const char* help;
  Status (*run)(const std::string& keyword);
  const char* done;  // "%s" is the keyword
};

// The callbacks keep references to these rows, so the table must have static lifetime. `done` is
// used as a printf format and must hold exactly one "%s".
const KeywordAction kActions[] = {
    {"track", "track a search keyword from today (the explorer ranks it on its next run)",
     keywords::add_keyword, "tracking %s\n"},
    {"untrack", "stop tracking a keyword and delete its rank history", keywords::delete_keyword,
     "no longer tracking %s\n"},
};

}  // namespace

void add_keywords_command(CLI::App& app, const std::string& home) {
  auto* cmd = app.add_subcommand("keywords", "keyword tools: keywords ACTION KEYWORD");
  cmd->require_subcommand(1);
  for (const KeywordAction& action : kActions) {
    // A fresh string per subcommand, kept alive by its callback until the parse fills it.
    auto keyword = std::make_shared<std::string>();
    auto* sub = cmd->add_subcommand(action.name, action.help);
    sub->add_option("keyword", *keyword, "the keyword, exactly as searched")->required();
    sub->callback([keyword, &action, &home] {
      std::optional<std::filesystem::path> h;
      if (!home.empty()) h = std::filesystem::path(home);
      app::start_up(h);
      // The keyword goes to the action as typed; a failure throws, so the done line is printed for
      // a success alone.
      if (const auto done = action.run(*keyword); !done)
        throw std::runtime_error(done.failure().text());
      std::printf(action.done, keyword->c_str());
    });
  }
  add_keywords_analyse(*cmd, home);
}

}  // namespace plumaro::cli
