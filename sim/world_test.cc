/*
 * Runs the simulator through SimProcess and drives it over its control endpoint only. One test
 * covers stored values, reset and a refused request; the other compares the truth answers taken
 * before an advance, after it and after a reset, to show that past days stay fixed and a reset
 * brings the first state back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "common/http.h"
#include "common/testing/sim_process.h"

namespace plumaro::sim {
namespace {

TEST(SimControl, ScenariosValuesAndReset) {
  testing::SimProcess sim;
  ASSERT_FALSE(sim.address("control").empty());
  auto addrs = nlohmann::json::parse(sim.control_get("addresses"));
  EXPECT_EQ(addrs["control"], sim.address("control"));
  sim.control_post("value", R"({"key":"sms_code","value":"123456"})");
  EXPECT_EQ(nlohmann::json::parse(sim.control_get("value?key=sms_code")), "123456");
  sim.control_post("reset", "{}");
  // A cleared key still answers with valid JSON, namely null.
  EXPECT_TRUE(nlohmann::json::parse(sim.control_get("value?key=sms_code")).is_null());
  // Posted directly, since the status is what matters here.
  auto bad = http::post_json(sim.address("control") + "/scenario", "{}");
  EXPECT_EQ(bad.status, 400);
}

// Rows of a truth answer dated before `day` (and from `from` on).
nlohmann::json before(const nlohmann::json& truth, const char* list, const std::string& day,
                      const std::string& from = "") {
  // Dates are YYYY-MM-DD, so comparing strings orders them by day; the default empty `from` lets
  // every earlier row through.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : truth[list])
    if (r["date"].get<std::string>() < day && r["date"].get<std::string>() >= from)
      out.push_back(r);
  return out;
}

// Moving the day on keeps the days already past and the truth follows; a reset goes back to the
// clock's day.
TEST(SimControl, AdvanceMovesTheDayAndKeepsThePast) {
  testing::SimProcess sim;
  using nlohmann::json;
  auto today = [&] { return json::parse(sim.control_get("today"))["today"].get<std::string>(); };
  const std::string day0 = today();
  EXPECT_EQ(day0, clock::today());
  const std::string kw =
      "ads_truth?account=wingseller01&group=601000002&keyword=%ED%85%80%EB%B8%94%EB%9F%AC";  // 텀블러
  const json truth0 = json::parse(sim.control_get("truth?account=wingseller01"));
  const json ads0 = json::parse(sim.control_get(kw));
  ASSERT_FALSE(ads0["days"].empty());

  EXPECT_EQ(json::parse(sim.control_post("advance", R"({"days":2})"))["today"],
            clock::add_days(day0, 2));
  // An empty body counts as one day: 2 + 1 puts today at day0 + 3.
  EXPECT_EQ(json::parse(sim.control_post("advance", ""))["today"], clock::add_days(day0, 3));
  EXPECT_EQ(today(), clock::add_days(day0, 3));
  const json truth1 = json::parse(sim.control_get("truth?account=wingseller01"));
  // The period ends the day before today and spans 14 days, from day0 - 11 to day0 + 2.
  EXPECT_EQ(truth1["days"], json::array({clock::add_days(day0, -11), clock::add_days(day0, 2)}));
  // The first answer reaches further back, so it is cut at day0 - 11 to match the moved period.
  EXPECT_EQ(before(truth1, "rows", day0), before(truth0, "rows", day0, clock::add_days(day0, -11)));
  // The days moved over must have brought rows of their own.
  EXPECT_NE(before(truth1, "rows", clock::add_days(day0, 3)), before(truth1, "rows", day0));
  const json ads1 = json::parse(sim.control_get(kw));
  EXPECT_EQ(before(ads1, "days", day0), ads0["days"]);
  EXPECT_EQ(ads1["days"].back()["date"], clock::add_days(day0, 2));

  // Zero, a non-number and a non-object; the day checked afterwards shows that none of them moved
  // it.
  for (const char* bad : {R"({"days":0})", R"({"days":"x"})", "[1]"})
    EXPECT_EQ(http::post_json(sim.address("control") + "/advance", bad).status, 400) << bad;
  EXPECT_EQ(today(), clock::add_days(day0, 3));
  EXPECT_EQ(http::get(sim.address("control") + "/ads_truth?account=nobody").status, 404);

  sim.control_post("reset", "{}");
  EXPECT_EQ(today(), day0);
  // Equality of the whole answer shows that the kept history is gone and that the same seed and
  // day make the same market again.
  EXPECT_EQ(json::parse(sim.control_get("truth?account=wingseller01")), truth0);
}

}  // namespace
}  // namespace plumaro::sim
