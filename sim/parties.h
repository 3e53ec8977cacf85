// Every simulated party of the outside world. Each lives in its own file and installs its routes
// on its own loopback server; plumaro-sim starts them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The storefront's suggestion box and related searches (storefront_search.cc): the suggestion
// request and a result page; install_storefront calls it last, so a result page installed before
// it answers instead (and then shows storefront_related_searches itself).
void install_storefront_search(httplib::Server& server, World& world);
// The header search field with its button and suggestion box (and the script that fills it).
std::string storefront_search_header();
// The related-search list of a result page for `keyword` (empty in scenario no_suggestions).
std::string storefront_related_searches(World& world, const std::string& keyword);
// What the storefront offers for a typed keyword, as it shows it.
std::vector<std::string> storefront_suggestions(uint64_t seed, const std::string& keyword);
std::vector<std::string> storefront_related(uint64_t seed, const std::string& keyword);

// The search-volume APIs (naver_apis.cc): the search-ad API and the search-trend API.
void install_searchad(httplib::Server& server, World& world);
void install_datalab(httplib::Server& server, World& world);
// The search-ad licence the simulated API accepts (written into the settings the sim writes).
struct SearchAdLicence {
  std::string api_key, secret_key, customer_id;
};
SearchAdLicence searchad_licence(uint64_t seed);
// The search-trend client the simulated user registered; a user types it into the keyword page.
struct DatalabClient {
  std::string client_id, client_secret;
};
DatalabClient datalab_client(uint64_t seed);

}  // namespace plumaro::sim
