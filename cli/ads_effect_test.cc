// What a bid change did, end to end against the simulated marketplace: a bid raised through the
// queue and the applier moves the keyword's figures in the simulated days after it (the sim's bid
// rule), and once those days' ad report is collected, the effect `plumaroctl ads history` shows
// is exactly the simulator's figures of the days before and after. Undoing it goes through the
// queue and puts the old bid back in the portal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/testing/installation.h"
#include "common/clock.h"
#include "common/testing/sim_process.h"

namespace plumaro::cli {
namespace {

using json = nlohmann::json;

const std::string kAccount = "wingseller01";
const std::string kCampaign = "601000001", kGroup = "601000002";
const std::string kKeyword = "텀블러";

class AdsEffect : public SimSuite {
 protected:
  static std::string sim_today() {
    return json::parse(sim_->control_get("today"))["today"].get<std::string>();
  }
  // The keyword's bid as the portal holds it now.
  static json portal_bid() {
    for (const auto& c : json::parse(sim_->control_get("ads_state?account=" + kAccount)))
      for (const auto& g : c["groups"])
        if (g["groupcode"] == kGroup)
          for (const auto& k : g["keywords"])
            if (k["keyword"] == kKeyword) return k["pricing"];
    return json();
  }
  // The simulator's figures of the keyword summed over [from, to], named as the history names them.
  static json truth(const std::string& from, const std::string& to) {
    const json t =
        json::parse(sim_->control_get("ads_truth?account=" + kAccount + "&group=" + kGroup +
                                      "&keyword=%ED%85%80%EB%B8%94%EB%9F%AC"));
    json sum = {{"from", from}, {"to", to},       {"impressioncnt", 0}, {"clickcnt", 0},
                {"adscost", 0}, {"adsorderq", 0}, {"adsorderamount", 0}};
    for (const auto& d : t["days"]) {
      const std::string day = d["date"];
      if (day < from || day > to) continue;
      sum["impressioncnt"] = sum["impressioncnt"].get<int64_t>() + d["impressions"].get<int64_t>();
      sum["clickcnt"] = sum["clickcnt"].get<int64_t>() + d["clicks"].get<int64_t>();
      sum["adscost"] = sum["adscost"].get<int64_t>() + d["cost"].get<int64_t>();
      sum["adsorderq"] = sum["adsorderq"].get<int64_t>() + d["orders"].get<int64_t>();
      sum["adsorderamount"] = sum["adsorderamount"].get<int64_t>() + d["revenue"].get<int64_t>();
    }
    return sum;
  }
  static void run(const Installation& inst, const std::string& args) {
    auto r = inst.plumaroctl(args);
    ASSERT_EQ(r.code, 0) << args << "\n" << r.output;
  }
};

TEST_F(AdsEffect, TheEffectOfABidIsTheSimulatorsFiguresAndUndoPutsTheOldBidBack) {
  const std::string day0 = sim_today();
  Installation inst(sim_settings());
  inst.at(day0 + " 09:00:00");
  // The ad report is imported once the day's coupons are in.
  run(inst, "collect campaigns coupons ad-report --account " + kAccount);
  const json old_bid = portal_bid();
  ASSERT_TRUE(old_bid.is_number_integer());
  const int64_t raised = old_bid.get<int64_t>() * 2;
  run(inst, "ads queue groupreport_cpc_change groupcode=" + kGroup + " campaigncode=" + kCampaign +
                " keyword=" + kKeyword + " cpc=" + std::to_string(raised));
  run(inst, "ads apply --account " + kAccount);
  EXPECT_EQ(portal_bid(), raised);
  // The portal took it on the simulated day; the days after it follow the new bid.
  const json bids = json::parse(sim_->control_get("value?key=ads.bids"));
  ASSERT_EQ(bids.size(), 1u) << bids.dump();
  EXPECT_EQ(bids[0]["day"], day0);
  EXPECT_EQ(bids[0]["bid"], raised);

  // A week of days after the applied one, collected the day after the last of them.
  const json before_moved = truth(clock::add_days(day0, -7), clock::add_days(day0, -1));
  ASSERT_EQ(json::parse(sim_->control_post("advance", R"({"days":8})"))["today"],
            clock::add_days(day0, 8));
  inst.at(clock::add_days(day0, 8) + " 09:00:00");
  run(inst, "collect coupons ad-report --account " + kAccount);

  auto shown = inst.plumaroctl("ads history --account " + kAccount + " --keyword " + kKeyword);
  ASSERT_EQ(shown.code, 0) << shown.output;
  const json history = json::parse(shown.output);
  ASSERT_EQ(history["changes"].size(), 1u) << shown.output;
  const json change = history["changes"][0];
  EXPECT_EQ(change["outcome"], "applied");
  EXPECT_EQ(change["settype"], "change_cpc");
  EXPECT_EQ(change["toward"], std::to_string(raised));
  const json effect = change["effect"];
  ASSERT_TRUE(effect.is_object()) << change.dump();
  EXPECT_EQ(effect["day"], day0);
  const json expected[] = {truth(clock::add_days(day0, -7), clock::add_days(day0, -1)),
                           truth(clock::add_days(day0, 1), clock::add_days(day0, 7))};
  // Moving the day on left the days before the change as they were.
  EXPECT_EQ(expected[0], before_moved);
  const char* sides[] = {"before", "after"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(sides[i]);
    const json& got = effect[sides[i]];
    for (const auto& [name, value] : expected[i].items()) EXPECT_EQ(got[name], value) << name;
    EXPECT_EQ(got["days"], 7);
  }

  // Undo goes through the queue; applied, the portal holds the old bid again.
  const std::string id = change["id"].is_string() ? change["id"].get<std::string>()
                                                  : std::to_string(change["id"].get<int64_t>());
  run(inst, "ads undo " + id);
  run(inst, "ads apply --account " + kAccount);
  EXPECT_EQ(portal_bid(), old_bid);
  EXPECT_EQ(json::parse(sim_->control_get("value?key=ads.bids")).back()["day"],
            clock::add_days(day0, 8));
}

}  // namespace
}  // namespace plumaro::cli
