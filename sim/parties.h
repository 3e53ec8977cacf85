// Every simulated party of the outside world. Each lives in its own file and installs its routes
// on its own loopback server; plumaro-sim starts them all.
#pragma once

#include "sim/world.h"

namespace plumaro::sim {

// Add a party: declare its install function here and list it in kParties (plumaro_sim_main.cc).

// The maker's service (service.cc) and its object storage (storage.cc).
void install_service(httplib::Server& server, World& world);
void install_storage(httplib::Server& server, World& world);
// Ed25519 private key the simulated maker signs releases with (derived from the seed).
std::string release_private_key(const World& world);
// Seller portal (Wing): sign-in pages and main page.
void install_wing(httplib::Server& server, World& world);
// Advertising portal (ads.cc).
void install_ads(httplib::Server& server, World& world);
// Storefront: search result pages, product pages and thumbnails (storefront.cc).
void install_storefront(httplib::Server& server, World& world);

}  // namespace plumaro::sim
