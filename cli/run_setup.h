// The set-up of a portal run for plumaroctl's commands that sign in (collect, ads apply): the
// installation started, the portals' addresses and waits from its settings, the password from the
// environment variable PLUMARO_PORTAL_PASSWORD (never from the command line, where others see it).
#pragma once

#include <string>

#include "collect/items.h"

namespace plumaro::cli {

// Throws std::runtime_error naming what is missing (the password, a portal's address).
[[nodiscard]] collect::RunSetup portal_run_setup(const std::string& home,
                                                 const std::string& account);

}  // namespace plumaro::cli
