// The program's log: one line per event on standard error, where the desktop session's journal
// (window mode), the scheduled task's output (crawl mode) or the operator's terminal keeps it.
// Events are what an operator needs to see afterwards: refused requests, refused updates,
// failures that the pages turn into a message. Secrets never go into it.
#pragma once

#include <string_view>

namespace plumaro::log {

// Writes "plumaro: <local moment> <message>" as one line; safe from any thread.
void warn(std::string_view message);

}  // namespace plumaro::log
