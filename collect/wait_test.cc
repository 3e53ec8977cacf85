// The one wait of collection: how many looks a condition gets. A round of "one look" (a budget of
// nothing) is how a refreshing wait looks once and leaves the page its time to the refresh.
#include "collect/wait.h"

#include <gtest/gtest.h>

namespace plumaro::collect {
namespace {

using std::chrono::milliseconds;

TEST(WaitFor, LooksUntilTheConditionHoldsOrTheBudgetIsSpent) {
  struct Case {
    const char* what;
    milliseconds budget;
    int holds_at;  // the look (from 1) at which the condition holds; 0: never
    bool expected;
    int least_looks, most_looks;
  } cases[] = {
      {"no budget: one look", milliseconds(0), 0, false, 1, 1},
      {"no budget, holding: one look", milliseconds(0), 1, true, 1, 1},
      {"holds at once", milliseconds(10'000), 1, true, 1, 1},
      {"holds at the third look: no look more", milliseconds(10'000), 3, true, 3, 3},
      {"never holds: gives up", milliseconds(30), 0, false, 1, 1'000},
  };
  for (const auto& c : cases) {
    int looks = 0;
    const bool held = wait_for(c.budget, milliseconds(1), [&] {
      ++looks;
      return looks == c.holds_at;
    });
    EXPECT_EQ(held, c.expected) << c.what;
    EXPECT_GE(looks, c.least_looks) << c.what;
    EXPECT_LE(looks, c.most_looks) << c.what;
  }
}

}  // namespace
}  // namespace plumaro::collect
