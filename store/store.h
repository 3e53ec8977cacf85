// Set-up of the local store: the data folder, the main database and the ranking database. Runs at
// every start before anything is served. The schema it applies is in store/schema.h, the
// connections in store/db.h.
#pragma once

#include <SQLiteCpp/Database.h>

#include <functional>
#include <string>
#include <vector>

#include "common/settings.h"

namespace plumaro::store {

// Creates the data folder, creates missing tables, adds missing columns (filling adsreport's
// soldprdcode when it is added), inserts missing seed rows, creates missing indexes, and sets up
// the ranking store (moving an older one from the data folder to the explorer's folder).
// Idempotent: on an up-to-date store it changes nothing and returns an empty list; otherwise it
// returns a line per thing created, added, seeded or moved. Every change is committed as soon as
// it is made, so a start after an interrupted one completes the work.
// Throws std::runtime_error naming the step (table and column for a migration) when a step fails,
// for example when another process holds the database locked for more than 5 s; throws
// StoreRefused (store/integrity.h) before touching a store file that is damaged, unreadable or of
// a newer release.
// `progress` is told, in the seller's words, each step that takes long on a big store before it
// starts: the day's full check of a large file, a new column, an index, a rollup.
using SetupProgress = std::function<void(const std::string& step)>;
std::vector<std::string> setup(const InstallSettings& s, const SetupProgress& progress = {});

// Inserts the seed rows that are missing (df row "디폴트", settings auto_update, auto_start and
// headless = on, automation lock row "daily"); existing rows are left alone. Returns a line per
// inserted row. Throws std::runtime_error naming the seed on failure.
std::vector<std::string> db_modify(SQLite::Database& db);

}  // namespace plumaro::store
