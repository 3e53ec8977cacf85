// plumaro-sim: the simulated outside world (marketplace portals, storefront, image server, the
// maker's service, search APIs) on loopback ports. It prints one line "NAME URL" per party, then
// "ready". With --settings FILE it also writes installation settings that point plumaro at it.
#include <httplib.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "service/release_signature.h"
#include "sim/parties.h"

namespace {
using namespace plumaro::sim;

const Party kParties[] = {
    {"control", install_control},   {"service", install_service},
    {"storage", install_storage},   {"wing", install_wing},
    {"ads", install_ads},           {"storefront", install_storefront},
    {"searchad", install_searchad}, {"datalab", install_datalab},
};

std::vector<std::unique_ptr<httplib::Server>> g_servers;

void stop_all(int) {
  for (auto& s : g_servers) s->stop();
}

// Maps party names to the installation settings keys that hold their base address.
void write_settings(const std::string& file, const World& world) {
  const std::pair<const char*, const char*> keys[] = {
      {"service", "[service]\nbase_url"},
      {"storage", "[storage]\nbase_url"},
      {"wing", "[portals]\nwing_base_url"},
      {"ads", "[portals]\nads_base_url"},
      {"storefront", "[portals]\nstorefront_base_url"},
      {"image", "[portals]\nimage_base_url"},
      {"searchad", "[naver]\nsearchad_base_url"},
      {"datalab", "[naver]\ndatalab_base_url"},
  };
  std::map<std::string, std::vector<std::string>> sections;
  for (const auto& [party, where] : keys) {
    std::string addr = world.address(party);
    if (addr.empty()) continue;
    std::string w = where;
    auto nl = w.find('\n');
    sections[w.substr(0, nl)].push_back(w.substr(nl + 1) + " = \"" + addr + "\"");
  }
  if (!world.address("storage").empty()) {
    // Releases are signed by the simulated maker; captures go to a bucket of the same storage.
    auto& st = sections["[storage]"];
    st.push_back("release_public_key = \"" +
                 plumaro::service::release_public_key(release_private_key(world)) + "\"");
    st.push_back("allow_http = true");  // the simulated storage has no TLS
    st.push_back("bucket = \"plumaro-captures\"");
    st.push_back("access_key = \"SIMULATORACCESSKEY01\"");
    st.push_back("secret_key = \"simulator-secret-key-not-a-real-secret-00\"");
  }
  if (!world.address("searchad").empty()) {
    // The licence the installation supplies; the simulated API accepts only this one.
    const SearchAdLicence l = searchad_licence(world.seed());
    auto& nv = sections["[naver]"];
    nv.push_back("searchad_api_key = \"" + l.api_key + "\"");
    nv.push_back("searchad_secret_key = \"" + l.secret_key + "\"");
    nv.push_back("searchad_customer_id = \"" + l.customer_id + "\"");
  }
  // Collection and the ranking explorer need no pauses against the sim.
  sections["[collect]"].push_back("wait_scale = 0");
  sections["[explorer]"].push_back("pace_ms = 0");
  std::ofstream out(file, std::ios::trunc);
  out << "# Written by plumaro-sim: points the program at the simulated outside world.\n";
  for (const auto& [section, lines] : sections) {
    out << section << "\n";
    for (const auto& l : lines) out << l << "\n";
  }
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"plumaro-sim: the simulated outside world"};
  uint64_t seed = 7;
  std::string settings_file;
  cli.add_option("--seed", seed, "seed of the generated seller data");
  cli.add_option("--settings", settings_file, "write installation settings pointing at the sim");
  int options = 0, days = 90;
  std::string truth_account;
  cli.add_option("--options", options, "options of the demo account (default: a small shop)");
  cli.add_option("--days", days, "days of history");
  cli.add_option("--truth", truth_account,
                 "print the ground truth of this account as JSON and exit");
  CLI11_PARSE(cli, argc, argv);

  World world(seed);
  world.set_market_size({options, days});
  if (!truth_account.empty()) {
    auto truth = market::ground_truth(*world.market(), truth_account);
    std::printf("%s\n", truth.dump(1).c_str());
    return truth.is_null() ? 1 : 0;
  }
  std::vector<std::thread> threads;
  for (const auto& party : kParties) {
    auto server = std::make_unique<httplib::Server>();
    party.install(*server, world);
    int port = server->bind_to_any_port("127.0.0.1");
    if (port < 0) {
      std::fprintf(stderr, "plumaro-sim: cannot listen for %s\n", party.name);
      return 1;
    }
    world.set_address(party.name, "http://127.0.0.1:" + std::to_string(port));
    g_servers.push_back(std::move(server));
  }
  for (auto& s : g_servers) threads.emplace_back([srv = s.get()] { srv->listen_after_bind(); });
  for (const auto& [name, addr] : world.addresses())
    std::printf("%s %s\n", name.c_str(), addr.c_str());
  if (!settings_file.empty()) write_settings(settings_file, world);
  std::printf("ready\n");
  std::fflush(stdout);
  std::signal(SIGINT, stop_all);
  std::signal(SIGTERM, stop_all);
  for (auto& t : threads) t.join();
  return 0;
}
