// `plumaroctl ads`: the ad change queue for operators and tests.
//   ads queue OPERATION NAME=VALUE...  queues a change as the page's form would; prints the
//                                      operation's word ("true", "cnt_over", ...), exit 1 with the
//                                      message when nothing could be queued
//   ads list                           prints the change list as JSON
//   ads drop NAME=VALUE...             drops an entry (campaigncode, groupcode, settype label,
//                                      keyword) as the change list's button does
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace plumaro::cli {

void add_ads_command(CLI::App& app, const std::string& home);

}  // namespace plumaro::cli
