/*
 * Adds the recompute command, whose callback starts the installation and then has totalUpdate do
 * the work for one account. A failed Status becomes a runtime_error, so the closing line is
 * printed only after a successful update.
 */
#include "cli/totals_cmd.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/startup.h"
#include "importers/totals.h"
#include "store/disk_full.h"

namespace plumaro::cli {

void add_totals_command(CLI::App& app, const std::string& home) {
  auto account = std::make_shared<std::string>();
  auto* cmd =
      app.add_subcommand("recompute", "recompute the daily totals and margin of the last 14 days");
  cmd->add_option("--account", *account, "seller account")->required();
  cmd->callback([account, &home] {
    std::optional<std::filesystem::path> h;
    if (!home.empty()) h = std::filesystem::path(home);
    app::start_up(h);
    Status done = importers::totalUpdate(*account);
    if (!done) {
      // A failure text that tells of a full disk is replaced by kDiskFull; other reasons are
      // passed on as they are.
      const std::string why = done.failure().text();
      throw std::runtime_error("the recompute failed for " + *account + ": " +
                               (store::says_disk_full(why) ? store::kDiskFull : why));
    }
    std::printf("recomputed the totals of %s\n", account->c_str());
  });
}

}  // namespace plumaro::cli
