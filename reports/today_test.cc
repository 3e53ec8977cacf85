// Today's figures from the rows the store holds, with the clock pinned.
#include "reports/today.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::reports {
namespace {

using Json = nlohmann::ordered_json;

// With no rows at all, the sums still come out as the text "0" instead of null, and both tables
// are empty arrays. No log_today entry exists, so `now` falls back to the pinned clock.
TEST(Today, EmptyTablesShowZerosAndTheCurrentTime) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-05-10 14:00:00");
  EXPECT_EQ(*today_render_summary(), Json({{"orderamount", "0"},
                                           {"adscost", "0"},
                                           {"margin", "0"},
                                           {"now", "2024-05-10 14:00:00"}}));
  EXPECT_EQ(*table_today_soldprd(), Json::array());
  EXPECT_EQ(*table_today_campaign(), Json::array());
}

// Each inserted row settles one rule: the day limit, a null column, a missing product, the group
// count or the choice of `now`.
TEST(Today, RowsOfTodayOnly) {
  store::testing::TestStore store;
  clock::ScopedPin pin("2024-05-10 14:00:00");
  // Option o3 (23:50 the day before) and campaign c4 fall outside today. Option o4 has only nulls
  // for its figures but is dated today, so it must still be listed. Product 200 has no prdlist
  // row. The log_adsreport entry of 13:30 is newer than both log_today entries and must not become
  // `now`.
  store.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, thumb) VALUES ('a', '100', 'P', 't100');"
      "INSERT INTO today_orders (account, deltype, prdcode, prdname, optcode, optname,"
      " total_orderq, cancel_orderq, orderq, orderamount, margin, timestamp) VALUES"
      " ('a', 'direct', '100', 'P', 'o1', 'one', 3, 1, 2, 20000, 5000, '2024-05-10 09:30'),"
      " ('b', 'jet', '200', 'Q', 'o2', 'two', NULL, NULL, 9, 1500000, 40000, '2024-05-10 11:00'),"
      " ('a', 'direct', '100', 'P', 'o3', 'old', 1, 0, 1, 999, 999, '2024-05-09 23:50'),"
      " ('a', 'direct', '100', 'P', 'o4', 'empty', NULL, NULL, NULL, NULL, NULL,"
      "  '2024-05-10 12:00');"
      "INSERT INTO today_adscosts VALUES"
      " ('a', 'c1', 'one group', 8000, 1000, '2024-05-10 10:00'),"
      " ('a', 'c2', 'two groups', 2000, 270, '2024-05-10 10:00'),"
      " ('b', 'c3', 'no budget', 0, 5000, '2024-05-10 10:00'),"
      " ('b', 'c4', 'yesterday', 1000, 1000, '2024-05-09 10:00');"
      "INSERT INTO adsgroup (account, campaigncode, groupcode) VALUES"
      " ('a', 'c1', 'g1'), ('a', 'c2', 'g2'), ('a', 'c2', 'g3');"
      "INSERT INTO log VALUES ('a', 'log_today', '', '2024-05-10 13:00:00'),"
      " ('b', 'log_today', '', '2024-05-10 08:00:00'), ('a', 'log_adsreport', '', "
      " '2024-05-10 13:30:00');");

  // 1,520,000 sold; 45,000 before ads less 6,270 spent.
  EXPECT_EQ(*today_render_summary(), Json({{"orderamount", "1,520,000"},
                                           {"adscost", "6,270"},
                                           {"margin", "38,730"},
                                           {"now", "2024-05-10 13:00:00"}}));

  // Three of the four option rows are dated today, ordered by amount: o2 with 1,500,000, o1 with
  // 20,000, then o4, whose null amount reads as 0.
  const auto sold = *table_today_soldprd();
  ASSERT_EQ(sold.size(), 3u);
  EXPECT_EQ(sold[0]["optcode"], "o2");
  // Product 200 is not in prdlist, so its thumb is a JSON null, while the null total_orderq of the
  // same row reads as the number 0.
  EXPECT_EQ(sold[0]["thumb"], nullptr);
  EXPECT_EQ(sold[0]["totalq"], 0);
  EXPECT_EQ(sold[2]["optcode"], "o4");
  EXPECT_EQ(sold[2]["orderamount"], "0");
  EXPECT_EQ(sold[1], Json({{"thumb", "t100"},
                           {"account", "a"},
                           {"deltype", "direct"},
                           {"prdcode", "100"},
                           {"prdname", "P"},
                           {"optcode", "o1"},
                           {"optname", "one"},
                           {"orderamount", "20,000"},
                           {"margin", "5,000"},
                           {"orderq", 2},
                           {"cancelq", 1},
                           {"totalq", 3}}));

  // 12.5 % shows as 12, 13.5 % as 14, a spend without budget as 0.
  const auto campaigns = *table_today_campaign();
  // Campaign c4 is dated the day before and drops out.
  ASSERT_EQ(campaigns.size(), 3u);
  EXPECT_EQ(campaigns[0], Json({{"account", "a"},
                                {"campaigncode", "c1"},
                                {"campaignname", "one group"},
                                {"groupcode", "g1"},
                                {"budget", 8000},
                                {"spentbudget", 1000},
                                {"spentrate", 12}}));
  // Campaign c2 has the groups g2 and g3; with more than one group none is shown.
  EXPECT_EQ(campaigns[1]["groupcode"], "");
  EXPECT_EQ(campaigns[1]["spentrate"], 14);
  EXPECT_EQ(campaigns[2]["spentrate"], 0);
}

}  // namespace
}  // namespace plumaro::reports
