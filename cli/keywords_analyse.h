// `plumaroctl keywords analyse KEYWORD`: the keyword page's analysis run by hand (storefront in
// the automated browser, search-ad statistics, search-trend series), then the keyword's figures
// and related keywords printed as JSON.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace plumaro::cli {

// Adds `analyse` under the `keywords` command.
void add_keywords_analyse(CLI::App& keywords, const std::string& home);

}  // namespace plumaro::cli
