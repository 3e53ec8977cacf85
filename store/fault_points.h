// Faults for the crash and full-disk tests of the long writers, asked for by the environment of a
// test's child process; without these variables nothing is installed and nothing is counted.
//   PLUMARO_KILL_AT_STATEMENT=N     the process kills itself with SIGKILL as its Nth SQL statement
//                                   (over every connection it opens) starts.
//   PLUMARO_STATEMENT_COUNT_FILE=F  the number of statements run is written to F at a normal exit,
//                                   so a test can spread its kill points over a unit of work.
//   PLUMARO_MAX_PAGE_COUNT=N        every connection may grow its file to N pages only: writes
//                                   beyond fail with SQLITE_FULL, as on a full disk.
#pragma once

#include <sqlite3.h>

namespace plumaro::store {

// Installs what the environment asks for on a new connection.
void install_fault_points(sqlite3* db);

}  // namespace plumaro::store
