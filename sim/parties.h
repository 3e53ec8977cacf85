// Every simulated party of the outside world. Each lives in its own file and installs its routes
// on its own loopback server; plumaro-sim starts them all.
#pragma once

#include "sim/world.h"

namespace plumaro::sim {

// Add a party: declare its install function here and list it in kParties (plumaro_sim_main.cc).

}  // namespace plumaro::sim
