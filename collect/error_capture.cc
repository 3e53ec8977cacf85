// Process-wide error capture hook.
#include "collect/error_capture.h"

#include <mutex>

namespace plumaro::collect {
namespace {
std::mutex g_mu;
ErrorCaptureFn g_capture;
}  // namespace

void set_error_capture(ErrorCaptureFn fn) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_capture = std::move(fn);
}

void upload_err_captuer(Browser& browser, const std::string& step, const std::string& account) noexcept {
  ErrorCaptureFn fn;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    fn = g_capture;
  }
  if (!fn) return;
  try {
    fn(browser, step, account);
  } catch (...) {
    // A capture that fails must not change the routine's outcome.
  }
}

}  // namespace plumaro::collect
