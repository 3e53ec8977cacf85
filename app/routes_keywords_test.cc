// The keyword analysis pages against plumaro-sim's search APIs: the credentials page leads to the
// analysis, an analysed keyword's page shows its figures, related keywords and six-month
// forecast, a failed analysis says why, and typed or found texts reach the page as text.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "keywords/analysis.h"
#include "sim/parties.h"
#include "store/db.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
using testing::AppFixture;
using testing::Browser;

constexpr uint64_t kSeed = 7;

bool has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

size_t occurrences(const std::string& body, const std::string& text) {
  size_t n = 0;
  for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) ++n;
  return n;
}

Services sim_storefront() {
  Services s;
  s.storefront_search = [](const std::string& k) -> Result<keywords::StorefrontFinds> {
    return keywords::StorefrontFinds{sim::storefront_suggestions(kSeed, k),
                                     sim::storefront_related(kSeed, k)};
  };
  return s;
}

class KeywordPages : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLUMARO_USER_KEY_FILE", (store_.folder() / "user.key").c_str(), 1);
    sim_ = std::make_unique<plumaro::testing::SimProcess>(std::vector<std::string>{
        "--seed", std::to_string(kSeed), "--settings", (store_.folder() / "sim.toml").string()});
    store_.use_settings(load_settings(store_.folder() / "sim.toml", store_.folder()));
  }

  void TearDown() override { unsetenv("PLUMARO_USER_KEY_FILE"); }

  store::testing::TestStore store_;
  std::unique_ptr<plumaro::testing::SimProcess> sim_;
  AppFixture app_{sim_storefront()};
  Browser b_{app_};
};

TEST_F(KeywordPages, AnAnalysedKeywordShowsItsFiguresRelatedKeywordsAndSixMonthForecast) {
  // Without credentials the page asks for them; a wrong pair is refused with a message.
  EXPECT_TRUE(has(b_.get("/keyword").body, "naver-access-form"));
  const auto client = sim::datalab_client(kSeed);
  EXPECT_EQ(
      b_.post("/naver_api_access", {{"client_id", client.client_id}, {"client_secret", "wrong"}})
          .body,
      "fail");
  EXPECT_TRUE(has(b_.get("/naver_api_access").body, "데이터랩 API가 입력한 정보를 받아들이지"));
  ASSERT_EQ(b_.post("/naver_api_access",
                    {{"client_id", client.client_id}, {"client_secret", client.client_secret}})
                .body,
            "success");
  EXPECT_TRUE(has(b_.get("/keyword").body, "keyword-form"));

  ASSERT_EQ(b_.post("/keyword_analysis", {{"target_keyword", "캠핑 의자"}}).body, "success");
  const auto page = b_.get("/keyword_analysis");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "data-keyword-figures"));
  // The current month and the six after it, each with its change against the last 30 days.
  EXPECT_TRUE(has(page.body, "chart-forecast"));
  EXPECT_EQ(occurrences(page.body, "class=\"text-end num trend-"), 7u);
  // Every related keyword the storefront showed for the keyword (typed in its normal form) is
  // listed.
  for (const auto& s : sim::storefront_suggestions(kSeed, "캠핑의자"))
    EXPECT_TRUE(has(page.body, "<td>" + keywords::normalize_keyword(s) + "</td>")) << s;

  // The search field completes from analysed keywords.
  EXPECT_EQ(b_.get("/autocomplete?query=" + std::string("%EC%BA%A0%ED%95%91")).body,
            "[\"캠핑의자\"]");
  EXPECT_EQ(b_.get("/autocomplete?query=%25").body, "[]");
}

TEST_F(KeywordPages, AFailedAnalysisSaysWhyAndStoredTextsStayText) {
  const auto client = sim::datalab_client(kSeed);
  ASSERT_TRUE(keywords::insert_naver_access(client.client_id, client.client_secret).ok());
  sim_->scenario("searchad", "error");
  EXPECT_EQ(b_.post("/keyword_analysis", {{"target_keyword", "텀블러"}}).body, "fail");
  const auto page = b_.get("/keyword_analysis");
  EXPECT_TRUE(has(page.body, "키워드를 분석하지 못했습니다: 검색광고 API가 요청을 거절했습니다."));

  // A related keyword with markup, as a storefront could send it.
  store_.exec(
      "INSERT INTO rel_keyword (keyword, parent_keyword, rel_type, monthlyPcQcCnt,"
      " monthlyMobileQcCnt) VALUES ('텀블러', '텀블러', 'parent', 10, 10),"
      " ('<img src=x onerror=alert(1)>', '텀블러', 'rel', 5, 5)");
  const auto shown = b_.get("/keyword_analysis");
  EXPECT_FALSE(has(shown.body, "<img src=x"));
  EXPECT_TRUE(has(shown.body, "&lt;img src=x onerror=alert(1)&gt;"));
}

// The ad group's related-keyword tab: without credentials it leads to the credentials page; with
// them a typed keyword's related keywords come back beside the group's own keywords, each new one
// with the two queue actions, and a refused lookup is answered "fail".
TEST_F(KeywordPages, AGroupsRelatedKeywordTabShowsFoundKeywordsBesideTheGroupsOwn) {
  store_.exec(
      "INSERT INTO campaign (account, campaigncode, campaignname, isactive) VALUES"
      " ('acc1', 'c1', '캠페인', 1);"
      "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, isactive)"
      " VALUES ('acc1', 'c1', 'g1', '의자그룹', 'MANUAL_BID', 1);");
  ASSERT_EQ(b_.get("/group?groupcode=g1&page_name=group_rel_keyword").status, 200);
  const auto locked = b_.get("/group_report?page_name=group_rel_keyword").body;
  EXPECT_TRUE(has(locked, "data-api-accessible=\"no\""));
  EXPECT_TRUE(has(locked, "href=\"/naver_api_access\""));
  EXPECT_FALSE(has(locked, "준비 중"));

  const auto client = sim::datalab_client(kSeed);
  ASSERT_TRUE(keywords::insert_naver_access(client.client_id, client.client_secret).ok());
  const auto tab = b_.get("/group_report?page_name=group_rel_keyword").body;
  EXPECT_TRUE(has(tab, "data-api-accessible=\"yes\""));
  EXPECT_TRUE(has(tab, "data-rel-keyword-form"));

  // The group already holds one found keyword as negative and another as a search keyword.
  std::vector<std::string> found;
  for (const auto& k : sim::storefront_suggestions(kSeed, "캠핑의자"))
    found.push_back(keywords::normalize_keyword(k));
  ASSERT_GE(found.size(), 3u);
  {
    auto db = store::db_conn();
    SQLite::Statement q(db,
                        "INSERT INTO keyword (account, keyword, campaigncode, groupcode, type,"
                        " pricing) VALUES ('acc1', ?, 'c1', 'g1', ?, ?)");
    for (const auto& [keyword, type, bid] :
         {std::tuple{found[0], "blacklist", 0}, std::tuple{found[1], "manual", 350}}) {
      q.bind(1, keyword);
      q.bind(2, type);
      q.bind(3, bid);
      q.exec();
      q.reset();
    }
  }

  const auto reply = b_.post("/find_rel_keyword", {{"target_keyword", "캠핑 의자"}});
  ASSERT_EQ(reply.status, 200);
  const auto answer = nlohmann::json::parse(reply.body);
  ASSERT_EQ(answer["status"], "success") << reply.body;
  const std::string html = answer["data"];
  EXPECT_TRUE(has(html, "data-keyword-figures"));
  // The row of a keyword, from its opening tag to its end.
  auto row_of = [&](const std::string& keyword) {
    const size_t at = html.find("<tr data-rel-keyword=\"" + keyword + "\">");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</tr>", at) - at);
  };
  for (const auto& k : found) EXPECT_FALSE(row_of(k).empty()) << k;
  EXPECT_TRUE(has(row_of(found[0]), "제외 키워드</span>"));
  EXPECT_FALSE(has(row_of(found[0]), "action=\"/api_search_keyword\""));
  EXPECT_TRUE(has(row_of(found[1]), "검색 키워드 · 350원"));
  EXPECT_TRUE(has(row_of(found[2]), "action=\"/api_search_keyword\""));
  EXPECT_TRUE(has(row_of(found[2]), "action=\"/api_add_blacklist\""));

  // A keyword the search-ad API refuses to describe.
  sim_->scenario("searchad", "error");
  EXPECT_EQ(b_.post("/find_rel_keyword", {{"target_keyword", "텀블러"}}).body, "fail");
}

}  // namespace
}  // namespace plumaro::app
