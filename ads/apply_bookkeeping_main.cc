// plumaro_apply_bookkeeping: the ad change applier's bookkeeping without the advertising portal,
// for the kill test (cli/kill_test.cc), which cannot drive the portal's pages without a browser.
// Reads the account's pending changes as the applier does and records an answer for each, in
// queue order, the way the applier does once it has read the portal back: the first, third, ...
// took (removed from the queue and kept in the change history), the others did not (marked
// "fail" and kept in the history with the reason). Each row is one transaction of its own.
//
//   plumaro_apply_bookkeeping --home DIR --account ACCOUNT [--rows N]
//
// --rows records the first N rows only (the state a run killed after N rows must have left).
// Exit codes: 0 done, 1 a store failure, 2 usage.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "ads/applied_rows.h"
#include "common/settings.h"

int main(int argc, char** argv) {
  using namespace plumaro;
  CLI::App cli{"plumaro_apply_bookkeeping: the applier's bookkeeping without the portal"};
  std::string home, account;
  std::optional<size_t> limit;
  cli.add_option("--home", home, "program folder")->required();
  cli.add_option("--account", account, "seller account")->required();
  cli.add_option("--rows", limit, "record the first N rows only");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? 0 : 2;
  }
  try {
    install_settings(load_settings({}, std::filesystem::path(home)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const auto rows = ads::pending_changes(account);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.failure().text().c_str());
    return 1;
  }
  for (size_t i = 0; i < rows->size() && (!limit || i < *limit); ++i) {
    const auto& row = (*rows)[i];
    ads::Attempt attempt{"kill-test-run", row.prev, std::nullopt, ""};
    Status done = ok();
    if (i % 2 == 0) {
      done = ads::remove_taken(row, attempt);
    } else {
      attempt.reason = "the portal kept the old value";
      done = ads::mark_failed(row, attempt);
    }
    if (!done) {
      std::fprintf(stderr, "%s\n", done.failure().text().c_str());
      return 1;
    }
  }
  std::printf("%zu rows recorded\n", limit ? std::min(*limit, rows->size()) : rows->size());
  return 0;
}
