// The connection every service operation opens for itself: the main store, busy timeout 5 s.
#pragma once

#include <SQLiteCpp/Database.h>

namespace plumaro::service {

[[nodiscard]] SQLite::Database open_db();

}  // namespace plumaro::service
