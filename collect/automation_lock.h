// The automation lock keeps two daily collection runs (the interactive one and the scheduled one,
// possibly in two processes) from driving the portals at once.
//
// What holds it is an exclusive flock(2) on the file "<db.db>-automation.lock" beside the main
// store, taken by the process that starts a run and kept until end_process() or until that
// process ends in any way: the system drops the lock of a killed process, so a SIGKILLed run
// leaves nothing behind, and a run that lasts for hours stays protected for all of them. Row
// "daily" of table use_selenium still carries the holder's start time (what other readers of the
// store look at), and a missing row still lets every run start, as before.
#pragma once

#include <string>

#include "collect/flash.h"

namespace plumaro::collect {

// True when the caller may start a run, and has then taken the lock (file lock held by this
// process, row stamped with the current local time); false when a live holder has it, in this
// process or another. `mode` is empty for interactive callers, who get the message
// "데이터 자동 수집중입니다. " then, and "auto" for the scheduled run, which gets none. The stamp
// in the row alone decides nothing: a stamp whose file lock is free was left by a holder that
// died. Throws SQLite::Exception on a database error, std::system_error when the lock file cannot
// be opened.
[[nodiscard]] bool is_usable(const std::string& mode, const Flash& flash = {});

// Frees the lock (the row's stamp and this process's file lock); returns true. Changes nothing
// when this process does not hold it. Throws SQLite::Exception when the stamp cannot be cleared
// (the file lock is freed all the same).
bool end_process();

}  // namespace plumaro::collect
