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
    std::this_thread::sleep_for(
        std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left), look));
  }
}

}  // namespace plumaro::collect
