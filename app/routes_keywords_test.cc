// The keyword analysis pages against plumaro-sim's search APIs: the credentials page leads to the
// analysis, an analysed keyword's page shows its figures, related keywords and six-month
// forecast, a failed analysis says why, and typed or found texts reach the page as text.
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <string>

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

}  // namespace
}  // namespace plumaro::app
