// The ranking lists over the last seven days before January 1: order, skips, stops, figures and
// lengths.
#include "reports/rankings.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

using nlohmann::ordered_json;

// The list is static so that the returned reference stays valid after the call. An unknown name
// throws, which turns a misspelt member in a test table into a test failure.
const Operation& ranking_op(const std::string& name) {
  static const std::vector<Operation> ops = ranking_operations();
  for (const auto& op : ops)
    if (op.name == name) return op;
  throw std::logic_error("no operation " + name);
}

// The value tuples in both tests follow this column order, with ad cost before ad revenue;
// swapping the two would still insert but change each ROAS.
const char* kTotalColumns =
    "INSERT INTO total (account, orderdate, optcode, prdcode, orderq, orderamount, shipamount,"
    " margin, adscost, adsorderamount) VALUES ";

// Runs the seven members over one small set of rows and compares whole lists, so order, ranks,
// field names and number formats are checked together.
TEST(Rankings, OrderSkipsAndFigures) {
  store::testing::TestStore store;
  // The pinned clock fixes what "days before today" means; without it the default period would
  // move away from the inserted dates.
  clock::ScopedPin pin("2024-01-01 10:00:00");  // period 7..1 = 2023-12-25 .. 2023-12-31
  // Product e checks that both end days count: 4,000 + 6,000 gives 10,000, margins of 3,000 +
  // 3,000 give 6,000, so the rate is 60. Product b has rows of 900,000 one day before and one day
  // after the period, so a period off by one day would lift b to the top. NULL in d stands for
  // figures that were not recorded, which the lists treat differently from 0.
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, thumb) VALUES"
      " ('A', 'a', '가방', 'http://t/a'), ('B', 'b', '모자', 'http://t/b');" +
      std::string(kTotalColumns) +
      "('A', '2023-12-31', 'a1', 'a', 5, 50000, 5000, 11000, 2000, 8000),"
      "('A', '2023-12-31', 'b1', 'b', 3, 30000, 0, 0, 0, NULL),"
      "('A', '2023-12-31', 'c1', 'c', 2, 20000, 0, -4000, 5000, 0),"
      // ads without sales: an empty amount
      "('A', '2023-12-31', 'd1', 'd', NULL, NULL, NULL, -3000, 3000, 6000),"
      // two days at both ends of the period
      "('A', '2023-12-25', 'e1', 'e', 1, 4000, 0, 3000, 500, 2000),"
      "('A', '2023-12-31', 'e1', 'e', 1, 6000, 0, 3000, 500, 3000),"
      // outside the period
      "('A', '2023-12-24', 'b1', 'b', 9, 900000, 0, 900000, 9, 9),"
      "('A', '2024-01-01', 'b1', 'b', 9, 900000, 0, 900000, 9, 9),"
      // the placeholder product, never listed
      "('A', '2023-12-30', 'x1', '99999999', 9, 900000, 0, 900000, 9000, 90000),"
      // another account; g only returned goods
      "('B', '2023-12-30', 'f1', 'f', 7, 70000, 0, 7000, 0, 0),"
      "('B', '2023-12-30', 'g1', 'g', -1, -5000, 0, -6000, 0, 0)");
  struct Case {
    std::string member, account;
    std::string expected;
  };
  // Only rank_amount is run for "all" as well. That case brings in f, drops g with its -5,000, and
  // gives b the name and thumb catalogued under account B, which stay empty in the list for A. In
  // the ad lists, 8,000 / 2,000 gives a's roas 400 and 5,000 / 10,000 gives e's ads_rate 50.
  const std::vector<Case> cases = {
      {"rank_amount", "A", R"json([
        {"rank":1,"prdcode":"a","thumb":"http://t/a","prdname":"가방","total_amount":"55,000","orderq":5},
        {"rank":2,"prdcode":"b","thumb":"","prdname":"","total_amount":"30,000","orderq":3},
        {"rank":3,"prdcode":"c","thumb":"","prdname":"","total_amount":"20,000","orderq":2},
        {"rank":4,"prdcode":"e","thumb":"","prdname":"","total_amount":"10,000","orderq":2}])json"},
      // a product with a negative amount is left out; the other account's names are known
      {"rank_amount", "all", R"json([
        {"rank":1,"prdcode":"f","thumb":"","prdname":"","total_amount":"70,000","orderq":7},
        {"rank":2,"prdcode":"a","thumb":"http://t/a","prdname":"가방","total_amount":"55,000","orderq":5},
        {"rank":3,"prdcode":"b","thumb":"http://t/b","prdname":"모자","total_amount":"30,000","orderq":3},
        {"rank":4,"prdcode":"c","thumb":"","prdname":"","total_amount":"20,000","orderq":2},
        {"rank":5,"prdcode":"e","thumb":"","prdname":"","total_amount":"10,000","orderq":2}])json"},
      // a margin of exactly 0 is listed
      {"rank_margin", "A", R"json([
        {"rank":1,"prdcode":"a","thumb":"http://t/a","prdname":"가방","total_margin":"11,000","margin_rate":20},
        {"rank":2,"prdcode":"e","thumb":"","prdname":"","total_margin":"6,000","margin_rate":60},
        {"rank":3,"prdcode":"b","thumb":"","prdname":"","total_margin":"0","margin_rate":0}])json"},
      // d's loss has no amount: left out
      {"rank_margin_reverse", "A", R"json([
        {"rank":1,"prdcode":"c","thumb":"","prdname":"","total_margin":"-4,000","margin_rate":-20}])json"},
      // ends at b (margin 0) although c follows
      {"rank_margin_rate", "A", R"json([
        {"rank":1,"prdcode":"e","thumb":"","prdname":"","margin_rate":60,"total_margin":"6,000"},
        {"rank":2,"prdcode":"a","thumb":"http://t/a","prdname":"가방","margin_rate":20,"total_margin":"11,000"}])json"},
      // d had ad revenue but no order amount
      {"rank_adsorderamount", "A", R"json([
        {"rank":1,"prdcode":"a","thumb":"http://t/a","prdname":"가방","amount":"8,000","total_amount":50000,
         "adscost":"2,000","roas":"400","ads_rate":16},
        {"rank":2,"prdcode":"e","thumb":"","prdname":"","amount":"5,000","total_amount":10000,
         "adscost":"1,000","roas":"500","ads_rate":50}])json"},
      {"rank_adscost", "A", R"json([
        {"rank":1,"prdcode":"c","thumb":"","prdname":"","amount":0,"adscost":"5,000","roas":"0"},
        {"rank":2,"prdcode":"d","thumb":"","prdname":"","amount":6000,"adscost":"3,000","roas":"200"},
        {"rank":3,"prdcode":"a","thumb":"http://t/a","prdname":"가방","amount":8000,"adscost":"2,000","roas":"400"},
        {"rank":4,"prdcode":"e","thumb":"","prdname":"","amount":5000,"adscost":"1,000","roas":"500"}])json"},
      // ad cost without revenue comes last
      {"rank_roas", "A", R"json([
        {"rank":1,"prdcode":"e","thumb":"","prdname":"","roas":"500","adsorderamount":"5,000"},
        {"rank":2,"prdcode":"a","thumb":"http://t/a","prdname":"가방","roas":"400","adsorderamount":"8,000"},
        {"rank":3,"prdcode":"d","thumb":"","prdname":"","roas":"200","adsorderamount":"6,000"},
        {"rank":4,"prdcode":"c","thumb":"","prdname":"","roas":"0","adsorderamount":"0"}])json"},
  };
  for (const auto& c : cases) {
    // Only the account is passed, so the operation's defaults for start, end and type are under
    // test too.
    auto list = run_operation(ranking_op(c.member), {{"account", c.account}});
    // Must stop here on a failure, because the next line dereferences the result.
    ASSERT_TRUE(list.ok()) << c.member << ": " << list.error();
    // ordered_json keeps its keys in a sequence, so equality also depends on field order: changing
    // the order in which rank or a figures function writes its fields fails this check. The dump
    // shows the actual list on a mismatch.
    EXPECT_EQ(*list, ordered_json::parse(c.expected)) << c.member << " " << c.account << "\n"
                                                      << list->dump();
  }

  // A period without sales gives empty lists; a reversed one is refused.
  for (const auto& op : ranking_operations()) {
    // Forty to thirty days before the pinned date is 2023-11-22 to 2023-12-02, earlier than the
    // first inserted row of 2023-12-24. The result must be a successful empty array, not a
    // failure.
    auto empty = run_operation(op, {{"start", "40"}, {"end", "30"}});
    ASSERT_TRUE(empty.ok()) << op.name;
    EXPECT_TRUE(empty->empty()) << op.name;
    // The same rows are in the store, so only the order of start and end can cause this refusal.
    EXPECT_FALSE(run_operation(op, {{"start", "1"}, {"end", "7"}}).ok()) << op.name;
  }
}

// Thirteen products, one more than the longest list allows, show that each limit cuts the list.
TEST(Rankings, Lengths) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-01-01 10:00:00");
  std::string rows;
  for (int i = 1; i <= 13; ++i) {
    const std::string n = std::to_string(i);
    // Product i gets an order amount of i * 10,000, a margin of i * 1,000, an ad cost of 1,000 and
    // ad revenue of i * 100. For i = 13 that is 130,000, 13,000, 1,000 and 1,300. All are
    // positive, so the skips and stops leave the thirteen products in, except in
    // rank_margin_reverse, which wants losses and therefore stays at 0.
    rows += std::string(rows.empty() ? "" : ",") + "('A', '2023-12-31', 'o" + n + "', 'p" + n +
            "', 1, " + n + "0000, 0, " + n + "000, 1000, " + n + "00)";
  }
  store.exec(kTotalColumns + rows);
  const std::vector<std::pair<std::string, size_t>> lengths = {
      {"rank_amount", 12},         {"rank_margin", 12},  {"rank_margin_reverse", 0},
      {"rank_margin_rate", 12},    {"rank_adscost", 12}, {"rank_roas", 12},
      {"rank_adsorderamount", 10},
  };
  // Only sizes are compared. Each product has a margin rate of 10, so rank_margin_rate sorts
  // nothing but ties, and SQL does not define which twelve of them come first.
  for (const auto& [member, length] : lengths) {
    // Empty arguments select the default account "all" and the default period, whose last day is
    // the 2023-12-31 used in the rows.
    auto list = run_operation(ranking_op(member), {});
    ASSERT_TRUE(list.ok()) << member;
    EXPECT_EQ(list->size(), length) << member;
  }
}

}  // namespace
}  // namespace plumaro::reports
