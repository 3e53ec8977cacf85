// The automation lock: row "daily" of table use_selenium keeps two daily collection runs (the
// interactive one and the scheduled one, possibly in two processes) from driving the portals at
// once. A stamp older than 10 minutes no longer holds.
#pragma once

#include <string>

#include "collect/flash.h"

namespace plumaro::collect {

// True when the caller may start a run, and has then taken the lock (stamped the current local
// time); false when another run holds it. `mode` is empty for interactive callers, who get the
// message "데이터 자동 수집중입니다. " then, and "auto" for the scheduled run, which gets none.
// Check and stamp are one write transaction, atomic against other processes on the same file.
// Throws SQLite::Exception on a database error.
[[nodiscard]] bool is_usable(const std::string& mode, const Flash& flash = {});

// Frees the lock; returns true. Throws SQLite::Exception on a database error.
bool end_process();

}  // namespace plumaro::collect
