// Failure entries of portal routines in the collection log.
#include "collect/run_log.h"

#include "common/clock.h"
#include "common/log.h"
#include "store/logs.h"

namespace plumaro::collect {

bool log_failure(const std::string& account, const std::string& context) noexcept {
  try {
    const auto logged = store::logUpdate(account, "Fail", context, clock::now_text());
    if (!logged)
      log_error("failure of " + account + " (" + context +
                ") not in the collection log: " + logged.failure().text());
    return logged.ok();
  } catch (const std::exception& e) {
    // Building the texts ran out of memory; the routine's own failure is handled by its caller.
    log_error(std::string("failure not in the collection log: ") + e.what());
    return false;
  }
}

}  // namespace plumaro::collect
