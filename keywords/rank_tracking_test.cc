// The rank-tracking reports over a small ranking store: tracked keywords and their state, the best
// rank per day with its changes, each option's history, one product's ranks under every keyword,
// the top-ten averages and the top-ten table with its two-week changes, and the escaping of
// storefront names.
#include "keywords/rank_tracking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::keywords {
namespace {

using json = nlohmann::ordered_json;
using store::testing::TestStore;

// Today for the tests. It puts the 60-day cutoff at 2026-01-19 and the two-week cutoff at
// 2026-03-06, and the rows below are dated around these limits.
constexpr const char* kNow = "2026-03-20 10:00:00";

// The tests fill this by position, so the order of the fields matters: after the name come price,
// rating, rating count, `mine`, `page` and `prdcode`, which may be left off from the end.
struct Row {
  std::string date, keyword;
  int rank;
  std::string optcode, dispname;
  int price = 10000, rating = 4, rating_cnt = 100;
  bool mine = false;
  int page = 1;
  std::string prdcode = "";  // of the seller's rows; "p" + optcode when empty
};

// Writes keywords and rankings straight into the store, so that tests can set dates and states
// that the functions under test would not produce on a pinned day.
class RankingStore {
 public:
  RankingStore() : pin_(kNow) {}
  // The registration date is fixed and differs from the pinned today, which separates these
  // keywords from ones that `add_keyword` makes.
  void keyword(const std::string& k, const std::string& last_check = "") {
    auto db = store::db_con();
    SQLite::Statement q(db,
                        "INSERT INTO search_keyword (date, keyword, last_check) VALUES "
                        "('2026-01-01', ?, ?)");
    q.bind(1, k);
    q.bind(2, last_check);
    q.exec();
  }
  // Columns that the tests do not vary get fixed values, which is where "direct", "t.svg" and "l"
  // in the expected records come from.
  void rows(const std::vector<Row>& rows) {
    auto db = store::db_con();
    SQLite::Statement q(
        db,
        "INSERT INTO rankings (date, keyword, page, deltype, rank, prdcode, "
        "optcode, dispcode, dispname, price, thumb, link, rating, rating_cnt, "
        "mine) VALUES (?, ?, ?, 'direct', ?, ?, ?, 'd', ?, ?, 't.svg', 'l', ?, ?, ?)");
    for (const Row& r : rows) {
      q.bind(1, r.date);
      q.bind(2, r.keyword);
      q.bind(3, r.page);
      q.bind(4, r.rank);
      // A seller's row without a product code gets one derived from its option, so "o2" becomes
      // "po2". Other sellers' rows get an empty code.
      q.bind(5, !r.mine ? std::string() : r.prdcode.empty() ? "p" + r.optcode : r.prdcode);
      q.bind(6, r.optcode);
      q.bind(7, r.dispname);
      q.bind(8, r.price);
      q.bind(9, r.rating);
      q.bind(10, r.rating_cnt);
      // Stored as text, because the reports compare `mine` with '1'.
      q.bind(11, r.mine ? "1" : "0");
      q.exec();
      // The statement must be reset before the next row can be bound to it.
      q.reset();
    }
  }
  TestStore store;

 private:
  // Declared after the store, so the store is built before the clock is pinned and the pin is
  // released first.
  clock::ScopedPin pin_;
};

TEST(RankKeyword, ListsEachKeywordWithTodaysStateAndTheSellersOptions) {
  RankingStore s;
  s.keyword("텀블러", "2026-03-20");
  s.keyword("물병");
  s.keyword("50%_할인", "2026-03-19");
  // Option o1 appears on two dates and must count once, and x9 is not the seller's, so the count
  // expected for this keyword is 2.
  s.rows({{"2026-03-19", "텀블러", 3, "o1", "a", 1, 1, 1, true},
          {"2026-03-20", "텀블러", 5, "o1", "a", 1, 1, 1, true},
          {"2026-03-20", "텀블러", 7, "o2", "b", 1, 1, 1, true},
          {"2026-03-20", "텀블러", 1, "x9", "c"}});
  const json list = *rank_keyword();
  ASSERT_EQ(list.size(), 3u);
  // Comparing the dumped text also checks the names and the order of the fields. The keyword
  // starting with "5" comes first because the store sorts by bytes and digits precede Hangul.
  EXPECT_EQ(
      list[0].dump(),
      R"({"name":"50%_할인","regist_date":"2026-01-01","last_check":"2026-03-19","today":"not_yet","mine_opt_cnt":0})");
  EXPECT_EQ(list[1]["today"], "not_yet");
  EXPECT_EQ(list[1]["last_check"], "");
  EXPECT_EQ(list[2]["today"], "complete");
  EXPECT_EQ(list[2]["mine_opt_cnt"], 2);

  // Typed filter text matches as typed: "%" and "_" are not wildcards.
  struct Case {
    const char* filter;
    // As wildcards, "%" and "_" would each match all three keywords; as typed, they match the one
    // that contains them.
    std::vector<std::string> names;
  } cases[] = {{"", {"50%_할인", "물병", "텀블러"}},
               {"%", {"50%_할인"}},
               {"_", {"50%_할인"}},
               {"물", {"물병"}},
               {"x%", {}}};
  for (const auto& c : cases) {
    std::vector<std::string> names;
    const json list = *rank_keyword(c.filter);
    for (const auto& k : list) names.push_back(k["name"]);
    EXPECT_EQ(names, c.names) << c.filter;
  }
}

// Goes through a keyword's whole life: added twice, refused when blank, given a history, deleted
// and added again.
TEST(RankKeyword, AddingAndDeletingKeepsOneRowAndDeletesTheHistoryWithIt) {
  RankingStore s;
  ASSERT_TRUE(add_keyword("텀블러").ok());
  ASSERT_TRUE(add_keyword("텀블러").ok());  // tracked already: stays as it was
  EXPECT_FALSE(add_keyword("  ").ok());
  EXPECT_EQ(rank_keyword()->size(), 1u);
  // The date is the pinned today, as the keyword was added through `add_keyword`.
  EXPECT_EQ((*rank_keyword())[0]["regist_date"], "2026-03-20");
  // The second keyword begins with the first, so a delete that matched by prefix would take its
  // row too.
  s.rows({{"2026-03-19", "텀블러", 3, "o1", "a", 1, 1, 1, true},
          {"2026-03-19", "텀블러 컵", 3, "o1", "a", 1, 1, 1, true}});
  ASSERT_TRUE(delete_keyword("텀블러").ok());
  EXPECT_TRUE(rank_keyword()->empty());
  ASSERT_TRUE(add_keyword("텀블러").ok());
  // Adding the keyword again would bring old rows back into view if the delete had left them in
  // the store.
  EXPECT_TRUE((*best_rank("텀블러"))["best_ranking"].empty()) << "a new history";
  EXPECT_EQ((*best_rank("텀블러 컵"))["best_ranking"], json::array({3})) << "another keyword";
}

TEST(BestRank, TakesEachDaysBestOfTheSellersRowsWithTheChangeFromTheDayBefore) {
  RankingStore s;
  // 2026-03-16 has a rank 1 that is not the seller's, so its best is 12. On 2026-03-17 the best
  // moves to the other option, on page 2.
  s.rows({
      {"2026-01-10", "k", 2, "o1", "too old", 1, 1, 1, true},  // before today - 60
      {"2026-03-16", "k", 12, "o1", "a, 1개", 1, 1, 1, true},
      {"2026-03-16", "k", 30, "o2", "b", 1, 1, 1, true},
      {"2026-03-16", "k", 1, "x", "not mine"},
      {"2026-03-17", "k", 9, "o1", "a, 1개", 1, 1, 1, true},
      {"2026-03-17", "k", 8, "o2", "b", 1, 1, 1, true, 2},
      {"2026-03-18", "k", 8, "o1", "a, 1개", 1, 1, 1, true},
      {"2026-03-19", "k", 15, "o2", "b", 1, 1, 1, true},
      {"2026-03-20", "k", 1, "o1", "<b>a</b>", 1, 1, 1, true},
      {"2026-03-20", "other", 3, "o1", "a", 1, 1, 1, true},
  });
  const json best = *best_rank("k");
  EXPECT_EQ(best["date"], json::parse(R"(["03-16","03-17","03-18","03-19","03-20"])"));
  EXPECT_EQ(best["best_ranking"], json::parse("[12,8,8,15,1]"));
  // The distances from 937: 937 - 12 = 925, 937 - 8 = 929, 937 - 15 = 922 and 937 - 1 = 936.
  EXPECT_EQ(best["best_ranking_chart"], json::parse("[925,929,929,922,936]"));
  std::vector<int> deltas, pages;
  for (const auto& r : best["table_datas"]) {
    deltas.push_back(r["delta_rank"]);
    pages.push_back(r["page"]);
  }
  // From the ranks 12, 8, 8, 15, 1: the first has nothing before it, then 12 - 8 = 4, 8 - 8 = 0, 8
  // - 15 = -7 and 15 - 1 = 14.
  EXPECT_EQ(deltas, (std::vector<int>{0, 4, 0, -7, 14}));
  // The 2 shows that the page comes from the row with the day's best rank, not from the other
  // option's row of that date.
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 1, 1, 1}));
  EXPECT_EQ(
      best["table_datas"][1].dump(),
      R"({"date":"03-17","rank":8,"delta_rank":4,"page":2,"prdcode":"po2","dispname":"b","thumb":"t.svg"})");
  // The dashboard's seven days.
  EXPECT_EQ((*best_rank("k", 2))["best_ranking"], json::parse("[8,15,1]"));
}

TEST(OptRankingTable, OneRecordPerOptionBestFirstWithItsDailyBestAndTheCatalogueName) {
  RankingStore s;
  // The catalogue knows o2 alone, so the test sees both the catalogue's name and the fallback to
  // the storefront's.
  s.store.exec(
      "INSERT INTO optlist (account, optcode, prdcode, dispname, optname) VALUES "
      "('acc', 'o2', 'p2', '카탈로그 이름', '옵션')");
  // Option o1 has ranks 14 and 40 on 2026-03-19; the 40 must not add a second entry for that date.
  s.rows({{"2026-03-18", "k", 20, "o1", "a", 1, 1, 1, true},
          {"2026-03-19", "k", 14, "o1", "a", 1, 1, 1, true},
          {"2026-03-19", "k", 40, "o1", "a", 1, 1, 1, true, 2},
          {"2026-03-19", "k", 6, "o2", "store name", 1, 1, 1, true},
          {"2026-03-19", "k", 2, "x", "not mine"}});
  const json opts = *opt_ranking_table("k");
  ASSERT_EQ(opts.size(), 2u);
  EXPECT_EQ(opts[0]["optcode"], "o2");
  EXPECT_EQ(opts[0]["max_rank"], 6);
  // Looks for the catalogue name within the text, leaving room for the lookup to put more around
  // it.
  EXPECT_THAT(opts[0]["dispname"].get<std::string>(), ::testing::HasSubstr("카탈로그 이름"));
  // The best rank is 14 over both dates, while the daily lists stay in date order with 20 first.
  EXPECT_EQ(
      opts[1].dump(),
      R"({"optcode":"o1","thumb":"t.svg","dispname":"a","prdcode":"po1","max_rank":14,"daily_date":["03-18","03-19"],"daily_rank":[20,14],"daily_page":[1,1]})");
}

TEST(ProductKeywordRanks, EachTrackedKeywordWithTheProductsLatestBestRankAndItsTrend) {
  RankingStore s;
  // "컵" is tracked but has rows of another product alone, so it must be missing from the result.
  for (const char* k : {"텀블러", "물병", "컵", "수건"}) s.keyword(k);
  std::vector<Row> rows = {
      // Two options of product p1; each date's best of the two counts.
      {"2026-03-17", "텀블러", 12, "o1", "a", 1, 1, 1, true, 1, "p1"},
      {"2026-03-17", "텀블러", 9, "o2", "b", 1, 1, 1, true, 1, "p1"},
      {"2026-03-18", "텀블러", 8, "o1", "a", 1, 1, 1, true, 1, "p1"},
      {"2026-03-19", "텀블러", 15, "o2", "b", 1, 1, 1, true, 2, "p1"},
      {"2026-03-19", "텀블러", 1, "o3", "another product", 1, 1, 1, true, 1, "p3"},
      {"2026-03-19", "텀블러", 2, "x", "not mine"},
      // Found once; the keyword's latest search (another product's row) no longer found it.
      {"2026-03-18", "물병", 5, "o1", "a", 1, 1, 1, true, 1, "p1"},
      {"2026-03-20", "물병", 4, "o3", "another product", 1, 1, 1, true, 1, "p3"},
      // Tracked, never found; found under a keyword no longer tracked.
      {"2026-03-20", "컵", 3, "o3", "another product", 1, 1, 1, true, 1, "p3"},
      {"2026-03-20", "untracked", 1, "o1", "a", 1, 1, 1, true, 1, "p1"},
  };
  // Nine days found: the trend keeps the last seven.
  for (int d = 12; d <= 20; ++d)
    rows.push_back(
        {"2026-03-" + std::to_string(d), "수건", 42 - d, "o1", "a", 1, 1, 1, true, 1, "p1"});
  // The loop gives "수건" rank 30 on the 12th and 22 on the 20th, one better each day, so the last
  // change is 1.
  s.rows(rows);
  const json ranks = *product_keyword_ranks("p1");
  ASSERT_EQ(ranks.size(), 3u) << ranks.dump();
  // The keyword's latest date comes from another product's row on 03-20, two days after p1 was
  // last found, hence `current` is false. With one date found there is no change to report.
  EXPECT_EQ(
      ranks[0].dump(),
      R"({"keyword":"물병","date":"03-18","rank":5,"page":1,"delta_rank":0,"trend":"flat","current":false,"checked":"03-20","daily_date":["03-18"],"daily_rank":[5]})");
  // Nine dates were stored; the 12th and 13th fall off, so the list starts at 03-14 with rank 42 -
  // 14 = 28.
  EXPECT_EQ(
      ranks[1].dump(),
      R"({"keyword":"수건","date":"03-20","rank":22,"page":1,"delta_rank":1,"trend":"up","current":true,"checked":"03-20","daily_date":["03-14","03-15","03-16","03-17","03-18","03-19","03-20"],"daily_rank":[28,27,26,25,24,23,22]})");
  // The 17th takes 9, the better of the two options. On the 19th neither the other product's rank
  // 1 nor the foreign rank 2 counts, so p1 goes from 8 to 15.
  EXPECT_EQ(
      ranks[2].dump(),
      R"({"keyword":"텀블러","date":"03-19","rank":15,"page":2,"delta_rank":-7,"trend":"down","current":true,"checked":"03-19","daily_date":["03-17","03-18","03-19"],"daily_rank":[9,8,15]})");
  EXPECT_TRUE(product_keyword_ranks("p9")->empty());
  EXPECT_TRUE(product_keyword_ranks("")->empty());
}

TEST(Top10, AveragesOfTheLatestDateAndZerosWithoutData) {
  RankingStore s;
  // A keyword without rankings is a success with zeros, not a failure; the list reports below are
  // empty in the same state.
  EXPECT_EQ(
      top10("k")->dump(),
      R"({"top10_price":"0","top10_rating":0.0,"top10_rating_cnt":"0","my_price":"0","my_rating":0.0,"my_rating_cnt":"0"})");
  EXPECT_TRUE((*best_rank("k"))["table_datas"].empty());
  EXPECT_TRUE(opt_ranking_table("k")->empty());
  EXPECT_TRUE(table_keyword_top10("k")->empty());

  // An earlier date with extreme values, which would shift the averages visibly if rows from
  // before the latest date were counted.
  std::vector<Row> rows = {{"2026-03-10", "k", 1, "old", "x", 99999, 1, 99999}};
  for (int r = 1; r <= 11; ++r)
    rows.push_back({"2026-03-20", "k", r, "o" + std::to_string(r), "n", 1000 * r + 1, r % 2 + 4,
                    1000 + r, r == 11});
  // Row 11 is the seller's and lies outside the ten. It alone supplies the second group: price
  // 11001, rating 11 % 2 + 4 = 5 and count 1011.
  s.rows(rows);
  // Ranks 1..10: prices 1001..10001 average 5501; ratings five 4s and five 5s; counts 1005.5.
  EXPECT_EQ(
      top10("k")->dump(),
      R"({"top10_price":"5,501","top10_rating":4.5,"top10_rating_cnt":"1,005","my_price":"11,001","my_rating":5.0,"my_rating_cnt":"1,011"})");
}

TEST(TableKeywordTop10, ChangesAgainstTheFirstDateOfTheLastTwoWeeksWithEscapedNames) {
  RankingStore s;
  // 2026-03-06 is exactly 14 days back and still inside the window, so it is the comparison date;
  // the rows of 2026-03-01 and 2026-03-10 would give other changes.
  s.rows({
      {"2026-03-01", "k", 1, "a", "too old", 1, 1, 1},  // before today - 14: never compared
      {"2026-03-06", "k", 5, "a", "first, 1개", 12000, 4, 90},
      {"2026-03-06", "k", 1, "b", "b", 9000, 4, 50},
      {"2026-03-06", "k", 2, "c", "c", 7000, 4, 10},
      {"2026-03-10", "k", 1, "c", "c", 1, 4, 1},  // not the first date: not compared
      {"2026-03-20", "k", 2, "a", "<img src=x onerror=alert(1)>, 2 <b>개</b>", 10500, 5, 120},
      {"2026-03-20", "k", 3, "b", "b", 9500, 4, 50},
      {"2026-03-20", "k", 4, "c", "c", 7000, 4, 8},
      {"2026-03-20", "k", 1, "d", "new, 옵션, 둘", 5000, 4, 3},
      {"2026-03-20", "k", 11, "e", "beyond the ten", 1, 1, 1},
  });
  const json table = *table_keyword_top10("k");
  // Five options were found on the latest date, and the one at rank 11 is left out.
  ASSERT_EQ(table.size(), 4u);
  const std::string zero = "<span class='unit'>0</span>";
  // Option d has no row on the comparison date, so its previous date is empty and its changes are
  // zero. Its name splits at the first comma, and the second stays in the option.
  EXPECT_EQ(table[0].dump(), json({{"rank", 1},
                                   {"thumb", "t.svg"},
                                   {"dispname", "new<br><span class='unit'> 옵션, 둘</span>"},
                                   {"deltype", "direct"},
                                   {"price", "5,000"},
                                   {"rating", 4},
                                   {"rating_cnt", "3"},
                                   {"link", "l"},
                                   {"prev_date", ""},
                                   {"delta_price", zero},
                                   {"delta_rank", zero},
                                   {"delta_rating_cnt", zero}})
                                 .dump());
  // The rows are a, b and c. For a: 12000 - 10500 = 1500, 5 - 2 = 3 and 120 - 90 = 30. For b: 9000
  // - 9500 = -500, 1 - 3 = -2 and 50 - 50 = 0. For c: no price change, 2 - 4 = -2 and 8 - 10 = -2,
  // the last without colour.
  struct Case {
    const char *dispname, *price, *rank, *count;
  } cases[] = {
      {"&lt;img src=x onerror=alert(1)&gt;<br><span class='unit'> 2 &lt;b&gt;개&lt;/b&gt;</span>",
       "<span class='unit' style='color:red'>▲ 1,500</span>",
       "<span class='unit' style='color:red'>▲ 3</span>",
       "<span class='unit' style='color:red'>▲ 30</span>"},
      {"b<br><span class='unit'></span>", "<span class='unit' style='color:blue'>▼ -500</span>",
       "<span class='unit' style='color:blue'>▼ -2</span>", "<span class='unit'> 0</span>"},
      {"c<br><span class='unit'></span>", "<span class='unit'>0</span>",
       "<span class='unit' style='color:blue'>▼ -2</span>", "<span class='unit'> -2</span>"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The offset skips option d at rank 1, which was checked above.
    const json& r = table[i + 1];
    EXPECT_EQ(r["prev_date"], "2026-03-06");
    EXPECT_EQ(r["dispname"], cases[i].dispname);
    EXPECT_EQ(r["delta_price"], cases[i].price);
    EXPECT_EQ(r["delta_rank"], cases[i].rank);
    EXPECT_EQ(r["delta_rating_cnt"], cases[i].count);
  }
}

TEST(RankTrackingOperations, ReachableByNameWithTheSameRecords) {
  RankingStore s;
  s.keyword("k");
  s.rows({{"2026-03-19", "k", 4, "o1", "a", 1, 1, 1, true}});
  // The map points into `all`, so that list must be a named variable that outlives the lookups.
  std::map<std::string, const Operation*> ops;
  const auto all = rank_tracking_operations();
  for (const auto& op : all) ops[op.name] = &op;
  // Leaving `days` out checks that the operation's default text "60" agrees with the default
  // argument of `best_rank`.
  EXPECT_EQ(run_operation(*ops["best_rank"], {{"keyword", "k"}})->dump(), best_rank("k")->dump());
  // With 0 days the row of the day before falls outside the window, so an ignored argument would
  // show as a different result.
  EXPECT_EQ(run_operation(*ops["best_rank"], {{"keyword", "k"}, {"days", "0"}})->dump(),
            best_rank("k", 0)->dump());
  // Text that is not a number comes back as a failed result, not as an exception in the caller.
  EXPECT_FALSE(run_operation(*ops["best_rank"], {{"keyword", "k"}, {"days", "x"}}).ok());
  EXPECT_EQ(run_operation(*ops["top10"], {{"keyword", "k"}})->dump(), top10("k")->dump());
  EXPECT_EQ(run_operation(*ops["rank_keyword"], {})->dump(), rank_keyword()->dump());
  // The keyword was stored with an empty last check, so it is still due for ranking.
  EXPECT_EQ(run_operation(*ops["keyword_to_rank"], {})->dump(), R"(["k"])");
  EXPECT_EQ(run_operation(*ops["is_valid_keyword_to_search"], {})->dump(), "1");
  for (const char* name : {"opt_ranking_table", "table_keyword_top10"})
    EXPECT_TRUE(run_operation(*ops[name], {{"keyword", "k"}}).ok()) << name;
  // The code "po1" is the one the fixture derives from option o1.
  EXPECT_EQ(run_operation(*ops["product_keyword_ranks"], {{"prdcode", "po1"}})->dump(),
            product_keyword_ranks("po1")->dump());
}

}  // namespace
}  // namespace plumaro::keywords
