// The ranking explorer's work, run by the program plumaro-explorer: for every tracked keyword not
// yet ranked today, read the storefront's search pages, number the organic results, mark the
// seller's own items and write the day into the ranking store.
//
// A keyword's day is written in one transaction together with its last_check, so a run stopped
// or killed at any moment leaves every keyword either fully ranked for the day or untouched, and
// the next run picks up exactly the untouched ones.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/notifier.h"

namespace plumaro::keywords {

struct ExplorerOptions {
  std::string storefront;             // base address of the storefront
  std::filesystem::path seldb;        // the ranking store
  std::filesystem::path catalogue;    // db.db: its optlist says which items are the seller's
  std::chrono::milliseconds pace{0};  // pause before every page after the first request
  int max_pages = 10;                 // positions beyond these pages are not recorded
  // Set from a signal handler: the run ends before the next page, writing nothing half done.
  const std::atomic<bool>* stop = nullptr;
  // One line per keyword for the operator.
  std::function<void(const std::string&)> progress;
  // Told at the end of a run that had keywords to rank (run_end_message); the explorer that
  // Plumaro starts shows it on the desktop, where its page promised the seller a notice. Blocks
  // while the notice shows. None: no notice.
  platform::Notifier* notifier = nullptr;
};

struct ExplorerSummary {
  int ranked = 0;                   // keywords whose day was written
  std::vector<std::string> failed;  // "keyword: reason"
  bool stopped = false;             // the run was asked to stop
};

// The notice of a run's end: how many keywords it ranked, and how many are left for the next
// run because the storefront did not answer or the run was stopped.
[[nodiscard]] std::string run_end_message(const ExplorerSummary& summary);

// Ranks the keywords due today. Fails only when the store cannot be used at all; a keyword the
// storefront does not answer for is listed in `failed` and left for the next run.
[[nodiscard]] Result<ExplorerSummary> run_explorer(const ExplorerOptions& options);

// Holds the explorer's single-instance lock (a lock file beside the ranking store) for its
// lifetime. The lock goes with the process, however it ends.
class ExplorerLock {
 public:
  explicit ExplorerLock(const std::filesystem::path& seldb);
  ~ExplorerLock();
  ExplorerLock(const ExplorerLock&) = delete;
  ExplorerLock& operator=(const ExplorerLock&) = delete;
  [[nodiscard]] bool held() const { return fd_ >= 0; }
  // Not held because another explorer holds it (rather than because the file cannot be made).
  [[nodiscard]] bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace plumaro::keywords
