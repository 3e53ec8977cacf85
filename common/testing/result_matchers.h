// Matchers for tests of operations that return a Result: that it failed, with a message for the
// seller and a detail naming what was wrong.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "common/result.h"

namespace plumaro::testing {

// A failed result with a non-empty message and exactly one detail that contains `text`.
MATCHER_P(FailsWithDetail, text, "fails with one detail containing \"" + std::string(text) + "\"") {
  if (arg.ok()) {
    *result_listener << "which succeeded";
    return false;
  }
  const auto& f = arg.failure();
  *result_listener << "which failed with \"" << f.message << "\" and details "
                   << ::testing::PrintToString(f.details);
  return !f.message.empty() && f.details.size() == 1 &&
         f.details[0].find(text) != std::string::npos;
}

// A failed result with a non-empty message (any details).
MATCHER(Fails, "fails with a message") {
  if (arg.ok()) {
    *result_listener << "which succeeded";
    return false;
  }
  *result_listener << "which failed with \"" << arg.failure().message << "\"";
  return !arg.failure().message.empty();
}

}  // namespace plumaro::testing
