#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  EXPECT_TRUE(nlohmann::json::parse(sim.control_get("value?key=sms_code")).is_null());
  auto bad = http::post_json(sim.address("control") + "/scenario", "{}");
  EXPECT_EQ(bad.status, 400);
}

}  // namespace
}  // namespace plumaro::sim
