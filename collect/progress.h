// What a collection run is doing right now: the account, the item and the step, and how many of
// the run's steps are done. A run takes minutes; the collection page's loading page polls the
// record and `plumaroctl collect` prints each step as a line.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace plumaro::collect {

struct RunStep {
  std::string account;
  std::string item;   // an item name of item_names(); empty for the sign-in and the recompute
  std::string stage;  // "sign-in", "request", "import" or "recompute"
  int done = 0;       // steps of this account's run finished before this one
  int total = 0;      // steps of this account's run
};

// Called on the run's thread before each step; must not throw.
using ProgressSink = std::function<void(const RunStep&)>;

// The seller's word for an item ("가격·재고 파일"); the name itself for an unknown one.
[[nodiscard]] std::string item_label(const std::string& item);

// "wingseller01 [3/12] 가격·재고 파일 요청": one line per step.
[[nodiscard]] std::string describe(const RunStep& step);

// The record the loading page polls. Thread-safe: the run writes it on the request's thread, the
// page's polls read it on others.
class RunProgress {
 public:
  // A run over `accounts` seller accounts begins / moves on to the account at `index` (from 0).
  void begin(int accounts);
  void account(int index, const std::string& name);
  void step(const RunStep& step);
  // The run ended; `next` is the page its answer leads to.
  void end(const std::string& next);
  // A request that ran nothing leads to `next`; a run in progress keeps its record.
  void settle(const std::string& next);

  // {running, account, account_index (from 1), account_count, item, stage, done, total, text,
  // next}.
  [[nodiscard]] nlohmann::ordered_json snapshot() const;

 private:
  mutable std::mutex mu_;
  bool running_ = false;
  int index_ = 0, count_ = 0;
  RunStep step_;
  std::string next_;
};

}  // namespace plumaro::collect
