// The keyword ranking routes: the keyword list with add and delete, the keyword page and its top
// ten, the answers of today's search start, and the dashboard's rank chart, with storefront and
// typed texts shown as text.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "common/clock.h"
#include "keywords/rank_tracking.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {

using namespace plumaro::app::testing;
using nlohmann::json;
using store::testing::TestStore;

bool has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// Writes rows straight into the store the pages read, so a test can set up rank history without
// running a search.
void rankings(const std::string& sql) {
  auto db = store::db_con();
  db.exec(sql);
}

// Stored as part of a product name. A page that printed the name unescaped would contain exactly
// this string, so the tests look for it as well as for its escaped form.
constexpr const char* kMarkup = "<img src=x onerror=alert(1)>";

TEST(RankingPages, KeywordsAreAddedListedOpenedAndDeletedWithTheirTextsEscaped) {
  TestStore store;
  clock::ScopedPin pin("2026-03-20 10:00:00");
  AppFixture f(Services{});
  Browser b(f);

  // The keyword holds angle brackets, an ampersand, a space and Korean letters, so one text tests
  // both the HTML escaping and the percent-encoding of links.
  auto added = b.post("/add_keyword", {{"keyword", "<b>컵</b> & 뚜껑"}});
  ASSERT_EQ(added.status, 302);
  EXPECT_EQ(added.location, "/ranking");
  // The post itself only redirects; the refusal text is on the page that the redirect leads to,
  // hence the follow.
  auto refused = b.follow(b.post("/add_keyword", {{"keyword", " "}}));
  EXPECT_TRUE(has(refused.body, "추적할 키워드를 입력해 주세요."));

  // The values go by position, in the column order that the chart test below spells out, so a
  // column added to the table breaks this insert. The keyword must equal the one added above, or
  // the row belongs to no tracked keyword.
  rankings(std::string("INSERT INTO rankings VALUES ('2026-03-20', '<b>컵</b> & 뚜껑', 1, 'jet', 3,"
                       " 'p1', 'o1', 'd1', '") +
           kMarkup + " 컵, 1개', 9900, 't.svg', 'http://s/vp/1', 4, 12, '1')");
  auto list = b.get("/ranking");
  ASSERT_EQ(list.status, 200);
  EXPECT_TRUE(has(list.body, "&lt;b&gt;컵&lt;/b&gt; &amp; 뚜껑"));
  EXPECT_FALSE(has(list.body, "<b>컵</b>"));
  // In the link, & has to become %26: a raw one would end the keyword parameter after the first
  // word.
  EXPECT_TRUE(has(
      list.body, "/keyword_ranking?keyword=%3Cb%3E%EC%BB%B5%3C%2Fb%3E%20%26%20%EB%9A%9C%EA%BB%91"));

  // This request also chooses the keyword for the table request below, which names none, so the
  // two must stay in this order.
  auto page =
      b.get("/keyword_ranking?keyword=%3Cb%3E%EC%BB%B5%3C%2Fb%3E%20%26%20%EB%9A%9C%EA%BB%91");
  ASSERT_EQ(page.status, 200);
  EXPECT_FALSE(has(page.body, kMarkup));
  EXPECT_TRUE(has(page.body, "&lt;img src=x onerror=alert(1)&gt; 컵, 1개"));
  // The keyword chosen on the page is the one the table endpoint answers for.
  auto top = json::parse(b.get("/table_keyword_top10").body);
  ASSERT_EQ(top["data"].size(), 1u);
  // The name is split at its comma: the part after it moves into the unit span. The stored markup
  // is escaped while the tags the application adds itself stay real.
  EXPECT_EQ(top["data"][0]["dispname"],
            "&lt;img src=x onerror=alert(1)&gt; 컵<br><span class='unit'> 1개</span>");

  // %25 is an encoded percent sign. As an SQL LIKE pattern it would match the tracked keyword and
  // its delete button would show.
  auto filtered = b.get("/ranking?keyword=%25");
  EXPECT_FALSE(has(filtered.body, "data-delete-keyword")) << "% is no wildcard";

  auto deleted = b.post("/delete_keyword", {{"keyword", "<b>컵</b> & 뚜껑"}});
  EXPECT_EQ(deleted.body, "success");
  EXPECT_TRUE(keywords::rank_keyword()->empty());
  // Deleting the keyword takes its history too: the row inserted above no longer gives a best
  // rank.
  EXPECT_TRUE((*keywords::best_rank("<b>컵</b> & 뚜껑"))["best_ranking"].empty());
  // A page of another site cannot delete.
  auto forged = b.post("/delete_keyword", {{"keyword", "x"}}, {{"Origin", "http://evil.test"}});
  EXPECT_EQ(forged.status, 403);
}

TEST(RankingPages, TodaysSearchSaysWhatHappened) {
  TestStore store;
  clock::ScopedPin pin("2026-03-20 10:00:00");
  AppFixture f(Services{});
  Browser b(f);
  // An explorer that stands in for the program: it records that it ran.
  const auto folder = store.settings().explorer_folder;
  const auto program = folder / "plumaro-explorer";
  // The script leaves a file named "ran" beside itself, and needs the execute bit before it can be
  // started.
  auto install = [&] {
    plumaro::testing::write_file(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
    ::chmod(program.c_str(), 0755);
  };
  // The cases share one store and build on each other: the keyword added in the second is still
  // due in the third and is marked as checked in the fourth. They can't be reordered or run alone.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* answer;
  } cases[] = {
      {"nothing tracked", [] {}, "추적 중인 키워드가 없습니다."},
      {"a keyword due, no program", [] { (void)keywords::add_keyword("텀블러"); },
       "키워드 검색을 시작하지 못했습니다."},
      {"a keyword due", install, "키워드 랭킹 검색을 시작합니다."},
      {"all checked today", [] { rankings("UPDATE search_keyword SET last_check = '2026-03-20'"); },
       "오늘자 모든 검색을 완료했습니다."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    auto r = b.get("/today_ranking");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, c.answer)) << r.body;
  }
  // The started program runs as a process of its own, so its mark may appear only after the page
  // has answered; the test waits for it.
  EXPECT_TRUE(plumaro::testing::wait_for([&] { return std::filesystem::exists(folder / "ran"); }));
  // Starting a program needs evidence that the application's own page asked.
  EXPECT_EQ(b.get("/today_ranking", {}, false).status, 403);
}

TEST(RankingPages, TheDashboardChartShowsTheLastSevenDaysOrSaysThereAreNone) {
  TestStore store;
  clock::ScopedPin pin("2026-03-20 10:00:00");
  AppFixture f(Services{});
  Browser b(f);
  // Seen from the pinned 20 March, the row of 1 March is out of range. It has rank 1, so if it
  // were counted the top rank would read 1, not 9.
  rankings(
      "INSERT INTO rankings (date, keyword, page, deltype, rank, prdcode, optcode, dispcode, "
      "dispname, price, thumb, link, rating, rating_cnt, mine) VALUES "
      "('2026-03-01', 'k', 1, 'direct', 1, 'p', 'o', 'd', 'n', 1, 't', 'l', 4, 1, '1'),"
      "('2026-03-15', 'k', 1, 'direct', 9, 'p', 'o', 'd', 'n', 1, 't', 'l', 4, 1, '1'),"
      "('2026-03-19', 'k', 2, 'direct', 40, 'p', 'o', 'd', 'n', 1, 't', 'l', 4, 1, '1')");
  auto chart = b.get("/dashboard_ranking_chart?keyword=k");
  ASSERT_EQ(chart.status, 200);
  EXPECT_TRUE(has(chart.body, "data-top-rank>9<"));
  EXPECT_TRUE(has(chart.body, "data-bottom-rank>40<"));
  auto none = b.get("/dashboard_ranking_chart?keyword=%3Cb%3E");
  ASSERT_EQ(none.status, 200);
  EXPECT_TRUE(has(none.body, "순위 기록이 없습니다"));
  EXPECT_TRUE(has(none.body, "&lt;b&gt;"));
  EXPECT_FALSE(has(none.body, "<b>"));
}

}  // namespace
}  // namespace plumaro::app
