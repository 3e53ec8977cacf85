// Keyword analysis: the pure pieces (keyword form, request signature, statistics, scaling, LIKE
// patterns) and the collection end to end against plumaro-sim's search-ad and search-trend APIs,
// with the storefront read in a real browser where the storefront itself is the subject.
#include "keywords/analysis.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "collect/storefront_search.h"
#include "common/clock.h"
#include "common/numfmt.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "sim/parties.h"
#include "store/db.h"
#include "store/setting.h"
#include "store/testing_store.h"

namespace plumaro::keywords {
namespace {
using nlohmann::json;

TEST(KeywordForm, DropsEveryBlankAndLowersLatinLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"캠핑 의자", "캠핑의자"},
      {" Camping\tChair \n", "campingchair"},
      {"캠핑\xE3\x80\x80의자", "캠핑의자"},  // ideographic space
      {"", ""},
  };
  for (const auto& [typed, normal] : cases) EXPECT_EQ(normalize_keyword(typed), normal) << typed;
}

TEST(SearchAdSignature, SignsTimestampMethodAndPathWithTheSecretText) {
  // Reference value from Python's hmac/base64 for the same inputs.
  const auto h =
      get_header("GET", "/keywordstool", "licence", "secret-key-text", "1234567", 1700000000000);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Content-Type", "application/json; charset=UTF-8"},
      {"X-Timestamp", "1700000000000"},
      {"X-API-KEY", "licence"},
      {"X-Customer", "1234567"},
      {"X-Signature", "71dFUROxhrk+OKf2OcHO9UwS3kH1dGAthqhVYH3bvtU="}};
  EXPECT_EQ(h, expected);
}

TEST(SearchAdStatistics, ReadsTheFirstKeywordWithSmallCountsAsTen) {
  const json answer = json::parse(R"({"keywordList": [
      {"relKeyword": "a", "monthlyPcQcCnt": "< 10", "monthlyMobileQcCnt": "< 10",
       "monthlyAvePcClkCnt": 0.5, "monthlyAveMobileClkCnt": "1.5", "monthlyAvePcCtr": 2.25,
       "monthlyAveMobileCtr": 3, "plAvgDepth": 15, "compIdx": "높음"},
      {"relKeyword": "b", "monthlyPcQcCnt": 99}]})");
  auto s = parse_keyword_stats(answer);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->monthlyPcQcCnt + s->monthlyMobileQcCnt, 20);
  EXPECT_DOUBLE_EQ(s->monthlyAveMobileClkCnt, 1.5);
  EXPECT_EQ(s->plAvgDepth, 15);
  EXPECT_EQ(s->compIdx, "높음");

  for (const char* bad : {R"({"keywordList": []})", R"({"keywordList": [{"monthlyPcQcCnt": "x"}]})",
                          R"({"error": 1})"})
    EXPECT_FALSE(parse_keyword_stats(json::parse(bad)).ok()) << bad;
}

TEST(DailySeries, ScalesRatiosSoTheLastThirtyDaysAddUpToTheMonthlyFigure) {
  const std::string today = "2024-03-31";
  // 25 days with ratio 2 in the last 30 days (sum 50), one older day with 2.5.
  std::vector<DayRatio> ratios = {{"2024-01-10", 2.5}};
  for (int d = 1; d <= 25; ++d) ratios.push_back({clock::add_days(today, -d), 2});
  auto days = scale_daily_series(ratios, 1000, today);
  ASSERT_TRUE(days);
  EXPECT_EQ(days->front(), (std::pair<std::string, int64_t>{"2024-01-10", 50}));
  EXPECT_EQ(days->back().second, 40);

  EXPECT_FALSE(scale_daily_series({{"2024-01-10", 5}}, 1000, today)) << "nothing in 30 days";
  EXPECT_FALSE(scale_daily_series(ratios, 0, today)) << "no monthly figure";
}

TEST(Autocomplete, TakesTheQueryLiterallyAndNeedsTwoCharacters) {
  store::testing::TestStore store;
  store.exec(
      "INSERT INTO rel_keyword (keyword, parent_keyword, rel_type) VALUES"
      " ('a', '100%면', 'parent'), ('b', '100원면', 'parent'), ('c', 'a_b', 'parent'),"
      " ('d', 'axb', 'parent'), ('e', '캠핑', 'parent')");
  struct Case {
    const char* query;
    std::set<std::string> found;
  };
  const Case cases[] = {
      {"0%", {"100%면"}},              // % matches only itself
      {"a_", {"a_b"}},                 // so does _
      {"캠핑", {"캠핑"}}, {"캠", {}},  // one character, however many bytes
      {"x", {}},
  };
  for (const Case& c : cases) {
    const auto got = autocomplete(c.query);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.found) << c.query;
  }
}

// --- Against plumaro-sim ---

int64_t count(const std::string& sql) {
  auto db = store::db_conn();
  SQLite::Statement q(db, sql);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// The storefront as the sim serves it, without a browser (for cases about the APIs).
Result<StorefrontFinds> sim_storefront(uint64_t seed, const std::string& keyword) {
  return StorefrontFinds{sim::storefront_suggestions(seed, keyword),
                         sim::storefront_related(seed, keyword)};
}

class AnalysisAgainstTheSim : public ::testing::Test {
 protected:
  static constexpr uint64_t kSeed = 7;

  void SetUp() override {
    // The stored secret is protected with a key of this test's own.
    setenv("PLUMARO_USER_KEY_FILE", (store_.folder() / "user.key").c_str(), 1);
    sim_ = std::make_unique<plumaro::testing::SimProcess>(std::vector<std::string>{
        "--seed", std::to_string(kSeed), "--settings", (store_.folder() / "sim.toml").string()});
    settings_ = load_settings(store_.folder() / "sim.toml", store_.folder());
    store_.use_settings(settings_);
    const auto client = sim::datalab_client(kSeed);
    ASSERT_TRUE(insert_naver_access(client.client_id, client.client_secret).ok());
  }

  void TearDown() override { unsetenv("PLUMARO_USER_KEY_FILE"); }

  Storefront fake_storefront() {
    return [this](const std::string& k) {
      ++storefront_visits_;
      return sim_storefront(kSeed, k);
    };
  }

  // Calls the sim's search-ad API received (refusals included).
  int searchad_calls() {
    return static_cast<int>(json::parse(sim_->control_get("received?party=searchad")).size());
  }

  bool nothing_stored() {
    return count("SELECT COUNT(*) FROM rel_keyword") == 0 &&
           count("SELECT COUNT(*) FROM naver_daily_search") == 0;
  }

  store::testing::TestStore store_;
  std::unique_ptr<plumaro::testing::SimProcess> sim_;
  InstallSettings settings_;
  int storefront_visits_ = 0;
};

TEST_F(AnalysisAgainstTheSim, CredentialsAreTestedStoredProtectedReplacedAndRemoved) {
  const auto first = sim::datalab_client(kSeed), second = sim::datalab_client(kSeed + 1);
  EXPECT_TRUE(is_accessible());
  auto stored_secret = store::read_setting("naver_client_secret");
  ASSERT_TRUE(stored_secret);
  EXPECT_EQ(stored_secret->find(first.client_secret), std::string::npos) << "kept in clear";

  // A refused pair changes nothing.
  auto refused = insert_naver_access(second.client_id, "wrong-secret");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(store::read_setting("naver_client_id"), first.client_id);

  // Another working pair replaces the stored one.
  ASSERT_TRUE(insert_naver_access(second.client_id, second.client_secret).ok());
  EXPECT_EQ(store::read_setting("naver_client_id"), second.client_id);

  ASSERT_TRUE(remove_naver_access().ok());
  EXPECT_FALSE(is_accessible());
  EXPECT_FALSE(store::read_setting("naver_client_secret"));
}

TEST_F(AnalysisAgainstTheSim, StoresRelatedKeywordsStatisticsAndTheDailySeriesOnce) {
  const std::string keyword = "캠핑의자";
  auto size = collect_related_keywords(keyword, fake_storefront());
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, DataSize::normal);

  // Every suggestion and related search, normalized, under the keyword; the one that is both is
  // listed once with both kinds.
  std::set<std::string> expected;
  for (const auto& s : sim::storefront_suggestions(kSeed, keyword))
    expected.insert(normalize_keyword(s));
  for (const auto& s : sim::storefront_related(kSeed, keyword))
    expected.insert(normalize_keyword(s));
  const auto rows = keyword_analysis(keyword);
  std::set<std::string> listed;
  int both = 0;
  for (const auto& r : rows) {
    listed.insert(r["keyword"].get<std::string>());
    both += r["rel_type"].size() == 2;
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(both, 1);

  // The keyword's own figures are the API's.
  const auto own = search_result(keyword);
  ASSERT_FALSE(own.empty());
  const int64_t total = count(
      "SELECT monthlyPcQcCnt + monthlyMobileQcCnt FROM rel_keyword WHERE rel_type = 'parent'");
  EXPECT_EQ(own["imp_cnt"], numfmt::F(total));

  // The series reaches back to the first of the month four years ago and its last 30 days add
  // up to about the monthly figure (each day cut to a whole number).
  EXPECT_EQ(count("SELECT COUNT(*) FROM naver_daily_search WHERE period >= '" +
                  clock::days_before_today(1) + "'"),
            1);
  const std::string recent =
      "FROM naver_daily_search WHERE period >= '" + clock::days_before_today(30) + "'";
  const int64_t sum = count("SELECT SUM(search_cnt) " + recent);
  EXPECT_LE(sum, total);
  EXPECT_GT(sum, total - count("SELECT COUNT(*) " + recent));

  // A second analysis the same day visits nothing and calls nothing.
  const int visits = storefront_visits_, calls = searchad_calls();
  ASSERT_TRUE(collect_related_keywords(keyword, fake_storefront()).ok());
  EXPECT_EQ(storefront_visits_, visits);
  EXPECT_EQ(searchad_calls(), calls);
}

TEST_F(AnalysisAgainstTheSim, FailuresSayWhyAndStoreNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"refused signature",
       [&] {
         InstallSettings s = settings_;
         s.searchad_secret_key = std::string(52, 'A');
         store_.use_settings(s);
       },
       "검색광고 API가 요청을 거절했습니다."},
      {"search-ad error", [&] { sim_->scenario("searchad", "error"); },
       "검색광고 API가 요청을 거절했습니다."},
      {"search-trend error", [&] { sim_->scenario("datalab", "error"); },
       "데이터랩 API가 요청을 거절했습니다."},
      {"storefront unreachable", [] {}, "스토어"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.use_settings(settings_);
    (void)sim_->control_post("reset", "{}");
    c.arrange();
    const Storefront storefront =
        std::string(c.name) == "storefront unreachable"
            ? Storefront([](const std::string&) -> Result<StorefrontFinds> {
                return fail("스토어에서 연관 키워드를 읽지 못했습니다.");
              })
            : fake_storefront();
    auto size = collect_related_keywords("텀블러", storefront);
    ASSERT_FALSE(size.ok());
    EXPECT_NE(size.error().find(c.message), std::string::npos) << size.error();
    EXPECT_TRUE(nothing_stored());
  }
  // The refusal is the API's answer to the signature, not a transport failure.
  store_.use_settings(settings_);
  (void)sim_->control_post("reset", "{}");
  InstallSettings wrong = settings_;
  wrong.searchad_secret_key = std::string(52, 'A');
  store_.use_settings(wrong);
  EXPECT_FALSE(collect_related_keywords("텀블러", fake_storefront()).ok());
  EXPECT_NE(sim_->control_get("received?party=searchad").find("invalid signature"),
            std::string::npos);
}

TEST_F(AnalysisAgainstTheSim, AKeywordWithoutRecentSearchesKeepsItsFiguresWithoutASeries) {
  sim_->scenario("datalab", "too_small");
  auto size = collect_related_keywords("텀블러", fake_storefront());
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, DataSize::too_small);
  EXPECT_FALSE(search_result("텀블러").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM naver_daily_search"), 0);
}

TEST_F(AnalysisAgainstTheSim, AForecastKeywordGetsItsOwnRowAndSeries) {
  auto size = naver_adstool_data("수건");
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(*size, DataSize::normal);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM rel_keyword WHERE keyword = '수건' AND rel_type = 'parent'"), 1);
  EXPECT_GT(count("SELECT COUNT(*) FROM naver_daily_search WHERE keyword = '수건'"), 365 * 3);
}

// The storefront itself, in the browser: what its suggestion box and result page show is what
// the analysis stores, and a storefront without suggestions still gives a complete analysis.
TEST_F(AnalysisAgainstTheSim, ReadsTheStorefrontInTheBrowser) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/chromium") &&
              std::filesystem::exists("/usr/bin/chromedriver"))
      << "the storefront test needs the Debian packages chromium and chromium-driver";
  plumaro::testing::TempDir downloads;
  collect::BrowserOptions options;
  options.download_folder = downloads.path();
  const Storefront browser = [&](const std::string& k) -> Result<StorefrontFinds> {
    auto finds = collect::read_storefront_search(k, options);
    if (!finds) return finds.failure();
    return StorefrontFinds{finds->suggestions, finds->related};
  };

  auto shown = browser("캠핑 의자");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(shown->suggestions, sim::storefront_suggestions(kSeed, "캠핑 의자"));
  EXPECT_EQ(shown->related, sim::storefront_related(kSeed, "캠핑 의자"));

  sim_->scenario("storefront", "no_suggestions");
  auto size = collect_related_keywords("텀블러", browser);
  ASSERT_TRUE(size.ok()) << size.error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM rel_keyword"), 1) << "only the keyword itself";
  EXPECT_TRUE(keyword_analysis("텀블러").empty());
  EXPECT_FALSE(search_result("텀블러").empty());
}

}  // namespace
}  // namespace plumaro::keywords
