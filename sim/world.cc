/*
 * Holds the state the simulated parties share and exposes it over HTTP. Every World method takes
 * mu_ for its whole body; the lock is not recursive, so none of them may call another. Saved
 * values and the day count feed market(), which builds the marketplace on demand and keeps it
 * until one of its inputs changes. The handlers of install_control turn requests into calls on the
 * same World, so a value posted there shapes the market that later truth requests read.
 */
#include "sim/world.h"

#include <httplib.h>

#include "common/clock.h"
#include "sim/ads_state.h"

namespace plumaro::sim {

std::string World::scenario(const std::string& party) const {
  std::lock_guard lock(mu_);
  auto it = scenarios_.find(party);
  return it == scenarios_.end() ? "normal" : it->second;
}

void World::set_scenario(const std::string& party, const std::string& name) {
  std::lock_guard lock(mu_);
  scenarios_[party] = name;
}

void World::set_value(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mu_);
  values_[key] = std::move(value);
}

// An unknown key gives JSON null, the same answer as for a key stored with null.
nlohmann::json World::value(const std::string& key) const {
  std::lock_guard lock(mu_);
  return values_.contains(key) ? values_.at(key) : nlohmann::json();
}

void World::record(const std::string& party, nlohmann::json entry) {
  std::lock_guard lock(mu_);
  auto& list = received_[party];
  if (!list.is_array()) list = nlohmann::json::array();
  list.push_back(std::move(entry));
}

// A party that received nothing gets an empty array, so a reader can iterate the answer without a
// null check.
nlohmann::json World::received(const std::string& party) const {
  std::lock_guard lock(mu_);
  auto it = received_.find(party);
  return it == received_.end() ? nlohmann::json::array() : it->second;
}

void World::reset() {
  std::lock_guard lock(mu_);
  // A market with kept history can carry the same day as a fresh one: advance by 1, let the clock
  // pass midnight, reset, and both say the same today. market() compares the day but not made_, so
  // the history has to be dropped here. Addresses and market size survive a reset.
  if (!made_.empty()) market_.reset();
  advanced_ = 0;
  made_.clear();
  scenarios_.clear();
  received_.clear();
  values_ = nlohmann::json::object();
}

void World::set_address(const std::string& party, const std::string& base_url) {
  std::lock_guard lock(mu_);
  addresses_[party] = base_url;
}

std::string World::address(const std::string& party) const {
  std::lock_guard lock(mu_);
  auto it = addresses_.find(party);
  return it == addresses_.end() ? std::string() : it->second;
}

std::map<std::string, std::string> World::addresses() const {
  std::lock_guard lock(mu_);
  return addresses_;
}

std::string World::today() const {
  std::lock_guard lock(mu_);
  return clock::add_days(clock::today(), advanced_);
}

std::string World::advance(int days) {
  std::lock_guard lock(mu_);
  // Only the first advance fixes made_, before advanced_ changes. With the clock on 2024-05-10,
  // advance(2) then advance(1) leaves made_ at 2024-05-10 and answers 2024-05-12, then 2024-05-13.
  if (made_.empty()) made_ = clock::add_days(clock::today(), advanced_);
  // Zero or a negative count still moves one day.
  advanced_ += std::max(days, 1);
  return clock::add_days(clock::today(), advanced_);
}

std::shared_ptr<const market::World> World::market() {
  std::lock_guard lock(mu_);
  // Worked out inline because today() would lock mu_ a second time.
  const std::string today = clock::add_days(clock::today(), advanced_);
  const auto bids = ads_state::bid_changes(values_.value(ads_state::kBidsKey, nlohmann::json()));
  const auto settling = market::settling_of(values_.value(kSettlingKey, nlohmann::json()));
  // Bids are compared by their number only, the day and settling by value. A caller still holding
  // the previous pointer keeps that market intact, since a rebuild replaces market_ and never
  // alters the old object.
  if (!market_ || market_->today != today || market_bids_ != bids.size() ||
      market_->settling != settling) {
    market::World w = made_.empty() ? market::make_world(seed_, today, market_size_)
                                    : market::make_world(seed_, made_, today, market_size_);
    market::apply_bid_changes(w, bids);
    market::apply_settling(w, settling);
    market_ = std::make_shared<const market::World>(std::move(w));
    market_bids_ = bids.size();
  }
  return market_;
}

void World::set_market_size(const market::Size& size) {
  std::lock_guard lock(mu_);
  market_size_ = size;
  // market() does not compare sizes, so dropping the cached market is what makes the new size take
  // effect.
  market_.reset();
}

// The handlers keep a reference to world, which must outlive the server; `bad` is copied into them
// because it is local to this function.
void install_control(httplib::Server& server, World& world) {
  auto bad = [](httplib::Response& res, const std::string& why) {
    res.status = 400;
    res.set_content(why, "text/plain");
  };
  server.Post("/scenario", [&world, bad](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, malformed JSON comes back as a discarded value. contains() is
    // false for anything but an object, so an array body also ends in the 400 answer.
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.contains("party") || !j.contains("name"))
      return bad(res, "party and name");
    world.set_scenario(j["party"].get<std::string>(), j["name"].get<std::string>());
    res.set_content("ok", "text/plain");
  });
  server.Post("/value", [&world, bad](const httplib::Request& req, httplib::Response& res) {
    auto j = nlohmann::json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.contains("key")) return bad(res, "key and value");
    // A body without "value" stores null under the key.
    world.set_value(j["key"].get<std::string>(), j.value("value", nlohmann::json()));
    res.set_content("ok", "text/plain");
  });
  server.Get("/value", [&world](const httplib::Request& req, httplib::Response& res) {
    res.set_content(world.value(req.get_param_value("key")).dump(), "application/json");
  });
  server.Get("/received", [&world](const httplib::Request& req, httplib::Response& res) {
    res.set_content(world.received(req.get_param_value("party")).dump(), "application/json");
  });
  server.Post("/reset", [&world](const httplib::Request&, httplib::Response& res) {
    world.reset();
    res.set_content("ok", "text/plain");
  });
  server.Get("/today", [&world](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json{{"today", world.today()}}.dump(), "application/json");
  });
  server.Post("/advance", [&world, bad](const httplib::Request& req, httplib::Response& res) {
    auto j = req.body.empty() ? nlohmann::json::object()
                              : nlohmann::json::parse(req.body, nullptr, false);
    // The object check comes first because value() throws on other types, a discarded parse
    // included. The type is tested before the conversion to int, so "x" and 1.5 are refused and
    // not converted.
    if (!j.is_object() || !j.value("days", nlohmann::json(1)).is_number_integer() ||
        j.value("days", 1) < 1)
      return bad(res, "days: a whole number of at least 1");
    res.set_content(nlohmann::json{{"today", world.advance(j.value("days", 1))}}.dump(),
                    "application/json");
  });
  server.Get("/ads_truth", [&world](const httplib::Request& req, httplib::Response& res) {
    auto truth =
        market::keyword_truth(*world.market(), req.get_param_value("account"),
                              req.get_param_value("group"), req.get_param_value("keyword"));
    if (truth.is_null()) {
      res.status = 404;
      res.set_content("no such account", "text/plain");
      return;
    }
    res.set_content(truth.dump(), "application/json");
  });
  server.Get("/truth", [&world](const httplib::Request& req, httplib::Response& res) {
    auto truth = market::ground_truth(*world.market(), req.get_param_value("account"));
    if (truth.is_null()) {
      res.status = 404;
      res.set_content("no such account", "text/plain");
      return;
    }
    res.set_content(truth.dump(), "application/json");
  });
  server.Get("/ads_state", [&world](const httplib::Request& req, httplib::Response& res) {
    res.set_content(ads_state::account_state(world, req.get_param_value("account")).dump(),
                    "application/json");
  });
  server.Get("/addresses", [&world](const httplib::Request&, httplib::Response& res) {
    res.set_content(nlohmann::json(world.addresses()).dump(), "application/json");
  });
}

}  // namespace plumaro::sim
