// The hook through which a failing portal step tells the maker about it (screenshot and page
// source of the browser, and the step's text). By default it is the service's error capture
// upload; tests install their own or none.
#pragma once

#include <functional>
#include <string>

namespace plumaro::collect {

class Browser;

// (browser whose current page is captured, step text, seller account)
using ErrorCaptureFn =
    std::function<void(Browser&, const std::string& step, const std::string& account)>;

// Installs the capture (an empty function: failures are reported nowhere). Thread-safe.
void set_error_capture(ErrorCaptureFn fn);

// The default: service::upload_err_captuer on the browser's current page.
ErrorCaptureFn service_error_capture();

// Runs the installed capture; never fails towards its caller.
void upload_err_captuer(Browser& browser, const std::string& step,
                        const std::string& account) noexcept;

}  // namespace plumaro::collect
