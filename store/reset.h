// The data reset behind the initialise page.
#pragma once

#include <functional>
#include <string>

#include "common/result.h"

namespace plumaro::store {

// Turns the stored (protected) service password back into plain text. The default takes the
// stored value as it is.
using Unprotect = std::function<std::string(const std::string&)>;

// kind "part": `days_or_password` is a whole number n >= 0; deletes the ad report rows, log
// entries, orders and daily totals dated today - n or later (only `account`'s when one is given;
// empty or "all" means every account), then every report request, and frees the automation lock.
// Each delete commits on its own.
// kind "reset": `days_or_password` is compared exactly with the signed-in user's service password
// (pluser, unprotected with `unprotect`). On a match every row of every table of db.db is deleted
// in one transaction and the seed rows are put back; the ranking store and the shipped files are
// not touched. A mismatch (or no signed-in user) deletes nothing.
// Fails for a wrong password, a bad number of days, an unknown kind or a database error (the
// deletes already committed stay).
Status initialize(const std::string& days_or_password, const std::string& kind,
                  const std::string& account = "", const Unprotect& unprotect = nullptr);

}  // namespace plumaro::store
