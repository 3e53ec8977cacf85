// Settled and estimated figures over several days, end to end against a simulated marketplace that
// settles as the real one: a week's jet costs are billed once the week has ended (some options over
// their expected cost) and a day's ad orders keep growing for a few days. Collected on the
// Saturday, Sunday and Monday, each day's estimated share falls as the settlements and the
// attribution catch up, down to the fee of seller-shipped orders, which nothing settles; the
// final figures are the ground truth, and the billed-against-expected report names exactly the
// options the marketplace over-billed.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "cli/testing/installation.h"
#include "common/clock.h"
#include "common/testing/sim_process.h"
#include "sim/testing/ground_truth.h"

namespace plumaro::cli {
namespace {

using json = nlohmann::json;

const std::string kAccount = "wingseller01";
constexpr int kAdsDays = 3;  // the marketplace's attribution and the store's window alike

bool monday(const std::string& day) { return clock::days_between("2000-01-03", day) % 7 == 0; }

class SettleDays : public SimSuite {
 protected:
  static std::string sim_today() {
    return json::parse(sim_->control_get("today"))["today"].get<std::string>();
  }
  static json report(const Installation& inst, const std::string& args) {
    auto r = inst.plumaroctl("report " + args);
    EXPECT_EQ(r.code, 0) << args << "\n" << r.output;
    return json::parse(r.output, nullptr, false);
  }
  static void run(const Installation& inst, const std::string& args) {
    auto r = inst.plumaroctl(args);
    ASSERT_EQ(r.code, 0) << args << "\n" << r.output;
  }
};

TEST_F(SettleDays, EstimatesFallAsTheMarketplaceSettlesDownToWhatNothingSettles) {
  sim_->control_post("value", json{{"key", "market.settling"},
                                   {"value", {{"periods", true}, {"ads_days", kAdsDays}}}}
                                  .dump());
  // The first Monday at least two days ahead whose past week lies in one month (the daily split
  // covers the month of yesterday).
  const std::string start = sim_today();
  std::string mon = clock::add_days(start, 2);
  while (!monday(mon) || clock::add_days(mon, -7).substr(0, 7) != mon.substr(0, 7))
    mon = clock::add_days(mon, 1);
  const std::string week = clock::add_days(mon, -7);  // the week that ends before the Monday
  const std::vector<std::string> days = {clock::add_days(mon, -2), clock::add_days(mon, -1), mon};
  if (days[0] > start)
    sim_->control_post("advance", json{{"days", clock::days_between(start, days[0])}}.dump());
  ASSERT_EQ(sim_today(), days[0]);

  Installation inst(sim_settings());
  inst.at(days[0] + " 09:00:00");
  run(inst, "init");
  // The seller's windows: the marketplace's attribution days, and two days for returns (which
  // the store books on the day they complete, so they never move a day once it is collected).
  {
    SQLite::Database db(inst.db().string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT OR REPLACE INTO setting (setting_name, set_value) VALUES ('estimate_ads_days', '" +
        std::to_string(kAdsDays) + "'), ('estimate_return_days', '2')");
  }

  // The daily split as each collection left it: collection -> day -> record.
  std::vector<std::map<std::string, json>> seen;
  std::vector<json> truths;  // the marketplace's truth at each collection
  for (size_t i = 0; i < days.size(); ++i) {
    SCOPED_TRACE(days[i]);
    if (i > 0) {
      ASSERT_EQ(json::parse(sim_->control_post("advance", "{}"))["today"], days[i]);
      inst.at(days[i] + " 09:00:00");
    }
    // The catalogue, the campaigns and the expected jet costs stay as the first day found them.
    auto collected = inst.plumaroctl(
        (i == 0 ? "collect all" : "collect jet-settlements coupons ad-report orders returns") +
        std::string(" --account ") + kAccount);
    ASSERT_EQ(collected.code, 0) << collected.output;
    run(inst, "recompute --account " + kAccount);
    const json daily = report(inst, "settled_daily account=" + kAccount);
    ASSERT_TRUE(daily.is_array()) << daily.dump();
    auto& by_day = seen.emplace_back();
    for (const auto& r : daily) by_day[r["day"]] = r;
    ASSERT_TRUE(by_day.count(clock::add_days(days[i], -1)));
    truths.push_back(json::parse(sim_->control_get("truth?account=" + kAccount)));
  }

  const json& truth = truths.back();
  // Before the Monday the past week's sales carry estimated jet costs; on the Monday its
  // settlement billed them all, and what is still estimated is the fee of seller-shipped orders.
  std::set<std::string> direct_days;
  for (const auto& r : truth["rows"])
    if (r["deltype"] == "direct" && r["orderamount"] != 0)
      direct_days.insert(r["date"].get<std::string>());
  int jet_days = 0;
  for (std::string d = week; d < days[0]; d = clock::add_days(d, 1))
    jet_days += seen[0].at(d)["jetcost_est"].get<int64_t>() > 0;
  EXPECT_GE(jet_days, 3) << "the open week's sales should wait for their billed cost";
  for (const auto& [day, last] : seen.back()) {
    SCOPED_TRACE(day);
    EXPECT_EQ(last["jetcost_est"], 0);
    EXPECT_EQ(last["estimated"], last["sellfee_est"]);
    if (direct_days.count(day)) {
      EXPECT_NE(last["sellfee_est"], 0);
    }
    // A day's estimated share never rises from one collection to the next, and falls on the
    // Monday where part of it was an unbilled jet cost.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
      const auto before = seen[i].find(day);
      if (before == seen[i].end()) continue;
      const json& after = seen[i + 1].at(day);
      EXPECT_LE(after["estimated_share"].get<double>(),
                before->second["estimated_share"].get<double>())
          << days[i + 1];
      if (i + 2 == seen.size() && before->second["jetcost_est"].get<int64_t>() > 0) {
        EXPECT_LT(after["estimated_share"].get<double>(),
                  before->second["estimated_share"].get<double>());
      }
    }
    // Only the days still inside the attribution or return window are still moving.
    const bool open = day >= clock::add_days(mon, -kAdsDays);
    EXPECT_EQ(last["moving"], open);
    EXPECT_EQ(last["ads_open"], open);
    if (!open) {
      EXPECT_EQ(last["ads_provisional"], 0);
    }
  }

  // A day's ad revenue, provisional while the day is in the attribution window, is at each
  // collection the marketplace's figure of that day as its report stood then; a day seen in the
  // window twice never shows less the second time, and some days grew.
  int64_t grew = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(days[i]);
    std::map<std::string, int64_t> revenue;
    for (const auto& r : truths[i]["rows"])
      revenue[r["date"].get<std::string>()] += r["adsorderamount"].get<int64_t>();
    for (const auto& [day, rec] : seen[i]) {
      if (!rec["ads_open"].get<bool>()) continue;
      EXPECT_EQ(rec["ads_provisional"], revenue[day]) << day;
      if (i == 0 || !seen[i - 1].count(day) || !seen[i - 1].at(day)["ads_open"].get<bool>())
        continue;
      const int64_t now = rec["ads_provisional"], before = seen[i - 1].at(day)["ads_provisional"];
      EXPECT_GE(now, before) << day;
      grew += now - before;
    }
  }
  EXPECT_GT(grew, 0) << "the ad orders of recent days should keep growing";

  // The Monday's figures are the marketplace's.
  {
    SQLite::Database db(inst.db().string());
    sim::testing::expect_totals_equal_truth(db, truth);
  }

  // Billed against expected: per settlement period, the over-billed options are exactly those the
  // marketplace billed over their expected cost, and every one of them was named.
  std::set<std::string> overbilled;
  for (const auto& o : truth["overbilled"]) overbilled.insert(o.get<std::string>());
  ASSERT_FALSE(overbilled.empty());
  const json billed = report(inst, "billed_vs_expected account=" + kAccount);
  ASSERT_TRUE(billed.contains("periods")) << billed.dump();
  std::set<std::string> named;
  bool past_week = false;
  for (const auto& p : billed["periods"]) {
    SCOPED_TRACE(p["start"].get<std::string>());
    std::set<std::string> want, got;
    for (const auto& o : p["over"]) got.insert(o.get<std::string>());
    for (const auto& o : p["options"])
      if (overbilled.count(o["optcode"].get<std::string>()))
        want.insert(o["optcode"].get<std::string>());
    EXPECT_EQ(got, want);
    named.insert(got.begin(), got.end());
    past_week = past_week || (p["start"] == week && !p["options"].empty());
    if (p["start"].get<std::string>() >= mon) {
      EXPECT_TRUE(p["options"].empty()) << "a week not ended yet billed nothing";
    }
  }
  EXPECT_TRUE(past_week) << billed.dump();
  EXPECT_EQ(named, overbilled);
}

}  // namespace
}  // namespace plumaro::cli
