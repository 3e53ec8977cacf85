// The hook through which a failing portal step tells the maker about it (screenshot and page
// source of the browser, and the step's text). It is registered once: app/'s start-up installs
// service_error_capture() before any thread starts. Until then (tools, tests) failures are
// captured nowhere; tests install their own.
#pragma once

#include <functional>
#include <string>

namespace plumaro::collect {

class Browser;

// (browser whose current page is captured, step text, seller account)
using ErrorCaptureFn =
    std::function<void(Browser&, const std::string& step, const std::string& account)>;

// Installs the capture (an empty function: failures are reported nowhere) and returns the one it
// replaces. Thread-safe.
ErrorCaptureFn set_error_capture(ErrorCaptureFn fn);

// The program's capture: service::upload_err_captuer on the browser's current page.
ErrorCaptureFn service_error_capture();

// Runs the installed capture; never fails towards its caller.
void upload_err_captuer(Browser& browser, const std::string& step,
                        const std::string& account) noexcept;

}  // namespace plumaro::collect
