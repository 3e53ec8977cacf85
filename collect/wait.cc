#include "collect/wait.h"

#include <algorithm>
#include <thread>

namespace plumaro::collect {

bool wait_for(std::chrono::milliseconds budget, std::chrono::milliseconds look,
              const std::function<bool()>& condition) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + budget;
  for (;;) {
    if (condition()) return true;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // The rest of the budget as it is: cut to whole milliseconds, the last one would be spent
    // looking without a pause.
    std::this_thread::sleep_for(std::min<Clock::duration>(left, look));
  }
}

}  // namespace plumaro::collect
