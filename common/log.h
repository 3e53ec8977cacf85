// The program's log of failures that no caller can be told about: a clean-up in a destructor, a
// background thread, a courtesy step whose failure must not change the operation's answer. One
// line each on standard error, with the local time, so the operator sees it in the terminal or the
// service journal. No log file is written.
#pragma once

#include <string>
#include <string_view>

namespace plumaro {

// Writes "YYYY-MM-DD HH:MM:SS plumaro: <what>" to standard error. Never throws.
void log_error(std::string_view what) noexcept;

// Inside a catch block: the handled exception's what(), or "an unknown error" for one that is not
// a std::exception.
[[nodiscard]] std::string current_exception_text();

}  // namespace plumaro
