/*
 * Exercises the advertising imports end to end: each test feeds JSON or a generated workbook to an
 * importer and reads the resulting rows back with SQL. The base fixture pins the clock and seeds a
 * small catalogue; the report fixture adds a campaign listing, a leftover retail campaign, a
 * discounted price and daily totals with old ad figures. Expected strings join the columns with
 * "|", so they depend on both the column list and the ORDER BY of their query. The report tests
 * share one set of input rows, and several of them change single cells by index, so its order
 * matters.
 */
#include "importers/ads_import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "importers/import_testing.h"

namespace plumaro::importers {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace importers::testing;

// The clock stands at 2025-06-20, so listings are marked with that day and 2025-06-19 counts as
// yesterday for the report. Tests that need another day put a second pin on top in a block of
// their own.
class AdsImport : public ::testing::Test {
 protected:
  // Whatever a test imported, the month rollup of total still sums total exactly.
  void TearDown() override {
    const auto [rollup, rows] = month_rollup(store);
    EXPECT_EQ(rollup, rows);
  }
  AdsImport() {
    // One option of each kind: direct, jet, and one with no delivery type. The last shares product
    // 1000002 with the jet option, so a test can tell an option that is left out of total from one
    // whose product is unknown.
    store.exec(
        "INSERT INTO optlist (account, optcode, prdcode, deltype) VALUES "
        "('seller1', '80000000011', '1000001', 'direct'), "
        "('seller1', '80000000021', '1000002', 'jet'), "
        "('seller1', '80000000022', '1000002', NULL)");
  }
  // Declared before the store, so the clock is already fixed when the store is built and stays so
  // until the store is gone.
  clock::ScopedPin pin{"2025-06-20 08:10:00"};
  ImportStore store;
  plumaro::testing::TempDir dir;
};

// ---------------------------------------------------------------------------------------------
// Campaigns and groups.

TEST_F(AdsImport, CampaignListKeepsTheSellersOwnCampaigns) {
  const auto result = campaign(testdata_json("campaigns.json")["campaigns"], "seller1");
  ASSERT_TRUE(result) << ::testing::PrintToString(result.failure().details);
  // is_deleted holds a day, not a flag: it is the last day on which the listing contained the
  // campaign. delete_deleted_campaign relies on that mark.
  EXPECT_THAT(
      store.rows(
          "SELECT campaigncode, campaignname, startdate, isactive, vendortype, roastarget, budget, "
          "updatedate, is_deleted, last_check FROM campaign ORDER BY 1"),
      ElementsAre("3000000001|여름 셔츠|2025-05-01|1|3P|350|50000|2025-06-18|2025-06-20|2025-06-20",
                  "3000000002|가방|2025-04-01|1|3P|0|20000|2025-06-01|2025-06-20|2025-06-20"));
  // lastcheck is still NULL because the listing alone does not set it; the detail import does. Two
  // groups of campaign 3000000001 deliberately share the name 셔츠 그룹, which the report tests use as
  // a name that cannot be resolved to one group.
  EXPECT_THAT(
      store.rows(
          "SELECT groupcode, campaigncode, groupname, bidtype, isai, roastarget, pricing, "
          "keywordtargeting, startdate, updatedate, version, isactive, is_deleted, lastcheck "
          "FROM adsgroup ORDER BY 1"),
      ElementsAre(
          "4000000011|3000000001|셔츠 그룹|MANUAL_BID|1|0|300|MANUAL|2025-05-01|2025-06-18|3|1|"
          "2025-06-20|NULL",
          "4000000012|3000000001|셔츠 그룹|AUTO_BID|1|400|0|AUTOMATIC|2025-05-02|2025-06-10|1|0|"
          "2025-06-20|NULL",
          "4000000021|3000000002|가방 그룹|MANUAL_BID|0|500|250|MANUAL|2025-04-01|2025-06-01|2|1|"
          "2025-06-20|NULL"));
}

TEST_F(AdsImport, MalformedCampaignListFails) {
  auto list = testdata_json("campaigns.json")["campaigns"];
  // The index counts from 0 and the message from 1, so list[1] is reported as campaign 2 and its
  // first group as group 1.
  list[1]["groupList"][0].erase("updatedAt");
  EXPECT_THAT(
      campaign(list, "seller1"),
      FailsWithDetail("campaign 2 (id 3000000002), group 1: field \"updatedAt\" is missing"));
  // Campaign 1 of the list is well formed, yet it is not stored either: the fault in campaign 2
  // surfaces before anything is written.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM campaign"), 0);
}

TEST_F(AdsImport, GroupDetailReplacesKeywordsAndAdvertisedOptions) {
  ASSERT_TRUE(campaign(testdata_json("campaigns.json")["campaigns"], "seller1"));
  // Neither this keyword nor the option below occurs in the detail. Both must be gone afterwards,
  // which shows that the import replaces the group's rows and does not merge into them.
  store.exec(
      "INSERT INTO keyword VALUES ('seller1', 'oldword', '3000000002', '4000000021', 'manual', "
      "100)");
  store.exec(
      "INSERT INTO groupprdlist VALUES ('seller1', '3000000002', '4000000021', '1000001', "
      "'80000000011')");
  ASSERT_TRUE(adsgroupupdate(testdata_json("group_detail.json"), "seller1"));

  // The listing had stored this group as 가방 그룹 with target 500 and pricing 250, so the name, 0 and
  // 270 can only come from the detail. Joining with || gives NULL as soon as one column is NULL,
  // so the comparison also requires each of these columns to be filled.
  EXPECT_EQ(
      store.one("SELECT groupname || '|' || roastarget || '|' || keywordtargeting || '|' || "
                "pricing || '|' || "
                "smarttargetingpricing || '|' || is_deleted || '|' || lastcheck FROM adsgroup "
                "WHERE groupcode = '4000000021'"),
      "가방 그룹 A|0|MANUAL|270|180|2025-06-20|2025-06-20");
  // "Red Shoes" and "red shoes" are one keyword: the first wins.
  EXPECT_THAT(
      store.rows("SELECT keyword, campaigncode, type, pricing FROM keyword ORDER BY keyword"),
      ElementsAre("redshoes|3000000002|manual|500", "가방|3000000002|blacklist|0"));
  // Option 80000000099 is not in optlist, so its link is kept under the placeholder product
  // 99999999 instead of being dropped.
  EXPECT_THAT(store.rows("SELECT optcode, prdcode FROM groupprdlist ORDER BY optcode"),
              ElementsAre("80000000021|1000002", "80000000099|99999999"));
}

TEST_F(AdsImport, GroupDetailErrorsReachTheCallerAndChangeNothing) {
  store.exec(
      "INSERT INTO keyword VALUES ('seller1', 'oldword', '3000000002', '4000000021', 'manual', "
      "100)");
  auto detail = testdata_json("group_detail.json");
  // Only the second ad is broken. The keywords and the first ad are readable, so an import that
  // wrote while it read would leave traces.
  detail["adGroup"]["ads"][1].erase("vendorItemId");
  EXPECT_THAT(adsgroupupdate(detail, "seller1"),
              FailsWithDetail("ad 2: field \"vendorItemId\" is missing"));
  // A successful import of this detail leaves two keywords, so a count of 1 means that the old one
  // was not deleted and no new ones were added.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM keyword"), 1);
}

TEST_F(AdsImport, CampaignsNoLongerListedAreRemovedWithTheirGroups) {
  {
    // Inside this block the listing is marked with 2025-06-19. When the block ends, the fixture's
    // pin applies again and the next listing is marked with 2025-06-20.
    clock::ScopedPin yesterday("2025-06-19 08:00:00");
    ASSERT_TRUE(campaign(testdata_json("campaigns.json")["campaigns"], "seller1"));
  }
  store.exec(
      "INSERT INTO keyword VALUES ('seller1', 'linen', '3000000001', '4000000011', 'manual', 100)");
  store.exec(
      "INSERT INTO groupprdlist VALUES ('seller1', '3000000001', '4000000011', '1000001', "
      "'80000000011')");
  store.exec(
      "INSERT INTO adsreport (account, adsdate, groupcode, exeoptcode, soldoptcode, dispchannel, "
      "keyword, "
      "campaigncode) VALUES ('seller1', '2025-06-18', '4000000011', '1', '1', 'x', 'linen', "
      "'3000000001')");
  // Another account's campaign with an old mark. It must survive, since the removal works on the
  // given account alone.
  store.exec(
      "INSERT INTO campaign (account, campaigncode, is_deleted) VALUES ('other', '3000000050', "
      "'2025-06-01')");
  auto list = testdata_json("campaigns.json")["campaigns"];
  list.erase(0);  // today's listing no longer has campaign 1
  // The listing has to come before the removal: it renews the mark of campaign 3000000002. Without
  // it both campaigns would still carry yesterday's day and both would be removed.
  ASSERT_TRUE(campaign(list, "seller1"));
  ASSERT_TRUE(delete_deleted_campaign("seller1"));

  EXPECT_THAT(store.rows("SELECT campaigncode FROM campaign ORDER BY 1"),
              ElementsAre("3000000002", "3000000050"));
  EXPECT_THAT(store.rows("SELECT groupcode FROM adsgroup"), ElementsAre("4000000021"));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM keyword"), 0);
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM groupprdlist"), 0);
  // The report row belongs to a removed group but stays, because it is history that the portal's
  // current list says nothing about.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM adsreport"), 1);
}

// ---------------------------------------------------------------------------------------------
// Ad report workbook.

const json kKoreanHeader = {"날짜",
                            "과금방식",
                            "판매방식",
                            "광고유형",
                            "캠페인 ID",
                            "캠페인명",
                            "광고그룹",
                            "광고집행 옵션ID",
                            "광고전환매출발생 옵션ID",
                            "광고 노출 지면",
                            "키워드",
                            "노출수",
                            "클릭수",
                            "광고비",
                            "총 판매수량(1일)",
                            "총 전환매출액(1일)",
                            "총 판매수량(14일)",
                            "총 전환매출액(14일)"};
// The same 18 columns in the same order as the Korean header, so report_row serves both layouts.
// The date text differs, though: 20250619 in the Korean report, 06/19/2025 in the English one.
const json kEnglishHeader = {"Date",
                             "Price type",
                             "Vendor Type",
                             "AD Type",
                             "Campaign ID",
                             "Campaign Name",
                             "AD Group",
                             "Advertised option ID",
                             "Sold product ID",
                             "Placement",
                             "Keyword",
                             "Impressions",
                             "Clicks",
                             "Ad cost",
                             "Total Orders(1 day)",
                             "Total conversion revenue(1 day)",
                             "Total Orders(14 days)",
                             "Total conversion revenue(14 days)"};

// Builds one report line with 100 impressions and 10 clicks. The 14-day figures are derived so
// that they differ from the 1-day ones: q1 = 1 and r1 = 30000 give 2 orders and 60000 revenue. A
// group or keyword passed as nullptr becomes a null cell.
json report_row(const char* day, const char* sell, const char* camp, const json& group, int64_t exe,
                int64_t sold, const json& keyword, int64_t cost, int64_t q1, int64_t r1) {
  return {day,         "CPC",   sell, "상품광고", camp, "캠페인", group, exe,    sold,
          "검색 영역", keyword, 100,  10,         cost, q1,       r1,    q1 + 1, r1 * 2};
}

// Prepares what a report import has to work with or clean up. The campaigns are listed first
// because the report carries group names, and the group codes are looked up from the stored
// groups.
class AdReportImport : public AdsImport {
 protected:
  AdReportImport() {
    // EXPECT instead of ASSERT, because a fatal assertion returns from the function and googletest
    // does not allow that in a constructor.
    EXPECT_TRUE(campaign(testdata_json("campaigns.json")["campaigns"], "seller1"));
    // A retail campaign left from an older release, with a report row.
    store.exec(
        "INSERT INTO campaign (account, campaigncode, vendortype) VALUES ('seller1', '3000000009', "
        "'Retail')");
    // Its day, 2025-06-10, is outside the days of the test reports, so replacing those days cannot
    // remove it. If it disappears, the retail clean-up did it.
    store.exec(
        "INSERT INTO adsreport (account, adsdate, groupcode, exeoptcode, soldoptcode, dispchannel, "
        "keyword, "
        "campaigncode) VALUES ('seller1', '2025-06-10', '1', '1', '1', 'x', 'k', '3000000009')");
    // The key is the day followed directly by the option code. The price holds for 2025-06-18
    // only, so the same option's sale on 2025-06-19 keeps the revenue that the report gives,
    // 30000.
    store.exec(
        "INSERT INTO discount VALUES ('2025-06-1880000000021', 'seller1', '80000000021', "
        "'2025-06-18', "
        "12900.7)");
    // The ad figures 999, 9, 500 and 5 are old values that an import must overwrite, while the
    // order amounts 5000 and 7000 must survive it. A refused report is recognised by the 999 still
    // being there.
    store.exec(
        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderamount, adscost, "
        "clickcnt) "
        "VALUES ('seller1', '2025-06-19', '80000000021', '1000002', 'jet', 5000, 999, 9), "
        "('seller1', '2025-06-19', '80000000011', '1000001', 'direct', 7000, 500, 5)");
  }

  // Element 0 is the header, so rows[n] becomes sheet row n + 1. Tests address cells by these
  // positions; a row inserted in the middle would shift them.
  json korean_rows() const {
    return json::array({
        kKoreanHeader,
        report_row("20250619", "3P", "3000000002", "가방 그룹", 80000000021, 80000000021,
                   "Red Shoes", 1000, 1, 30000),
        // the same day, group, options, placement and keyword: summed; 15 x 1.1 = 16.5 gives 16
        report_row("20250619", "3P", "3000000002", "가방 그룹", 80000000021, 80000000021,
                   "red shoes", 15, 0, 0),
        // a group name used twice in its campaign, and a sold option unknown to the catalogue
        report_row("20250619", "3P", "3000000001", "셔츠 그룹", 80000000011, 80000000099, "셔츠",
                   200, 0, 0),
        // no group name, one-character keyword, an option outside the catalogue's delivery types
        report_row("20250618", "3P", "3000000002", nullptr, 80000000022, 80000000011, "A", 100, 0,
                   0),
        // the day's discounted price of the sold option: 12900.7 x 2
        report_row("20250618", "3P", "3000000002", "가방 그룹", 80000000011, 80000000021, nullptr,
                   300, 2, 40000),
        report_row("20250619", "Retail", "3000000009", "리테일 그룹", 80000000021, 80000000021, "x",
                   5000, 0, 0),
    });
  }
};

TEST_F(AdReportImport, KoreanReportRowsTotalsLinksAndRetailCleanUp) {
  const auto file = workbook(dir, "seller1_ads_file.xlsx", "Sheet1", korean_rows());
  const auto result = adsReportUpdate(file, "seller1");
  ASSERT_EQ(result_word(result), "true") << result.error();
  EXPECT_THAT(result->skipped, ::testing::IsEmpty());
  // Kept in a variable because the same query is run again after the second import to compare the
  // two results.
  const char* kRows =
      "SELECT adsdate, selltype, campaigncode, groupcode, adsgroupname, prdcode, exeoptcode, "
      "soldprdcode, "
      "soldoptcode, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, "
      "adsorderamount, adsorderq14, "
      "adsorderamount14 FROM adsreport ORDER BY adsdate, exeoptcode";
  // In the last row the two spellings of the keyword meet as redshoes: cost 1100 + 16 = 1116,
  // 14-day orders 2 + 1 = 3. The ambiguous group name gets code 99999999 but keeps its name, while
  // a missing name becomes 미확인그룹. The unknown sold option 80000000099 takes the product of the
  // advertised option, 1000001. An empty keyword is stored as 0. The discounted price gives 25801
  // from 25801.4, and the 14-day revenue stays 80000 as reported.
  EXPECT_THAT(
      store.rows(kRows),
      ElementsAre(
          "2025-06-18|3P|3000000002|4000000021|가방 그룹|1000001|80000000011|1000002|80000000021|"
          "0|0|100|10|330|2|25801|3|80000",
          "2025-06-18|3P|3000000002|99999999|미확인그룹|1000002|80000000022|1000001|80000000011|"
          "a|0|100|10|110|0|0|1|0",
          "2025-06-19|3P|3000000001|99999999|셔츠 그룹|1000001|80000000011|1000001|80000000099|"
          "셔츠|셔츠|100|10|220|0|0|1|0",
          "2025-06-19|3P|3000000002|4000000021|가방 그룹|1000002|80000000021|1000002|80000000021|"
          "redshoes|redshoes|200|20|1116|1|30000|3|60000"));
  // Ad figures of total: the 14-day orders and revenue, only for options with a delivery type;
  // other figures of an existing row stay.
  EXPECT_THAT(store.rows("SELECT orderdate, optcode, prdcode, deltype, orderamount, adscost, "
                         "impressioncnt, clickcnt, "
                         "adsorderq, adsorderamount FROM total ORDER BY orderdate, optcode"),
              ElementsAre("2025-06-18|80000000011|1000001|direct|NULL|330|100|10|3|80000",
                          "2025-06-19|80000000011|1000001|direct|7000|220|100|10|1|0",
                          "2025-06-19|80000000021|1000002|jet|5000|1116|200|20|3|60000"));
  // One link for each pair of stored group and advertised option; options that were merely sold,
  // such as 80000000099, get none. Option 80000000022 is linked although it has no delivery type
  // and hence no row in total.
  EXPECT_THAT(
      store.rows(
          "SELECT groupcode, optcode, prdcode FROM groupprdlist ORDER BY groupcode, optcode"),
      ElementsAre("4000000021|80000000011|1000001", "4000000021|80000000021|1000002",
                  "99999999|80000000011|1000001", "99999999|80000000022|1000002"));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM campaign WHERE vendortype = 'Retail'"), 0);
  // Covers two things at once: the old row of 2025-06-10 is deleted, and the Retail line of the
  // workbook itself was not stored.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM adsreport WHERE campaigncode = '3000000009'"), 0);

  // Importing again replaces the days instead of adding to them.
  const auto report = store.rows(kRows);
  const auto totals = store.rows("SELECT * FROM total ORDER BY orderdate, optcode");
  ASSERT_EQ(result_word(adsReportUpdate(file, "seller1")), "true");
  EXPECT_EQ(store.rows(kRows), report);
  EXPECT_EQ(store.rows("SELECT * FROM total ORDER BY orderdate, optcode"), totals);
}

// A re-import leaves the stored rows that hold what it would write and rewrites the others of its
// days, whatever differs in them: a figure, a text, a value's type, the campaign start; in total,
// the ad figures of the report's options and the zeros of an option it has no rows for.
TEST_F(AdReportImport, ReimportRewritesEveryRowThatDiffers) {
  // This option is not in the report but has a total row on a day that the report covers. The
  // first import sets its ad figures to zero, and the last change below disturbs them again.
  store.exec(
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, adscost) "
      "VALUES ('seller1', '2025-06-19', '80000000077', '1000009', 'direct', 3)");
  const auto file = workbook(dir, "seller1_ads_file.xlsx", "Sheet1", korean_rows());
  ASSERT_EQ(result_word(adsReportUpdate(file, "seller1")), "true");
  // A text and a blob with the same bytes read back alike, so the typeof columns are needed to
  // notice a value whose type alone has changed.
  const char* kAll =
      "SELECT *, typeof(campaignname), typeof(keyword), typeof(adsorderamount14) FROM adsreport "
      "ORDER BY adsdate, groupcode, exeoptcode, keyword";
  const auto imported = store.rows(kAll);
  const auto totals = store.rows("SELECT * FROM total ORDER BY orderdate, optcode");
  // Each statement starts from the imported state, because the import inside the loop has to
  // restore that state before the next one runs. A failure can therefore carry over into later
  // entries; the trace names the change.
  const char* const changes[] = {
      "UPDATE adsreport SET adscost = adscost + 1 WHERE keyword = 'redshoes'",
      "UPDATE adsreport SET adsorderamount14 = adsorderamount14 + 0.5",
      "UPDATE adsreport SET adsgroupname = 'x' WHERE adsdate = '2025-06-18'",
      "UPDATE adsreport SET campaignname = CAST(campaignname AS BLOB)",
      "UPDATE adsreport SET keyword = CAST(keyword AS BLOB) WHERE keyword = '셔츠'",
      "UPDATE adsreport SET campaignstart = 20250101",
      "UPDATE total SET adsorderq = adsorderq + 1 WHERE optcode = '80000000021'",
      "UPDATE total SET impressioncnt = NULL WHERE optcode = '80000000011'",
      "UPDATE total SET adscost = 7, clickcnt = NULL WHERE optcode = '80000000077'",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    store.exec(change);
    // Makes sure that the statement really changed something. If its WHERE matched no row, the
    // checks below would pass without testing anything.
    ASSERT_TRUE(store.rows(kAll) != imported ||
                store.rows("SELECT * FROM total ORDER BY orderdate, optcode") != totals);
    ASSERT_EQ(result_word(adsReportUpdate(file, "seller1")), "true");
    EXPECT_EQ(store.rows(kAll), imported);
    EXPECT_EQ(store.rows("SELECT * FROM total ORDER BY orderdate, optcode"), totals);
  }
}

// The ad figures of total are the sums over the account's rows that landed in adsreport: a key
// another account's row holds keeps that row and leaves the report's row out of the sums, and a
// figure with a fraction is summed as it is stored.
TEST_F(AdReportImport, TotalsSumTheRowsThatLanded) {
  struct Case {
    const char* name;
    const char* setup;
    double revenue14;       // of the report's first row
    const char* total;      // 2025-06-19, 80000000021: adscost, impressioncnt, clickcnt, adsorderq,
                            // adsorderamount
    const char* adsreport;  // accounts and costs of the rows of that day and option
  };
  // In the second case seller2 already holds the key made of day, group, both options, placement
  // and keyword. The report's row does not land, so seller1's sums for the option are 0 and not
  // 1116.
  const Case cases[] = {
      {"all rows land", "", 60000, "1116|200|20|3|60000", "seller1|1116"},
      {"another account holds a key",
       "INSERT INTO adsreport (account, adsdate, groupcode, exeoptcode, soldoptcode, dispchannel, "
       "keyword, adscost) "
       "VALUES ('seller2', '2025-06-19', '4000000021', '80000000021', '80000000021', '검색 영역', "
       "'redshoes', 7)",
       60000, "0|0|0|0|0", "seller2|7"},
      {"a figure with a fraction", "", 60000.5, "1116|200|20|3|60000.5", "seller1|1116"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store. Deleting the day for all accounts keeps seller2's row from the
    // second case out of the third.
    store.exec("DELETE FROM adsreport WHERE adsdate = '2025-06-19'");
    if (*c.setup) store.exec(c.setup);
    auto rows = korean_rows();
    // Column 17 is the 14-day revenue. The second line for the same key adds 0, so the sum in
    // total equals this figure, 60000.5 in the last case.
    rows[1][17] = c.revenue14;
    const auto file = workbook(dir, "seller1_ads_file.xlsx", "Sheet1", rows);
    ASSERT_EQ(result_word(adsReportUpdate(file, "seller1")), "true");
    // The comparison is on text, where 60000 and 60000.0 differ, so it checks how a whole sum is
    // stored as well as its value.
    EXPECT_EQ(
        store.one(
            "SELECT adscost || '|' || impressioncnt || '|' || clickcnt || '|' || adsorderq || '|' "
            "|| "
            "adsorderamount FROM total WHERE orderdate = '2025-06-19' AND optcode = '80000000021'"),
        c.total);
    // Not filtered by account, so that the result shows whose row holds the key.
    EXPECT_THAT(
        store.rows("SELECT account, adscost FROM adsreport WHERE adsdate = '2025-06-19' AND "
                   "exeoptcode = '80000000021'"),
        ElementsAre(c.adsreport));
  }
}

TEST_F(AdReportImport, EnglishReportWithoutYesterday) {
  const auto file = workbook(dir, "seller1_ads_file.xlsx", "Sheet1",
                             json::array({
                                 kEnglishHeader,
                                 report_row("06/17/2025", "3P", "3000000002", "가방 그룹",
                                            80000000021, 80000000021, "Linen Shirt", 1000, 1, 100),
                                 report_row("06/18/2025", "3P", "3000000002", "가방 그룹",
                                            80000000021, 80000000021, "Linen Shirt", 1000, 1, 100),
                             }));
  // Rows of the days the report covers are replaced, other days are untouched.
  store.exec(
      "INSERT INTO adsreport (account, adsdate, groupcode, exeoptcode, soldoptcode, dispchannel, "
      "keyword) "
      "VALUES ('seller1', '2025-06-18', 'old', '1', '1', 'x', 'k'), "
      "('seller1', '2025-06-16', 'old', '1', '1', 'x', 'k')");
  // The newest day in the file is 2025-06-18 while yesterday is 2025-06-19. The word reports that
  // gap, and the rows are stored nevertheless.
  EXPECT_EQ(result_word(adsReportUpdate(file, "seller1")), "not_yesterday");
  // The fixture's row of 2025-06-10 is missing here although this report has no Retail line: the
  // retail clean-up does not depend on the file's content. The cost 1100 is 1000 x 1.1.
  EXPECT_THAT(
      store.rows(
          "SELECT adsdate, groupcode, keyword, adscost FROM adsreport ORDER BY adsdate, groupcode"),
      ElementsAre("2025-06-16|old|k|NULL", "2025-06-17|4000000021|linenshirt|1100",
                  "2025-06-18|4000000021|linenshirt|1100"));
}

TEST_F(AdReportImport, BadReportsWriteNothing) {
  auto rows = korean_rows();
  // rows[2] is sheet row 3, and index 12 counted from A is column M, which is the place that the
  // failure has to name.
  rows[2][12] = "열";  // clicks
  struct Case {
    const char* name;
    json rows;
    const char* word;
    const char* reason;
  };
  // The first case is a success by contract: an unknown layout is reported in skipped and not as a
  // failure. The date case uses the ISO form, which the Korean layout does not accept.
  const Case cases[] = {
      {"neither layout", json::array({{"날짜", "광고비"}, {"20250619", 100}}), "true",
       "neither the Korean nor the English"},
      {"clicks not a number", rows, "false", "row 3, column M"},
      {"bad date",
       json::array({kKoreanHeader, report_row("2025-06-19", "3P", "1", "g", 1, 1, "k", 1, 0, 0)}),
       "false", "not a report date"},
  };
  // Contains the retail row of 2025-06-10. As it must still be there afterwards, these imports may
  // not even have run the retail clean-up, including the one that answers "true".
  const auto before = store.rows("SELECT * FROM adsreport");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = adsReportUpdate(workbook(dir, "a.xlsx", "Sheet1", c.rows), "seller1");
    EXPECT_EQ(result_word(result), c.word);
    // What was wrong: the failure's detail, or what the successful import left out.
    const auto& lines = result ? result->skipped : result.failure().details;
    // Fatal on purpose, since the next check reads lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(c.reason));
    EXPECT_EQ(store.rows("SELECT * FROM adsreport"), before);
    EXPECT_EQ(store.one("SELECT adscost FROM total WHERE optcode = '80000000021'"), "999");
  }
}

}  // namespace
}  // namespace plumaro::importers
