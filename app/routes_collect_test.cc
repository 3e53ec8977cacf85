// The collection page with fake runs against a store on disk: one flash per account as the run
// answered (a second run after a first that left items due), the lock taken and always freed, the
// update and lock refusals, the progress record while a run works, and a live-figure refresh that
// fails saying so.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app_test_support.h"
#include "collect/automation_lock.h"
#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
using collect::CrawlResult;
using nlohmann::ordered_json;
using testing::AppFixture;
using testing::Browser;

bool has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

std::string lock_stamp(const store::testing::TestStore& store) {
  auto db = store.db();
  SQLite::Statement q(db, "SELECT ifnull(last_time, '') FROM use_selenium WHERE process = 'daily'");
  return q.executeStep() ? q.getColumn(0).getString() : "<no row>";
}

// Services of a user whose seller accounts answer the collection run with the listed results in
// turn; every run and toast lands in `calls`.
struct Fakes {
  std::map<std::string, std::vector<CrawlResult>> results;
  std::vector<std::string> calls;
  bool published_differs = false;
  bool breaks = false;  // every run fails as a store error would end it

  Services services() {
    Services s;
    s.is_need_update = [this]() -> Result<bool> { return published_differs; };
    s.rest_api_coupang_accounts = [this]() -> Result<std::vector<ServiceAccount>> {
      std::vector<ServiceAccount> out;
      for (const auto& [account, r] : results) out.push_back({account, "token-" + account});
      return out;
    };
    s.decrypt = [](const std::string& token) -> Result<std::string> { return "pw:" + token; };
    s.daily_crawl = [this](const std::string& account, const std::string& password,
                           const std::string& mission, const collect::Flash& flash,
                           const collect::ProgressSink&) -> Result<CrawlResult> {
      calls.push_back("run " + account + " " + password + " " + mission);
      if (breaks) return fail("malformed order workbook");
      auto& queue = results[account];
      CrawlResult r = queue.front();
      if (queue.size() > 1) queue.erase(queue.begin());
      if (r == CrawlResult::complete)
        flash(account + " : 이미 오늘 데이터를 모두 수집했습니다.", "alert-info far fa-bell");
      return r;
    };
    s.send_window_message = [this](const std::string& text) { calls.push_back("toast " + text); };
    return s;
  }
};

TEST(CollectionPage, OneFlashPerAccountAsItsRunsAnswered) {
  store::testing::TestStore store;
  Fakes fakes;
  fakes.results = {
      {"acc1", {CrawlResult::complete}},
      {"acc2", {CrawlResult::missing, CrawlResult::missing}},
      {"acc3", {CrawlResult::missing, CrawlResult::collected}},
      {"acc4", {CrawlResult::collected}},
  };
  AppFixture f(fakes.services());
  Browser b(f);
  auto r = b.get("/daily_data");
  ASSERT_EQ(r.status, 302);
  EXPECT_EQ(r.location, "/dashboard");
  EXPECT_EQ(fakes.calls, (std::vector<std::string>{
                             "run acc1 pw:token-acc1 daily_data",
                             "run acc2 pw:token-acc2 daily_data",
                             "run acc2 pw:token-acc2 daily_data",
                             "run acc3 pw:token-acc3 daily_data",
                             "run acc3 pw:token-acc3 daily_data",
                             "run acc4 pw:token-acc4 daily_data",
                             "toast 데이터 수집 프로세스가 종료되었습니다. 결과를 확인해 주세요.",
                         }));
  const std::string page = b.follow(r).body;
  EXPECT_TRUE(has(page, "acc1 : 이미 오늘 데이터를 모두 수집했습니다."));
  EXPECT_FALSE(has(page, "acc1 : 성공적으로"));
  EXPECT_TRUE(
      has(page, "acc2 계정의 일부 정보를 수집하지 못했습니다. 다시 수집버튼을 눌러주세요."));
  EXPECT_TRUE(has(page, "acc3 : 성공적으로 데이터 수집을 완료했습니다."));
  EXPECT_TRUE(has(page, "acc4 : 성공적으로 데이터 수집을 완료했습니다."));
  EXPECT_EQ(lock_stamp(store), "");
}

TEST(CollectionPage, RefusalsAndBreaksCollectNothingAndLeaveTheLockFree) {
  struct Case {
    const char* what;
    bool published_differs;
    bool lock_held;
    bool no_account;
    bool breaks;
    const char* says;
    const char* lands_on;  // redirect target; empty: a page rendered at once
  } cases[] = {
      {"another release published", true, false, false, false,
       "새로운 Plumaro 버전이 발견되었습니다", "/dashboard"},
      {"lock held by the scheduled run", false, true, false, false, "데이터 자동 수집중입니다.",
       "/dashboard"},
      {"no seller account", false, false, true, false, "윙 계정을 추가해주세요.",
       "/selleraccounts"},
      {"a run that breaks", false, false, false, true, "데이터 수집 중 오류가 발생해",
       "/dashboard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    store::testing::TestStore store;
    // The scheduled run holds the lock as a live holder does (here this same process).
    if (c.lock_held) {
      ASSERT_TRUE(collect::is_usable("auto"));
    }
    const std::string stamp = lock_stamp(store);
    Fakes fakes;
    if (!c.no_account) fakes.results = {{"acc1", {CrawlResult::collected}}};
    fakes.published_differs = c.published_differs;
    fakes.breaks = c.breaks;
    AppFixture f(fakes.services());
    Browser b(f);
    auto r = b.get("/daily_data");
    std::string page = r.body;
    if (*c.lands_on) {
      ASSERT_EQ(r.status, 302);
      EXPECT_EQ(r.location, c.lands_on);
      page = b.follow(r).body;
    } else {
      EXPECT_EQ(r.status, 200);
    }
    EXPECT_TRUE(has(page, c.says));
    // Nothing ran to its end, so no toast says it did.
    for (const auto& call : fakes.calls) EXPECT_FALSE(has(call, "toast")) << call;
    if (c.published_differs || c.lock_held || c.no_account) {
      EXPECT_TRUE(fakes.calls.empty());
    }
    // A held lock stays the holder's; every lock this request took is free again.
    EXPECT_EQ(lock_stamp(store), c.lock_held ? stamp : "");
    if (c.lock_held) {
      ASSERT_TRUE(collect::end_process());
    }
  }
}

TEST(CollectionPage, TheProgressRecordFollowsTheRun) {
  store::testing::TestStore store;
  Fakes fakes;
  fakes.results = {{"acc1", {CrawlResult::collected}}, {"acc2", {CrawlResult::collected}}};
  Services s = fakes.services();
  std::vector<ordered_json> seen;
  std::unique_ptr<AppFixture> f;
  s.daily_crawl = [&](const std::string& account, const std::string&, const std::string&,
                      const collect::Flash&,
                      const collect::ProgressSink& progress) -> Result<CrawlResult> {
    progress({account, "price", "request", 2, 9});
    Browser poll(*f);
    seen.push_back(ordered_json::parse(poll.get("/api_collect_progress").body));
    return CrawlResult::collected;
  };
  f = std::make_unique<AppFixture>(s);
  Browser b(*f);
  auto idle = ordered_json::parse(b.get("/api_collect_progress").body);
  EXPECT_EQ(idle["running"], false);
  ASSERT_EQ(b.get("/daily_data").status, 302);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["running"], true);
  EXPECT_EQ(seen[1]["account"], "acc2");
  EXPECT_EQ(seen[1]["account_index"], 2);
  EXPECT_EQ(seen[1]["account_count"], 2);
  EXPECT_EQ(seen[1]["done"], 2);
  EXPECT_EQ(seen[1]["total"], 9);
  EXPECT_EQ(seen[1]["text"], "acc2 [3/9] 가격·재고 파일 요청");
  auto after = ordered_json::parse(b.get("/api_collect_progress").body);
  EXPECT_EQ(after["running"], false);
  EXPECT_EQ(after["next"], "/dashboard");
  // The loading page leads to the run and polls the record.
  const std::string loading = b.get("/dailyscrawl_loading").body;
  EXPECT_TRUE(has(loading, "data-collect-run=\"/daily_data\""));
  EXPECT_TRUE(has(loading, "/api_collect_progress"));
}

TEST(LiveFigures, ARefreshThatFailedSaysSo) {
  store::testing::TestStore store;
  for (bool refreshed : {false, true}) {
    SCOPED_TRACE(refreshed);
    Fakes fakes;
    fakes.results = {{"acc1", {CrawlResult::collected}}};
    Services s = fakes.services();
    s.today_data = [&](const std::string&, const std::string&) {
      return refreshed ? ok() : Status(fail("the portal did not answer"));
    };
    AppFixture f(s);
    Browser b(f);
    auto r = b.get("/scr_today");
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location, "/today_render");
    EXPECT_EQ(has(b.follow(r).body, "실시간 매출 데이터를 새로 가져오지 못했습니다."), !refreshed);
    EXPECT_EQ(fakes.calls.back(),
              "toast 실시간 매출데이터 수집프로세스가 완료되었습니다. 확인해주세요.");
  }
}

}  // namespace
}  // namespace plumaro::app
