// The hook through which a failing portal step tells the maker about it (screenshot and page
// source of the browser, and the step's text). The service side installs the real upload at
// start; until then, and in tests that install nothing, a failure is reported nowhere.
#pragma once

#include <functional>
#include <string>

namespace plumaro::collect {

class Browser;

// (browser whose current page is captured, step text, seller account)
using ErrorCaptureFn = std::function<void(Browser&, const std::string& step, const std::string& account)>;

// Installs the capture (an empty function removes it). Thread-safe.
void set_error_capture(ErrorCaptureFn fn);

// Runs the installed capture; never fails towards its caller.
void upload_err_captuer(Browser& browser, const std::string& step, const std::string& account) noexcept;

}  // namespace plumaro::collect
