/*
 * Adds a command whose callback starts the program, collects data for the normalized keyword and
 * prints the outcome as one line of JSON.
 */
#include "cli/keywords_analyse.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "collect/storefront_search.h"
#include "keywords/analysis.h"

namespace plumaro::cli {

void add_keywords_analyse(CLI::App& keywords, const std::string& home) {
  // The parser fills this string after the function has returned, so the callback shares ownership
  // of it. `home` is held by reference and must outlive the parse.
  auto keyword = std::make_shared<std::string>();
  auto* cmd = keywords.add_subcommand(
      "analyse", "collect a keyword's related keywords, statistics and daily searches");
  cmd->add_option("keyword", *keyword, "the keyword (blanks removed, lower case)")->required();
  cmd->callback([keyword, &home] {
    std::optional<std::filesystem::path> h;
    if (!home.empty()) h = std::filesystem::path(home);
    app::start_up(h);
    const std::string k = keywords::normalize_keyword(*keyword);
    // Adapts the collector's result to the type the analysis expects and passes a failure on
    // unchanged.
    const keywords::Storefront storefront =
        [](const std::string& typed) -> Result<keywords::StorefrontFinds> {
      auto finds = collect::read_storefront_search(typed);
      if (!finds) return finds.failure();
      return keywords::StorefrontFinds{finds->suggestions, finds->related};
    };
    // Collection comes before the figures are asked for, and a failure throws before anything is
    // printed.
    auto size = keywords::collect_related_keywords(k, storefront);
    if (!size) throw std::runtime_error(k + ": " + size.failure().text());
    const nlohmann::ordered_json out = {{"keyword", k},
                                        {"data_size", keywords::to_text(*size)},
                                        {"search_result", keywords::search_result(k)},
                                        {"rel_keywords", keywords::keyword_analysis(k)}};
    std::printf("%s\n", out.dump().c_str());
  });
}

}  // namespace plumaro::cli
