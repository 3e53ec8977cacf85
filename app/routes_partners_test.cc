// The partner programme's withdrawal rule and its pages without a reachable service.
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/partner_withdraw.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {

TEST(PartnerWithdrawal, AllowedOnceInThirtyDays) {
  const std::string today = "2024-03-15";
  const struct {
    const char* last;
    const char* able;
  } cases[] = {
      {"None", "true"},                  // never withdrew
      {"2024-03-05", "false"},           // 10 days ago
      {"2024-03-05 13:20:00", "false"},  // stored with a time
      {"2024-02-14", "true"},            // exactly 30 days ago: not later than the bound
      {"2024-02-04", "true"},            // 40 days ago
      {"", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(is_able_withdraw(c.last, today), c.able) << c.last;
}

TEST(PartnerPages, FiguresWithoutAReachableServiceLeadBackToTheProgramme) {
  store::testing::TestStore store;
  testing::AppFixture f(Services{});
  testing::Browser b(f);
  const auto page = b.get("/partners");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("join-form"), std::string::npos);
  const auto figures = b.get("/mapas");
  EXPECT_EQ(figures.status, 302);
  EXPECT_EQ(figures.location, "/partners");
  EXPECT_EQ(b.post("/request_withdraw", {}).body, "input_bill_no");
}

}  // namespace
}  // namespace plumaro::app
