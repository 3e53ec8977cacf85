// The simulated marketplace: the same seed and day make the same world, and its workbooks, handed
// straight to the importers, give a store whose recomputed daily totals equal the ground truth.
#include "sim/market.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "common/clock.h"
#include "importers/ads_import.h"
#include "importers/catalogue.h"
#include "importers/jet_fees.h"
#include "importers/orders.h"
#include "importers/totals.h"
#include "sim/testing/ground_truth.h"
#include "sim/workbooks.h"
#include "store/testing_store.h"

namespace plumaro::sim {
namespace {

using json = nlohmann::json;

TEST(Market, SameSeedAndDayMakeTheSameWorld) {
  auto a = market::ground_truth(market::make_world(7, "2025-06-20"), "wingseller01");
  auto b = market::ground_truth(market::make_world(7, "2025-06-20"), "wingseller01");
  auto other_seed = market::ground_truth(market::make_world(8, "2025-06-20"), "wingseller01");
  auto other_day = market::ground_truth(market::make_world(7, "2025-06-21"), "wingseller01");
  EXPECT_EQ(a, b);
  EXPECT_NE(a["rows"], other_seed["rows"]);
  EXPECT_NE(a["rows"], other_day["rows"]);
  EXPECT_FALSE(a["rows"].empty());
  EXPECT_TRUE(market::ground_truth(market::make_world(7, "2025-06-20"), "nobody").is_null());

  // The demo account sells both ways, has a Retail campaign whose spend is no seller's, and
  // coupons; the third account has nothing at all.
  auto w = market::make_world(7, "2025-06-20");
  const auto* demo = w.account("wingseller01");
  ASSERT_NE(demo, nullptr);
  EXPECT_TRUE(demo->has_jet());
  EXPECT_FALSE(w.account("wingseller02")->has_jet());
  EXPECT_TRUE(w.account("wingseller03")->products.empty());
  EXPECT_FALSE(demo->coupons.empty());
  bool retail = false;
  for (const auto& c : demo->campaigns) retail = retail || c.vendor_type == "Retail";
  EXPECT_TRUE(retail);
}

TEST(Market, SettlementPeriodsAreWeeksFromMondayNewestFirst) {
  auto w = market::make_world(7, "2025-06-20");  // a Friday
  auto periods = market::settlement_periods(w, "2025-06-06");
  ASSERT_EQ(periods.size(), 3u);
  EXPECT_EQ(periods.front().start, "2025-06-16");
  EXPECT_EQ(periods.front().end, "2025-06-22");
  EXPECT_EQ(periods.back().start, "2025-06-02");
  EXPECT_EQ(periods.back().type, "주");
}

// The workbooks the portals hand out, imported in the order of a collection, give the truth.
TEST(Market, ItsWorkbooksImportToTheGroundTruth) {
  const std::string today = "2025-06-20";
  clock::ScopedPin pin(today + " 09:00:00");
  store::testing::TestStore store;
  auto w = market::make_world(7, today);
  for (const char* login : {"wingseller01", "wingseller02"}) {
    SCOPED_TRACE(login);
    const auto& a = *w.account(login);
    auto file = [&](const std::string& name, const std::string& bytes) {
      auto path = store.folder() / (std::string(login) + "_" + name + ".xlsx");
      std::ofstream(path, std::ios::binary) << bytes;
      return path;
    };
    auto price = importers::priceFileUpdate(file("price", workbooks::price_inventory(a)), login);
    ASSERT_TRUE(price) << price.error();
    auto sales = file("sales", workbooks::sales_by_item(a, clock::add_days(today, -14), today));
    auto ids = importers::new_save_sold_prdlist(sales, login);
    ASSERT_TRUE(ids) << ids.error();
    std::vector<std::string> id_list;
    for (size_t s = 0, e; s <= ids->size(); s = e + 1) {
      e = ids->find(',', s);
      if (e == std::string::npos) e = ids->size();
      id_list.push_back(ids->substr(s, e - s));
    }
    auto coupons = importers::discountListUpdate(
        file("promotion", workbooks::applied_coupons(a, id_list, today)), login);
    ASSERT_TRUE(coupons) << coupons.error();
    const std::string from = clock::add_days(today, -14);
    auto orders =
        importers::orderListUpdate(file("order", workbooks::delivery_list(a, from)), login);
    ASSERT_TRUE(orders) << orders.error();
    auto returns =
        importers::cancelListupdate(file("cancel", workbooks::return_list(a, from)), login);
    ASSERT_TRUE(returns) << returns.error();
    auto ads = importers::adsReportUpdate(
        file("ads", workbooks::ad_report(a, from, clock::add_days(today, -1))), login);
    ASSERT_TRUE(ads) << ads.error();
    EXPECT_TRUE(ads->has_yesterday);
    for (const auto& period : market::settlement_periods(w, from)) {
      for (const char* kind : {"sellfee", "jetcost", "storagefee", "returnfee", "compensation"}) {
        auto path = file(std::string("jet_") + kind + period.start,
                         workbooks::jet_settlement(a, kind, period.start, period.end, today));
        Status ok = fail("unknown kind");
        std::string k = kind;
        if (k == "sellfee")
          ok = importers::jet_sellfee_update(period.start, period.end, path, login);
        if (k == "jetcost") ok = importers::jet_cost_update(period.start, period.end, path, login);
        if (k == "storagefee")
          ok = importers::storagefee_update(period.start, period.end, path, login);
        if (k == "returnfee")
          ok = importers::returnfee_update(period.start, period.end, path, login);
        if (k == "compensation")
          ok = importers::compensation_update(period.start, period.end, path, login);
        EXPECT_TRUE(ok) << kind << " " << period.start << ": " << ok.error();
      }
    }
    auto totals = importers::totalUpdate(login);
    ASSERT_TRUE(totals) << totals.error();

    auto truth = market::ground_truth(w, login);
    auto db = store.db();
    testing::expect_totals_equal_truth(db, truth);
  }
}

}  // namespace
}  // namespace plumaro::sim
