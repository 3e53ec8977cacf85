// The simulated outside world shared by every simulated party: the scenario each party plays
// (switched through the control endpoint), what each party received, and the addresses served.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/market.h"

namespace httplib {
class Server;
}

namespace plumaro::sim {

class World {
 public:
  static constexpr const char* kSettlingKey = "market.settling";

  explicit World(uint64_t seed) : seed_(seed) {}

  uint64_t seed() const { return seed_; }

  // Scenario a party plays; "normal" until the control endpoint sets another.
  std::string scenario(const std::string& party) const;
  void set_scenario(const std::string& party, const std::string& name);

  // Free-form values a scenario needs (for example the SMS code that was "sent").
  void set_value(const std::string& key, nlohmann::json value);
  nlohmann::json value(const std::string& key) const;

  // What a party received, for tests to read back through the control endpoint.
  void record(const std::string& party, nlohmann::json entry);
  nlohmann::json received(const std::string& party) const;

  // Back to the start: every scenario normal, nothing received, values cleared.
  void reset();

  void set_address(const std::string& party, const std::string& base_url);
  std::string address(const std::string& party) const;
  std::map<std::string, std::string> addresses() const;

  // The simulated day: the clock's, moved on by advance(). Until the first advance the marketplace
  // is made afresh for each day, as a fresh start of the sim would make it. From the first advance
  // on, the days already made stay as they were and each day moved on is added to them, so tests
  // can collect on consecutive days against one history. A reset goes back to the clock's day.
  std::string today() const;
  // Moves the day on by `days` (at least 1); answers the new day.
  std::string advance(int days);

  // The marketplace as it stands today (made again when the day, a saved bid or the settling
  // changes), of the size set last, with the bid rule applied to the bids the advertising portal
  // saved, settling as the value kSettlingKey asks (market::settling_of; a reset clears it).
  std::shared_ptr<const market::World> market();
  void set_market_size(const market::Size& size);

  // Lock for a party's own data (seller data, users) kept outside World.
  std::mutex& data_mutex() { return data_mu_; }

 private:
  const uint64_t seed_;
  mutable std::mutex mu_;
  std::mutex data_mu_;
  std::map<std::string, std::string> scenarios_;
  std::map<std::string, nlohmann::json> received_;
  nlohmann::json values_ = nlohmann::json::object();
  std::map<std::string, std::string> addresses_;
  market::Size market_size_;
  std::shared_ptr<const market::World> market_;
  size_t market_bids_ = 0;  // saved bids the market was made with
  int advanced_ = 0;        // days moved on past the clock's
  std::string made_;        // the day the kept history was made for; empty before an advance
};

// A simulated party installs its routes on a server of its own (each party has its own base
// address, like the real hosts).
using InstallFn = void (*)(httplib::Server&, World&);

struct Party {
  const char* name;
  InstallFn install;
};

// The control endpoint: POST /scenario {"party","name"}, POST /value {"key","value"} (the key
// "market.settling" makes the marketplace settle over time, see market::Settling),
// GET /value?key=, GET /received?party=, POST /reset, GET /addresses, GET /today ({"today"}),
// POST /advance {"days"} (default 1; answers {"today"}), GET /ads_truth?account=&group=&keyword=
// (a keyword's report figures per day, as a store holds them: cost with VAT), GET /truth?account=
// (the ground truth of the marketplace for that account), GET /ads_state?account= (the
// advertising portal's campaigns and groups as saved now).
void install_control(httplib::Server& server, World& world);

}  // namespace plumaro::sim
