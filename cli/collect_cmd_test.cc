// `plumaroctl collect` against the simulated marketplace in headless Chromium: a fresh store
// filled by one run sums to the marketplace's ground truth, a second run the same day changes
// nothing, and every fault the portals can produce ends its item with a message naming the step,
// leaves nothing logged as collected that was not imported, frees the lock and leaves no browser.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/testing/installation.h"
#include "collect/testing/processes.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "sim/testing/ground_truth.h"

namespace plumaro::cli {
namespace {

using json = nlohmann::json;
using plumaro::testing::build_dir;
using ::testing::HasSubstr;

const std::string kAccount = "wingseller01";

class Collect : public SimSuite {};

TEST_F(Collect, AFreshStoreSumsToTheGroundTruthAndASecondRunChangesNothing) {
  sim_->control_post("reset", "{}");
  Installation inst(sim_settings());
  auto first = inst.plumaroctl("collect all --account " + kAccount);
  EXPECT_EQ(first.code, 0) << first.output;
  EXPECT_EQ(first.lines.size(), 9u) << first.output;
  for (const auto& [item, line] : first.lines) EXPECT_EQ(line, "collected") << item;
  EXPECT_TRUE(inst.lock_free());
  EXPECT_FALSE(collect::any_process_with_argument(inst.tmp().string()));

  auto recompute = inst.plumaroctl("recompute --account " + kAccount);
  ASSERT_EQ(recompute.code, 0) << recompute.output;
  json truth = json::parse(sim_->control_get("truth?account=" + kAccount));
  {
    SQLite::Database db(inst.db().string());
    sim::testing::expect_totals_equal_truth(db, truth);
    // The split beside the totals: the marketplace billed every jet sale at once, so only the
    // fee of seller-shipped sales, which nothing settles, is still an estimate.
    SQLite::Statement split(
        db,
        "SELECT (SELECT TOTAL(sellfee_est) FROM total_estimate WHERE account = ?1),"
        " (SELECT TOTAL(sellfee) FROM total WHERE account = ?1 AND deltype IS NOT 'jet'"
        "  AND orderdate >= ?2),"
        " (SELECT TOTAL(jetcost_est) FROM total_estimate WHERE account = ?1),"
        " (SELECT TOTAL(jetcost_billed) FROM total_estimate WHERE account = ?1),"
        " (SELECT TOTAL(jetcost) FROM total WHERE account = ?1 AND deltype = 'jet'"
        "  AND orderdate >= ?2)");
    split.bind(1, kAccount);
    split.bind(2, truth["days"][0].get<std::string>());
    ASSERT_TRUE(split.executeStep());
    EXPECT_GT(split.getColumn(0).getDouble(), 0);
    EXPECT_EQ(split.getColumn(0).getDouble(), split.getColumn(1).getDouble());
    EXPECT_EQ(split.getColumn(2).getDouble(), 0);
    EXPECT_GT(split.getColumn(3).getDouble(), 0);
    EXPECT_EQ(split.getColumn(3).getDouble(), split.getColumn(4).getDouble());
  }
  // The ad report was asked for as the report needs it: 14 days up to yesterday, per day, every
  // campaign, down to the keyword.
  json report;
  for (const auto& e : json::parse(sim_->control_get("received?party=ads")))
    if (e["event"] == "report_request") report = e["report"];
  EXPECT_EQ(report["term"],
            truth["days"][0].get<std::string>() + " ~ " + truth["days"][1].get<std::string>());
  EXPECT_EQ(report["daily"], true);
  EXPECT_EQ(report["all"], true);
  EXPECT_EQ(report["structure"], true);

  const std::string before = inst.dump();
  auto second = inst.plumaroctl("collect all --account " + kAccount);
  EXPECT_EQ(second.code, 0) << second.output;
  for (const auto& [item, line] : second.lines)
    EXPECT_EQ(line, "skipped: already done today") << item;
  EXPECT_EQ(inst.dump(), before);
}

TEST_F(Collect, AnAccountThatSoldNothingHasNoCouponToWaitFor) {
  // wingseller03 sold nothing in two weeks: no coupon can apply, and its orders, returns and ad
  // report must not wait for coupons that will never come.
  sim_->control_post("reset", "{}");
  Installation inst(sim_settings());
  auto r = inst.plumaroctl("collect coupons orders returns --account wingseller03");
  EXPECT_EQ(r.code, 0) << r.output;
  for (const char* item : {"coupons", "orders", "returns"})
    EXPECT_EQ(r.lines[item], "collected") << item << "\n" << r.output;
  EXPECT_EQ(inst.rows("SELECT count(*) FROM log WHERE actionname = 'log_promotion'"), 1);
  EXPECT_THAT(r.output, HasSubstr("> wingseller03 [1/"));
  EXPECT_TRUE(inst.lock_free());
}

struct Fault {
  const char* party;
  const char* scenario;
  const char* items;
  const char* failing;                 // the item that fails
  const char* step;                    // the step its message names
  std::vector<const char*> collected;  // items that go on and are collected
  const char* failure_context;         // failure entry of the collection log; none: any
  const char* untouched;  // a count query that must stay 0: nothing of the failed item stored
};

const Fault kFaults[] = {
    {"wing",
     "element_moved",
     "price coupons",
     "price",
     "엑셀 대량수정 버튼 클릭",
     {"coupons"},
     "상품파일 클릭 오류",
     "SELECT count(*) FROM log WHERE actionname = 'log_pricefile'"},
    {"wing",
     "corrupt_workbook",
     "price",
     "price",
     "파일은 있지만, 디비가 업데이트 안됨",
     {},
     "상품파일 업데이트 오류",
     "SELECT count(*) FROM optlist"},
    {"wing",
     "download_never_arrives",
     "coupons orders",
     "orders",
     "주문 파일 다운로드 대기",
     {"coupons"},
     "직접배송 주문 업데이트 오류",
     "SELECT count(*) FROM \"order\""},
    {"ads",
     "list_never_loads",
     "ad-report price",
     "ad-report",
     "광고보고서 페이지 로딩 대기",
     {"price"},
     "광고보고서_클릭_오류",
     "SELECT count(*) FROM requested_report_name WHERE report_type = 'ads_report'"},
    {"ads",
     "unavailable",
     "ad-report",
     "ad-report",
     "광고보고서 페이지 로딩 대기",
     {},
     "광고보고서_클릭_오류",
     "SELECT count(*) FROM requested_report_name WHERE report_type = 'ads_report'"},
    {"ads",
     "partial_campaigns",
     "campaigns",
     "campaigns",
     "캠페인 정보 캡쳐 못함",
     {},
     "캠페인_정보수집_오류",
     "SELECT count(*) FROM log WHERE actionname = 'log_campaign'"},
    {"wing",
     "sms",
     "price",
     "price",
     "sign-in",
     {},
     nullptr,
     "SELECT count(*) FROM log WHERE actionname = 'log_pricefile'"},
};

TEST_F(Collect, EveryFaultNamesItemAndStepAndLosesNothing) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(std::string(f.party) + " " + f.scenario);
    sim_->control_post("reset", "{}");
    sim_->scenario(f.party, f.scenario);
    Installation inst(sim_settings());
    // A campaign the listing never shows: only a complete listing may remove it.
    ASSERT_EQ(inst.plumaroctl("init").code, 0);
    {
      SQLite::Database db(inst.db().string(), SQLite::OPEN_READWRITE);
      db.exec("INSERT INTO campaign (account, campaigncode, campaignname) VALUES ('" + kAccount +
              "', '999', 'kept')");
    }
    auto r = inst.plumaroctl(std::string("collect ") + f.items + " --account " + kAccount);
    EXPECT_EQ(r.code, 1) << r.output;
    ASSERT_TRUE(r.lines.count(f.failing)) << r.output;
    EXPECT_THAT(r.lines[f.failing], HasSubstr(std::string("failed: ") + f.step)) << r.output;
    for (const char* item : f.collected) EXPECT_EQ(r.lines[item], "collected") << r.output;
    if (f.failure_context)
      EXPECT_THAT(inst.logged(), ::testing::Contains(std::string("Fail:") + f.failure_context));
    else
      EXPECT_THAT(inst.logged(), ::testing::Contains(::testing::StartsWith("Fail:")));
    EXPECT_EQ(inst.rows(f.untouched), 0) << f.untouched;
    EXPECT_EQ(inst.rows("SELECT count(*) FROM campaign WHERE campaigncode = '999'"), 1);
    EXPECT_TRUE(inst.lock_free());
    EXPECT_FALSE(collect::any_process_with_argument(inst.tmp().string()));
  }
}

}  // namespace
}  // namespace plumaro::cli
