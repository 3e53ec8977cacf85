// The dashboard page takes its eight top-five lists from one call; each must be the list its own
// operation answers (the one plumaroctl prints), for one account, for all and for an account
// without rows.
#include <gtest/gtest.h>

#include "common/clock.h"
#include "reports/dashboard_lists.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

// Current month 2024-03, year 2024. Seven products of account a and one of b, so that every list
// is cut at five; January rows change the year's order against the month's; the placeholder
// sells most and loses most.
void fixture(const store::testing::TestStore& store) {
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, thumb) VALUES"
      " ('a', '1', 'p1', 't1'), ('a', '2', 'p2', 't2'), ('a', '3', 'p3', NULL),"
      " ('a', '4', 'p4', 't4'), ('a', '5', 'p5', 't5'), ('a', '6', 'p6', 't6'),"
      " ('a', '7', 'p7', 't7'), ('b', '8', 'p8', 't8');"
      "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount, shipamount, margin,"
      " adscost, adsorderamount) VALUES"
      " ('a', '2024-03-05', 'o1', '1', 10000, 500, 3000, 1000, 5000),"
      " ('a', '2024-03-05', 'o2', '2', 20000, 0, -2000, 2000, 3000),"
      " ('a', '2024-03-06', 'o3', '3', 30000, 0, 9000, 0, 0),"
      " ('a', '2024-03-06', 'o4', '4', 40000, 1000, -700, 500, 4000),"
      " ('a', '2024-03-07', 'o5', '5', 50000, 0, 12000, 3000, 3000),"
      " ('a', '2024-03-07', 'o6', '6', 60000, 0, -5000, 100, 900),"
      " ('a', '2024-03-08', 'o7', '7', 70000, 0, 400, 10, 10),"
      " ('a', '2024-03-08', 'o9', '99999999', 900000, 0, -90000, 10, 9000),"
      " ('a', '2024-01-10', 'o1', '1', 500000, 0, 200000, 1000, 90000),"
      " ('a', '2024-01-11', 'o2', '2', 400000, 0, -300000, 100, 100),"
      " ('b', '2024-03-05', 'o8', '8', 99000, 0, 9000, 100, 200)");
}

TEST(DashboardTopLists, EachListAsItsOwnOperationAnswersIt) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-03-10 09:00:00");
  fixture(store);
  const std::vector<std::pair<std::string, Result<nlohmann::ordered_json> (*)(const std::string&)>>
      lists = {
          {"year_sales", year_sales},
          {"year_margin", year_margin},
          {"year_margin_reverse", year_margin_reverse},
          {"year_roas", year_roas},
          {"month_sales", month_sales},
          {"month_margin", month_margin},
          {"month_margin_reverse", month_margin_reverse},
          {"month_roas", month_roas},
      };
  for (const std::string account : {"a", "all", "nobody"}) {
    auto all = dashboard_top_lists(account);
    ASSERT_TRUE(all.ok()) << all.error();
    ASSERT_EQ(all->size(), lists.size()) << account;
    for (const auto& [name, single] : lists) {
      auto one = single(account);
      ASSERT_TRUE(one.ok()) << name;
      EXPECT_EQ((*all)[name], *one) << account << " " << name;
    }
  }
  // The spans are not mixed up: January's sales lead the year, not the month.
  auto a = *dashboard_top_lists("a");
  EXPECT_EQ(a["year_sales"][0]["prdcode"], "1");
  EXPECT_EQ(a["month_sales"][0]["prdcode"], "7");
  EXPECT_EQ(a["month_sales"].size(), 5u);
  EXPECT_EQ(a["month_margin_reverse"].size(), 3u);  // 6, 2, 4; 7 made money, 99999999 is skipped
}

}  // namespace
}  // namespace plumaro::reports
