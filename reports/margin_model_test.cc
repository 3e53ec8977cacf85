// The margin model, the option unit margins, the cost edit and the margin calculator, against a
// small store around a year end (and a leap February for the calculator's window).
#include "reports/margin_model.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "reports/operations.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

using nlohmann::ordered_json;

// Value tuples are appended straight after this text, so each one must give 18 values in this
// order, ending with adscost and adsorderamount. Some tuples leave a figure NULL and others write
// 0; the sums have to take both as nothing.
const char* kTotalColumns =
    "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderamount, shipamount,"
    " margin, prdcost, sellfee, realshipcost, jetcost, returnfee, storagefee, compensation,"
    " loss_prdcost, adscost, adsorderamount) VALUES ";

// The stored margins are chosen to agree with the costs beside them, so the split can be checked
// from both ends. For o1, 103,000 less 30,000, 11,000, 3,000 and 5,000 is 54,000. Rows one day
// before and one day after the period carry 999, which would show up in any sum that reaches too
// far.
TEST(MarginModel, SplitsThePeriodsSums) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-01-02 10:00:00");  // period 7..1 = 2023-12-26 .. 2024-01-01
  store.exec(
      std::string(kTotalColumns) +
      // a seller-shipped sale with ad cost
      "('A', '2023-12-31', 'o1', 'p1', 'direct', 100000, 3000, 54000, 30000, 11000, 3000,"
      " NULL, NULL, NULL, NULL, NULL, 5000, NULL),"
      // a jet sale with storage, a return fee, compensation and a lost unit
      "('A', '2024-01-01', 'o2', 'p1', 'jet', 50000, NULL, 24700, 15000, 5500, NULL, 4500,"
      " 500, 1000, 2000, 800, NULL, NULL),"
      "('B', '2024-01-01', 'o3', 'p2', 'direct', 20000, NULL, 20000, NULL, NULL, NULL, NULL,"
      " NULL, NULL, NULL, NULL, NULL, NULL),"
      // outside the period on both sides
      "('A', '2023-12-25', 'o1', 'p1', 'direct', 999, 0, 999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),"
      "('A', '2024-01-02', 'o1', 'p1', 'direct', 999, 0, 999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  struct Case {
    std::string account, prdcode;
    int64_t start, end;
    std::map<std::string, std::string> expected;
  };
  // For account A the total is 150,000 sales + 3,000 shipping + 2,000 compensation = 155,000.
  // Basic costs are 5,000 + 45,000 + 16,500 + 3,000 = 69,500 and jet costs 4,500 + 1,000 + 500 +
  // 800 = 6,800, which leaves 78,700. The compensation line is net of the lost unit, 2,000 - 800 =
  // 1,200, so the sale margin is 77,500, half of the total.
  const std::vector<Case> cases = {
      {"A",
       "",
       7,
       1,
       {{"total_amount", "155,000"},
        {"saleamount", "150,000"},
        {"before_compensation", "2,000"},
        {"total_basic_cost", "69,500"},
        {"total_jetcost", "6,800"},
        {"sale_margin", "77,500"},
        {"compensation", "1,200"},
        {"total_margin", "78,700"},
        {"saleamount_rate", "96.8"},
        {"adscost_rate", "3.2"},
        {"sale_margin_rate", "50.0"},
        {"compensation_rate", "0.8"},
        {"total_margin_rate", "50.8"}}},
      {"all",
       "",
       7,
       1,
       {{"total_amount", "175,000"}, {"total_margin", "98,700"}, {"total_margin_rate", "56.4"}}},
      // A product ignores the account.
      {"A", "p2", 7, 1, {{"total_amount", "20,000"}, {"total_margin_rate", "100.0"}}},
      {"all",
       "",
       30,
       20,
       {{"total_amount", "0"}, {"total_margin", "0"}, {"total_margin_rate", "0.0"}}},
  };
  for (const auto& c : cases) {
    auto model = margin_model(c.account, c.prdcode, *make_period(c.start, c.end, "simple"));
    ASSERT_TRUE(model.ok()) << model.error();
    // 17 figures and 16 shares, since total_amount has no share of itself. The count catches a key
    // added or dropped that the cases do not name.
    EXPECT_EQ(model->size(), 33u);
    for (const auto& [key, value] : c.expected)
      EXPECT_EQ((*model)[key], value) << c.account << " " << c.prdcode << " " << key;
  }

  // Reached by name, a reversed period is refused.
  const Operation* op = nullptr;
  // Keeping a pointer past the loop works because report_operations returns a reference to one
  // static vector, not a copy.
  for (const auto& o : report_operations())
    if (o.name == "margin_model") op = &o;
  ASSERT_NE(op, nullptr);
  auto reversed = run_operation(*op, {{"start", "1"}, {"end", "7"}});
  ASSERT_FALSE(reversed.ok());
  EXPECT_NE(reversed.error().find("reversed"), std::string::npos);
}

// Catalogue of one product: a promoted seller-shipped option, a jet option without entered costs
// (its 0 promotion does not count) and a free auto-generated option.
void option_fixture(const store::testing::TestStore& store) {
  // The 2023-12-30 discount of o1 is inserted after the one of 2024-01-02, so a lookup that takes
  // the last row inserted would answer 5,000 instead of 9,000.
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES ('A', 'p1', 'shoe', NULL);"
      "INSERT INTO optlist (account, optcode, prdcode, optname, deltype, price, delprice, prdcost,"
      " realshipcost, jetcost) VALUES"
      " ('A', 'o1', 'p1', 'red', 'direct', 10000, 2500, 3000, 0, 0),"
      " ('A', 'o2', 'p1', 'blue', 'jet', 20000, NULL, 0, 5000, 0),"
      " ('A', 'o3', 'p1', '(자동생성)x', 'jet', 0, 0, 0, 0, 0);"
      "INSERT INTO discount VALUES ('k1', 'A', 'o1', '2024-01-02', 9000),"
      " ('k2', 'A', 'o2', '2024-01-03', 0), ('k3', 'A', 'o1', '2023-12-30', 5000);");
}

TEST(OptionCostMargin, TodaysPriceAndEnteredOrDefaultCosts) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-01-02 10:00:00");
  option_fixture(store);
  auto list = option_cost_margin("p1");
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 3u);
  // For o1, 9,000 + 2,500 delivery less the 990 fee, 3,000 product cost and 3,000 default shipping
  // is 4,510, and 4,510 / 11,500 truncates to 39 %. For o2, 20,000 - 2,200 - 6,000 - 4,500 is
  // 7,300, or 36.5 % shown as 36. A cost of the other delivery type reads 0 with the flag user,
  // even the 5,000 stored for o2. Comparing ordered_json values checks the key order too.
  const ordered_json expected = ordered_json::parse(R"json([
    {"optcode":"o1","deltype":"direct","optname":"red","price":"9,000","normal_price":"10,000",
     "dc_price":"9,000","delprice":"2,500","margin":"4,510(39 %)","coupang_fee":"990",
     "prdcost":3000,"prdcost_from":"user","realshipcost":3000,"realshipcost_from":"df",
     "jetcost":"0","jetcost_from":"user"},
    {"optcode":"o2","deltype":"jet","optname":"blue","price":"20,000","normal_price":"20,000",
     "dc_price":"20,000","delprice":"0","margin":"7,300(36 %)","coupang_fee":"2,200",
     "prdcost":6000,"prdcost_from":"df","realshipcost":0,"realshipcost_from":"user",
     "jetcost":"4,500","jetcost_from":"df"},
    {"optcode":"o3","deltype":"jet","optname":"(자동생성)x","price":"0","normal_price":"0",
     "dc_price":"0","delprice":"0","margin":"-4,500(0 %)","coupang_fee":"0",
     "prdcost":0,"prdcost_from":"df","realshipcost":0,"realshipcost_from":"user",
     "jetcost":"4,500","jetcost_from":"df"}])json");
  EXPECT_EQ(*list, expected);
}

TEST(ApiCostChange, SetsOneCostOrRefusesAndChangesNothing) {
  store::testing::TestStore store;
  option_fixture(store);
  struct Case {
    std::string id, costval;
    bool accepted;
    std::string refusal_has;
  };
  // The cases share one store and run in order, so accepted edits add up to the final check below.
  // Blanks around a number are accepted. A quote in the id is merely part of an option code that
  // matches no row.
  const std::vector<Case> cases = {
      {"prdcost_o1", "1234", true, ""},
      {"jetcost_o2", " 700 ", true, ""},
      {"realshipcost_o1", "0", true, ""},
      {"price_o1", "1", false, "prdcost, realshipcost or jetcost"},
      {"prdcost", "1", false, "prdcost, realshipcost or jetcost"},
      {"prdcost_o1", "12.5", false, "whole number"},
      {"prdcost_o1", "-1", false, "0 or more"},
      {"prdcost_o1", "", false, "whole number"},
      {"prdcost_nosuch", "1", false, "no option"},
      {"prdcost_o1' OR '1'='1", "1", false, "no option"},
  };
  // A new connection for each reading shows what was really stored. The inner ORDER BY fixes the
  // order of the options, so two readings can be compared as plain text.
  auto costs = [&] {
    auto db = store.db();
    SQLite::Statement q(db,
                        "SELECT group_concat(prdcost || '/' || realshipcost || '/' || jetcost,"
                        " ' ') FROM (SELECT * FROM optlist ORDER BY optcode)");
    q.executeStep();
    return q.getColumn(0).getString();
  };
  for (const auto& c : cases) {
    const std::string before = costs();
    const Status s = api_cost_change_(c.id, c.costval);
    EXPECT_EQ(s.ok(), c.accepted) << c.id << " " << c.costval;
    if (!c.accepted) {
      EXPECT_NE(s.error().find(c.refusal_has), std::string::npos) << s.error();
      EXPECT_EQ(costs(), before) << c.id;
    }
  }
  EXPECT_EQ(costs(), "1234/0/0 0/5000/700 0/0/0");
}

// The row of 2024-02-15 lies one day before the window, and its 99,999 of ad cost would swamp the
// averages if it were counted. Product p2 has spend of its own, so the figures of account A and of
// p1 must differ.
TEST(CalMarginBasic, FourteenDayFiguresOfAccountAndProduct) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-03-01 10:00:00");  // the window starts 2024-02-16
  store.exec(
      "INSERT INTO prdlist (account, prdcode) VALUES ('A', 'p1'), ('A', 'p2'), ('B', 'p3'),"
      " ('C', 'p4');" +
      std::string(kTotalColumns) +
      "('A', '2024-02-20', 'o1', 'p1', 'direct', 100000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000,"
      " 35000),"
      "('A', '2024-02-29', 'o2', 'p1', 'jet', 50000, 2500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5000, 10000),"
      "('A', '2024-02-18', 'o4', 'p2', 'direct', 30000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0),"
      "('A', '2024-02-15', 'o1', 'p1', 'direct', 99999, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 99999, 9),"
      // only a row of today: one day of spend, no sales to divide by
      "('B', '2024-03-01', 'o5', 'p3', 'direct', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7000, 0)");
  struct Case {
    std::string prdcode;
    std::vector<std::string> figures;  // account_roas .. prd_adscost
  };
  // Account A sold 182,500 with shipping, so its ad share is 45,000 / 182,500 = 24.6, cut to 24;
  // for p1 alone it is 45,000 / 152,500, cut to 29. The days run from the earliest row to today:
  // 12 from 2024-02-18, 10 from 2024-02-20.
  const std::vector<Case> cases = {
      // account: 45,000 / 16,000 over 12 days; product: 45,000 / 15,000 over 10 days
      {"p1", {"281", "24", "1,333", "300", "29", "1,500"}},
      {"p3", {"0", "0", "7,000", "0", "0", "7,000"}},
      {"p4", {"0", "0", "0", "0", "0", "0"}},
  };
  for (const auto& c : cases) {
    auto basic = cal_margin_basic(c.prdcode);
    ASSERT_TRUE(basic.ok()) << basic.error();
    std::vector<std::string> got;
    // The values are gathered by position, so only the key check after the loop ties the first one
    // to its name. A value that is not a text would throw here.
    for (const auto& [key, value] : basic->items()) got.push_back(value);
    EXPECT_EQ(got, c.figures) << c.prdcode;
  }
  EXPECT_EQ(cal_margin_basic("p1")->begin().key(), "account_roas");
  EXPECT_FALSE(cal_margin_basic("nosuch").ok());
}

TEST(CalAdsMargin, SpreadsPlannedSalesOverTheOptions) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-03-01 10:00:00");
  // Rates before ad cost: o1 0.4, o2 0.5, the auto-generated o3 none of its own (the product's,
  // 0.467, stands in). q1/q2 are a copy of o1/o2 without sales.
  store.exec(
      "INSERT INTO prdlist (account, prdcode, sellfee) VALUES ('A', 'p1', 10), ('A', 'p2', 10);"
      "INSERT INTO optlist (account, optcode, prdcode, optname, deltype, price, delprice, prdcost,"
      " realshipcost, jetcost) VALUES"
      " ('A', 'o1', 'p1', 'red', 'direct', 10000, 0, 3000, 2000, 0),"
      " ('A', 'o2', 'p1', 'blue', 'jet', 20000, 0, 6000, 0, 2000),"
      " ('A', 'o3', 'p1', '(자동생성)x', 'jet', 0, 0, 0, 0, 0),"
      " ('A', 'q1', 'p2', 'red', 'direct', 10000, 0, 3000, 2000, 0),"
      " ('A', 'q2', 'p2', 'blue', 'jet', 20000, 0, 6000, 0, 2000);" +
      std::string(kTotalColumns) +
      "('A', '2024-02-20', 'o1', 'p1', 'direct', 30000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),"
      "('A', '2024-02-21', 'o2', 'p1', 'jet', 10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),"
      "('A', '2024-02-22', 'o3', 'p1', 'jet', 10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),"
      "('A', '2024-02-10', 'q1', 'p2', 'direct', 50000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  struct Case {
    std::string prdcode;
    int64_t adscost, roas, share;
    std::vector<std::string> figures;  // amount .. margin_rate
    ordered_json opt_cal;
  };
  const std::vector<Case> cases = {
      // weights 0.6 / 0.2 / 0.2 from the last 14 days' sales
      {"p1",
       10000,
       300,
       30,
       {"100,000", "30,000", "70,000", "30,338", "3,002", "33,340", "43", "10", "33"},
       ordered_json::parse(R"([["red | direct","100,000","30,000",30],
                               ["blue | jet","100,000","40,000",40]])")},
      // no sales in 14 days: evenly over the two real options
      {"p2",
       10000,
       300,
       30,
       {"100,000", "30,000", "70,000", "31,500", "3,500", "35,000", "45", "11", "35"},
       ordered_json::parse(R"([["red | direct","100,000","30,000",30],
                               ["blue | jet","100,000","40,000",40]])")},
      // no ad revenue: nothing to divide, the ad cost is all lost
      {"p2",
       10000,
       0,
       30,
       {"0", "0", "0", "0", "-10,000", "-10,000", "0", "0", "0"},
       ordered_json::parse(R"([["red | direct","0","-10,000",0],
                               ["blue | jet","0","-10,000",0]])")},
  };
  for (const auto& c : cases) {
    auto result = cal_ads_margin(c.prdcode, c.adscost, c.roas, c.share);
    ASSERT_TRUE(result.ok()) << result.error();
    std::vector<std::string> got;
    // opt_cal is an array, and converting it to a string would throw; it is compared separately
    // below.
    for (const auto& [key, value] : result->items())
      if (key != "opt_cal") got.push_back(value);
    EXPECT_EQ(got, c.figures) << c.prdcode << " roas " << c.roas;
    EXPECT_EQ((*result)["opt_cal"], c.opt_cal) << c.prdcode << " roas " << c.roas;
  }

  // The shares 0 and 101 sit just outside the accepted range. ROAS 0 is answered in the cases
  // above, so only values below it are refused.
  struct Refusal {
    int64_t adscost, roas, share;
  };
  for (const auto& r :
       std::vector<Refusal>{{10000, 300, 0}, {10000, 300, 101}, {-1, 300, 30}, {10000, -5, 30}}) {
    auto refused = cal_ads_margin("p1", r.adscost, r.roas, r.share);
    EXPECT_FALSE(refused.ok()) << r.adscost << " " << r.roas << " " << r.share;
  }
}

}  // namespace
}  // namespace plumaro::reports
