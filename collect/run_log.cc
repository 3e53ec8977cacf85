// Failure entries of portal routines in the collection log.
#include "collect/run_log.h"

#include "common/clock.h"
#include "store/logs.h"

namespace plumaro::collect {

bool log_failure(const std::string& account, const std::string& context) noexcept {
  try {
    store::logUpdate(account, "Fail", context, clock::now_text());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace plumaro::collect
