// The simulated marketplace: the same seed and day make the same world, and its workbooks, handed
// straight to the importers, give a store whose recomputed daily totals equal the ground truth.
#include "sim/market.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <set>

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

// What a world holds of the days up to `last` (orders, returns, jet sales and fees of those days,
// and the ad report rows of the days before it: the report of a day is out the next day), to
// compare two worlds on those days.
json days_up_to(const market::World& w, const std::string& login, const std::string& last) {
  const auto& a = *w.account(login);
  json out = {{"orders", json::array()},
              {"returns", json::array()},
              {"ads", json::array()},
              {"jet", json::array()}};
  for (const auto& l : a.orders)
    if (l.ordered_at.substr(0, 10) <= last)
      out["orders"].push_back({l.ordernum, l.ordered_at, l.optcode, l.qty, l.paid, l.ship});
  for (const auto& r : a.returns)
    if (r.requested <= last)
      out["returns"].push_back({r.receipt, r.ordernum, r.optcode, r.qty, r.refund, r.done});
  for (const auto& r : a.ads)
    if (r.date < last)
      out["ads"].push_back({r.date, r.exeopt, r.soldopt, r.placement, r.keyword, r.impressions,
                            r.clicks, r.cost, r.q1, r.r1, r.q14, r.r14});
  for (const auto& s : a.jet_sales)
    if (s.date <= last) out["jet"].push_back({s.date, s.ordernum, s.qty, s.amount, s.fee, s.ship});
  for (const auto& f : a.jet_fees)
    if (f.date <= last) out["jet"].push_back({f.date, f.optcode, f.storage, f.pickup});
  return out;
}

// Living on from the day a world was made adds days and keeps every day before as it was, so a
// store collected on consecutive days meets one history; the truth moves with the day.
TEST(Market, LivingOnKeepsThePastDays) {
  const std::string made = "2025-06-20";
  const auto fresh = market::make_world(7, made);
  const auto same = market::make_world(7, made, made, {});
  const auto later = market::make_world(7, made, "2025-06-25", {});
  const auto latest = market::make_world(7, made, "2025-07-10", {});
  for (const char* login : {"wingseller01", "wingseller02", "wingseller03"}) {
    SCOPED_TRACE(login);
    EXPECT_EQ(market::ground_truth(same, login), market::ground_truth(fresh, login));
    EXPECT_EQ(days_up_to(same, login, made), days_up_to(fresh, login, made));
    EXPECT_EQ(days_up_to(later, login, made), days_up_to(fresh, login, made));
    EXPECT_EQ(days_up_to(latest, login, "2025-06-25"), days_up_to(later, login, "2025-06-25"));
  }
  const auto& a = *later.account("wingseller01");
  std::set<std::string> ad_days, order_days, numbers;
  for (const auto& r : a.ads) ad_days.insert(r.date);
  for (const auto& l : a.orders) {
    order_days.insert(l.ordered_at.substr(0, 10));
    numbers.insert(l.ordernum + l.optcode);
  }
  EXPECT_EQ(*ad_days.rbegin(), "2025-06-24");
  EXPECT_TRUE(ad_days.count("2025-06-20"));
  EXPECT_GT(*order_days.rbegin(), made);
  EXPECT_EQ(numbers.size(), a.orders.size()) << "an order number was given twice";
  // A return whose day came while living on is complete by then; none shows before it is asked.
  for (const auto& r : latest.account("wingseller01")->returns) {
    EXPECT_EQ(r.status == "반품완료", r.done < "2025-07-10") << r.receipt;
    EXPECT_LE(r.requested, "2025-07-10") << r.receipt;
  }
  EXPECT_EQ(market::ground_truth(later, "wingseller01")["days"],
            json::array({"2025-06-11", "2025-06-24"}));
}

// The bid rule: a saved bid moves its keyword's impressions and clicks from the next day on, by
// the bid over the first bid, keeping the cost per click; the rest of the report stays.
TEST(Market, ABidMovesItsKeywordFromTheDayAfter) {
  const std::string made = "2025-06-20", today = "2025-06-26";
  const auto plain = market::make_world(7, made, today, {});
  const auto& pa = *plain.account("wingseller01");
  const auto& group = pa.campaigns[0].groups[0];
  const auto& kw = group.keywords[0];
  ASSERT_EQ(kw.type, "manual");
  struct Case {
    const char* name;
    std::vector<market::BidChange> changes;
    std::map<std::string, std::pair<int64_t, int64_t>> factor;  // from day: bid over first bid
  };
  const std::string key = market::keyword_key(kw.text);
  const Case cases[] = {
      {"doubled", {{group.code, key, "2025-06-22", kw.bid * 2}}, {{"2025-06-23", {2, 1}}}},
      {"halved then back",
       {{group.code, key, "2025-06-21", kw.bid / 2}, {group.code, key, "2025-06-23", kw.bid}},
       {{"2025-06-22", {kw.bid / 2, kw.bid}}, {"2025-06-24", {1, 1}}}},
      {"undone the same day",
       {{group.code, key, "2025-06-22", kw.bid * 3}, {group.code, key, "2025-06-22", kw.bid}},
       {}},
      {"another group's keyword", {{"999", key, "2025-06-20", kw.bid * 2}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = market::make_world(7, made, today, {});
    market::apply_bid_changes(w, c.changes);
    const auto& a = *w.account("wingseller01");
    ASSERT_EQ(a.ads.size(), pa.ads.size());
    int moved = 0;
    for (size_t i = 0; i < a.ads.size(); ++i) {
      const auto &got = a.ads[i], &was = pa.ads[i];
      std::pair<int64_t, int64_t> f{1, 1};
      if (&a.campaigns[got.campaign].groups[got.group] == &a.campaigns[0].groups[0] &&
          got.keyword == kw.text)
        for (const auto& [from, ratio] : c.factor)
          if (got.date >= from) f = ratio;
      const int64_t impressions = was.impressions * f.first / f.second;
      const int64_t clicks = std::min(impressions, was.clicks * f.first / f.second);
      EXPECT_EQ(got.impressions, impressions) << got.date;
      EXPECT_EQ(got.clicks, clicks) << got.date;
      EXPECT_EQ(got.cost, was.clicks ? was.cost / was.clicks * clicks : 0) << got.date;
      EXPECT_EQ(got.r14, was.r14);
      moved += got.impressions != was.impressions;
    }
    EXPECT_EQ(moved > 0, !c.factor.empty() &&
                             c.factor.begin()->second.first != c.factor.begin()->second.second);
  }
}

// Settling over time: a day's ad orders grow with each later report until the set number of days,
// the same day asked again the same day shows the same; with settlement periods each jet sale is
// billed its option's expected cost, half as much again for the over-billed options.
TEST(Market, SettlingOverTime) {
  const std::string made = "2025-06-20", day = "2025-06-22";
  const int days = 4;
  auto orders_of_day = [&](const std::string& today, int ads_days) {
    auto w = market::make_world(7, made, today, {});
    market::apply_settling(w, {.periods = false, .ads_days = ads_days});
    std::array<int64_t, 3> sums{};  // 1-day orders, 14-day orders, 14-day revenue
    for (const auto& r : w.account("wingseller01")->ads) {
      if (r.date != day) continue;
      EXPECT_LE(r.q1, r.q14);
      sums[0] += r.q1;
      sums[1] += r.q14;
      sums[2] += r.r14;
    }
    return sums;
  };
  const auto full = orders_of_day(clock::add_days(day, 1), 0);
  ASSERT_LT(full[0], full[1]) << "the day has no later orders to attribute";
  std::array<int64_t, 3> before{};
  for (int age = 1; age <= days + 1; ++age) {
    SCOPED_TRACE(age);
    const auto got = orders_of_day(clock::add_days(day, age), days);
    EXPECT_EQ(got, orders_of_day(clock::add_days(day, age), days));
    if (age == 1) {
      // Part of the 1-day orders and none of the later ones.
      EXPECT_LT(got[0], full[0]);
      EXPECT_EQ(got[1], got[0]);
    } else {
      EXPECT_EQ(got[0], full[0]);
      EXPECT_GE(got[1], before[1]);
      EXPECT_GE(got[2], before[2]);
    }
    if (age == 2) {
      EXPECT_LT(got[1], full[1]);
    }
    if (age >= days) {
      EXPECT_EQ(got, full);
    }
    before = got;
  }

  auto plain = market::make_world(7, made, day, {});
  auto w = plain;
  market::apply_settling(w, {.periods = true, .ads_days = 0});
  const auto& a = *w.account("wingseller01");
  std::vector<std::string> jet;
  for (const auto& o : a.options)
    if (o.jet) jet.push_back(o.optcode);
  ASSERT_GE(jet.size(), 4u);
  EXPECT_EQ(a.overbilled, (std::vector<std::string>{jet[0], jet[3]}));
  EXPECT_EQ(market::ground_truth(w, "wingseller01")["overbilled"], json(a.overbilled));
  EXPECT_FALSE(market::ground_truth(plain, "wingseller01").contains("overbilled"));
  for (const auto& s : a.jet_sales) {
    const auto* o = a.option(s.optcode);
    const bool over = s.optcode == jet[0] || s.optcode == jet[3];
    const int64_t expected = o->jet_unit_cost * s.qty;
    EXPECT_EQ(s.inout + s.ship, over ? expected * 3 / 20 * 10 : expected) << s.ordernum;
    EXPECT_EQ(s.inout % 10, 0);
    EXPECT_EQ(s.ship % 10, 0);
  }
  // The open week's sales are settled, its costs are not billed yet; the week before is billed.
  {
    clock::ScopedPin pin(day + " 09:00:00");
    store::testing::TestStore store;
    for (const auto& period : market::settlement_periods(w, "2025-06-09")) {
      SCOPED_TRACE(period.start);
      auto file = [&](const std::string& kind) {
        auto path = store.folder() / (kind + period.start + ".xlsx");
        std::ofstream(path, std::ios::binary)
            << workbooks::jet_settlement(a, kind, period.start, period.end, day, true);
        return path;
      };
      ASSERT_TRUE(
          importers::jet_sellfee_update(period.start, period.end, file("sellfee"), "wingseller01"));
      ASSERT_TRUE(
          importers::jet_cost_update(period.start, period.end, file("jetcost"), "wingseller01"));
      auto db = store.db();
      SQLite::Statement q(db,
                          "SELECT count(*), count(jetinoutcost), count(jetshipcost) FROM jet_order "
                          "WHERE orderdate BETWEEN ? AND ?");
      q.bind(1, period.start);
      q.bind(2, period.end);
      ASSERT_TRUE(q.executeStep());
      EXPECT_GT(q.getColumn(0).getInt64(), 0);
      const int64_t billed = period.end < day ? q.getColumn(0).getInt64() : 0;
      EXPECT_EQ(q.getColumn(1).getInt64(), billed);
      EXPECT_EQ(q.getColumn(2).getInt64(), billed);
    }
  }
  const auto& o = *a.option(jet[1]);
  EXPECT_EQ(market::page_cost(plain, o), o.jet_unit_cost);
  EXPECT_EQ(market::page_cost(w, o), o.jet_unit_cost + 10 * (o.price * 108 / 10000));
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
