// The report period as the report operations take it: two whole numbers of days before today
// (start, end; start >= end) and a kind (simple, total, modal, month, year). The period covers the
// days from today - start to today - end, both included. A year period may end after today.
#pragma once

#include <cstdint>
#include <string>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

struct Period {
  int64_t start = 7;
  int64_t end = 1;
  std::string type = "simple";

  // First and last day of the period (YYYY-MM-DD), read from the clock at the call.
  [[nodiscard]] std::string first_day() const;
  [[nodiscard]] std::string last_day() const;
  // start - end + 1.
  [[nodiscard]] int64_t days() const { return start - end + 1; }
};

// A period from its three values. A reversed period (start closer to today than end) or an
// unknown kind is a failure with a message for the seller, never a silent empty report.
[[nodiscard]] Result<Period> make_period(int64_t start, int64_t end, const std::string& type);

// The period of an operation's arguments `start`, `end` and, when declared, `type`. Throws
// ArgumentError (the operation then fails with its message) on a value make_period refuses.
[[nodiscard]] Period period_arg(const OperationArgs& args);

}  // namespace plumaro::reports
