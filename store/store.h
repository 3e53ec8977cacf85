// Set-up of the local store: the data folder, the main database and the ranking database.
#pragma once

#include <string>
#include <vector>

#include "common/settings.h"

namespace plumaro::store {

// Creates the data folder, creates missing tables, applies migrations, inserts seeds and sets up
// the ranking store. Returns a line per thing created or migrated (empty when all was in place).
// Throws std::runtime_error naming the table and column when a step fails.
std::vector<std::string> setup(const InstallSettings& s);

}  // namespace plumaro::store
