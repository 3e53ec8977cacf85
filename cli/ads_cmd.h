// `plumaroctl ads`: the ad change queue for operators and tests.
//   ads queue OPERATION NAME=VALUE...  queues a change as the page's form would; prints the
//                                      operation's word ("true", "cnt_over", ...), exit 1 with the
//                                      message when nothing could be queued
//   ads list                           prints the change list as JSON
//   ads drop NAME=VALUE...             drops an entry (campaigncode, groupcode, settype label,
//                                      keyword) as the change list's button does
//   ads apply --account ID             makes the account's queued changes in the advertising
//                                      portal; a line per change, exit 1 when any did not take
//   ads history [--account ID] [--group CODE] [--keyword K] [--from DAY] [--to DAY] [--kind K]
//               [--days N]             prints the changes the applier made or tried with their
//                                      effect as JSON (the operation ad_change_history)
//   ads undo ID                        queues the inverse of change ID of the history; prints
//                                      the queue's answer as JSON, exit 1 when nothing was queued
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace plumaro::cli {

// `exit_code` becomes 1 when `ads apply` reports a change that did not take.
void add_ads_command(CLI::App& app, const std::string& home, int& exit_code);

}  // namespace plumaro::cli
