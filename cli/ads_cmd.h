// `plumaroctl ads`: the ad change queue for operators and tests.
//   ads queue OPERATION NAME=VALUE...  queues a change as the page's form would; prints the
//                                      operation's word ("true", "cnt_over", ...), exit 1 with the
//                                      message when nothing could be queued
//   ads list                           prints the change list as JSON
//   ads drop NAME=VALUE...             drops an entry (campaigncode, groupcode, settype label,
//                                      keyword) as the change list's button does
//   ads apply --account ID             makes the account's queued changes in the advertising
//                                      portal; a line per change, exit 1 when any did not take
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace plumaro::cli {

// `exit_code` becomes 1 when `ads apply` reports a change that did not take.
void add_ads_command(CLI::App& app, const std::string& home, int& exit_code);

}  // namespace plumaro::cli
