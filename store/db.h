// Connections to the three database files. The three names are the program's long-standing ones
// and one letter apart, so in plain words: db_conn() is the main store (db.db), db_con() the
// ranking store (seldb.db), db_cat() the shipped fee tables (coupangfee.db). Every operation opens
// its own connection with one of these, does its work, commits and closes it (the connection closes
// when it goes out of scope); nothing is shared between calls, and a connection is used only on the
// thread that opened it (connections are opened without SQLite's per-call locking). A connection
// waits up to 5 s for a lock held by another connection or process, then the statement throws
// SQLite::Exception
// ("database is locked").
//
//   auto db = store::db_conn();
//   SQLite::Statement q(db, "SELECT optcode FROM optlist WHERE account = ?");
//   q.bind(1, account);                       // every outside value is a bound parameter
//   while (q.executeStep()) ...
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

namespace plumaro::store {

inline constexpr int kBusyTimeoutMs = 5000;

// db.db, the main store: data/db.db under the program folder; when that cannot be opened,
// data/db.db relative to the working directory. Read-write.
[[nodiscard]] SQLite::Database db_conn();

// seldb.db, the ranking store shared with the ranking explorer: data/seldb.db under the explorer
// folder (installation setting); fallback data/seldb.db relative to the working directory.
[[nodiscard]] SQLite::Database db_con();

// coupangfee.db, the category fee data shipped with the program: static/coupangfee.db under the
// installation's shipped folder, whatever the program folder and the working directory are.
// Read-only. Throws std::runtime_error naming the file when the installation lacks it.
[[nodiscard]] SQLite::Database db_cat();

// Opens one file with the busy timeout of the store. `flags` are SQLite::OPEN_* flags.
[[nodiscard]] SQLite::Database open_database(const std::filesystem::path& file, int flags);

}  // namespace plumaro::store
