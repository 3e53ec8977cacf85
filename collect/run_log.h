// Entries of the collection log written by portal routines.
#pragma once

#include <string>

namespace plumaro::collect {

// Appends a failure entry: the account, action "Fail", the context text and the current local
// moment. Never throws (a log that cannot be written must not turn a handled failure into a
// crash); returns false then, after writing why to the program's log.
bool log_failure(const std::string& account, const std::string& context) noexcept;

}  // namespace plumaro::collect
