// Process-wide error capture hook, connected to the service's upload by default.
#include "collect/error_capture.h"

#include <mutex>

#include "collect/browser.h"
#include "common/log.h"
#include "service/capture.h"

namespace plumaro::collect {
namespace {

class BrowserCapture : public service::CaptureSource {
 public:
  explicit BrowserCapture(Browser& b) : b_(b) {}
  std::string screenshot_png() override { return b_.screenshot_png(); }
  std::string page_source() override { return b_.page_source(); }

 private:
  Browser& b_;
};

std::mutex g_mu;
ErrorCaptureFn g_capture = service_error_capture();

}  // namespace

ErrorCaptureFn service_error_capture() {
  return [](Browser& browser, const std::string& step, const std::string& account) {
    BrowserCapture source(browser);
    service::upload_err_captuer(source, step, account);
  };
}

void set_error_capture(ErrorCaptureFn fn) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_capture = std::move(fn);
}

void upload_err_captuer(Browser& browser, const std::string& step,
                        const std::string& account) noexcept {
  ErrorCaptureFn fn;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    fn = g_capture;
  }
  if (!fn) return;
  try {
    fn(browser, step, account);
  } catch (...) {
    // A capture that fails must not change the routine's outcome; the operator learns of it.
    log_error("error capture of \"" + step + "\" for " + account +
              " failed: " + current_exception_text());
  }
}

}  // namespace plumaro::collect
