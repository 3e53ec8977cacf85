/*
 * Runs the catalogue importers end to end and checks what they leave behind. Input is a stored
 * JSON page or a workbook built in a temporary directory. Results are read back with SQL from an
 * ImportStore that lives around the call, because the importers take no database handle and open
 * db.db themselves. Failure cases check two things together: the reason in the failure details,
 * and tables that stay empty. The sold-list tests need no store, since their result is the
 * returned string.
 */
#include "importers/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "importers/import_testing.h"

namespace plumaro::importers {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace importers::testing;

// ---------------------------------------------------------------------------------------------
// Product list JSON.

TEST(ProductListImport, WritesProductsOptionsAndDeliveryCharge) {
  ImportStore store;
  const auto page = testdata_json("products_page.json")["body"]["resultV2"];
  ASSERT_TRUE(prdinformbyjson(page, "seller1"));

  // rows() returns each row as one string, with columns joined by "|" and SQL NULL spelled NULL. A
  // NULL and an empty text therefore stay distinguishable in the expectations.
  EXPECT_THAT(
      store.rows("SELECT prdcode, account, catcode, sellfee, thumb, createat FROM prdlist ORDER BY "
                 "prdcode"),
      ElementsAre(
          "1000001|seller1|69182|11.55|http://images.test/thumbnails/remote/120x120/image/"
          "vendor_inventory/a1/shirt.jpg|2024-03-05T10:00:00",
          // a category missing from the fee map: 10 x 1.1
          "1000002|seller1|123456789|11.0|http://images.test/thumbnails/remote/120x120/image/"
          "vendor_inventory/b2/bag.jpg|2024-04-01T08:30:00"));
  // The 7-digit item is not an option; jet items keep no delivery charge.
  EXPECT_THAT(
      store.rows("SELECT optcode, prdcode, deltype, delprice FROM optlist ORDER BY optcode"),
      ElementsAre("80000000011|1000001|direct|3000", "80000000012|1000001|jet|NULL",
                  "80000000021|1000002|direct|2500"));
}

// The product list carries neither product names nor option names and prices, so a repeated import
// must leave those columns alone. The test fills them by hand between two imports. Option
// 80000000012 was never filled and still shows NULL for both at the end.
TEST(ProductListImport, UpsertKeepsNamesAndOverwritesDeliveryType) {
  ImportStore store;
  auto page = testdata_json("products_page.json")["body"]["resultV2"];
  ASSERT_TRUE(prdinformbyjson(page, "seller1"));
  store.exec("UPDATE prdlist SET prdname = '린넨 셔츠' WHERE prdcode = '1000001'");
  store.exec(
      "UPDATE optlist SET optname = '화이트 L', price = 19900 WHERE optcode = '80000000011'");
  // Setting this field to V3 turns the first option from direct to jet, which shows that the
  // delivery type is overwritten. The charge is set to 0 and not erased, because a product without
  // the field fails the page.
  page[0]["vendorInventoryItems"][0]["rocketMerchantVersion"] = "V3";
  page[0]["deliveryCharge"] = 0;
  ASSERT_TRUE(prdinformbyjson(page, "seller1"));
  ASSERT_TRUE(prdinformbyjson(page, "seller1"));  // twice changes nothing more

  EXPECT_EQ(store.one("SELECT prdname FROM prdlist WHERE prdcode = '1000001'"), "린넨 셔츠");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM prdlist"), 2);
  EXPECT_THAT(
      store.rows("SELECT optcode, deltype, optname, price FROM optlist WHERE prdcode = '1000001' "
                 "ORDER BY optcode"),
      ElementsAre("80000000011|jet|화이트 L|19900", "80000000012|jet|NULL|NULL"));
}

// Each case but the last spoils only the second product. The first one stays valid, so the zero
// counts prove that nothing is written before the whole page has been read.
TEST(ProductListImport, MalformedProductFailsTheWholePage) {
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"no delivery charge", [](json& p) { p[1].erase("deliveryCharge"); }, "deliveryCharge"},
      {"delivery charge not a number", [](json& p) { p[1]["deliveryCharge"] = "free"; },
       "whole number"},
      {"no items", [](json& p) { p[1].erase("vendorInventoryItems"); }, "vendorInventoryItems"},
      {"not a list",
       [](json& p) {
         // A braced list holding one pair that starts with a string becomes a JSON object. The
         // importer thus gets the level above the product array, {"resultV2": [...]}, in place of
         // the array itself.
         p = json{{"resultV2", p}};
       },
       "not a JSON array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case keeps rows from one case out of the counts of the next.
    ImportStore store;
    auto page = testdata_json("products_page.json")["body"]["resultV2"];
    c.spoil(page);
    EXPECT_THAT(prdinformbyjson(page, "seller1"), FailsWithDetail(c.reason));
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM prdlist"), 0);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM optlist"), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Price and inventory workbook.

json price_rows(const json& data) {
  // The headers must land on row 3, so two one-cell rows come first and the data starts on row 4.
  // Cells are matched to headers by position: index 2 is the option ID, 4 the barcode, 9 the price
  // (column J), 11 the sales status and 12 the stock.
  json rows = json::array();
  rows.push_back({"상품 가격/재고 일괄 수정"});
  rows.push_back({"* 수정할 항목만 입력하세요"});
  rows.push_back({"등록상품ID", "노출상품ID", "옵션ID", "업체상품코드", "바코드", "판매자상품코드",
                  "노출상품명", "등록상품명", "옵션명", "판매가격", "할인가", "판매상태",
                  "재고수량"});
  for (const auto& r : data) rows.push_back(r);
  return rows;
}

// Besides the code formats, the four rows cover empty cells: a missing price, stock or status
// becomes 0, and a missing seller code becomes an empty text, not NULL. The status must be
// compared as a whole, since "판매중지" (not on sale) begins with "판매중" (on sale). Of the codes ending
// in ".0", "1234567.0" loses the ending while the shorter "12345.0" is kept as it is.
TEST(PriceImport, WritesOptionsProductsAndRepairsAdLinks) {
  ImportStore store;
  // Both links hold the unknown product 99999999. Only option 80000000031 appears in the workbook,
  // so exactly one of them can be repaired.
  store.exec(
      "INSERT INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) VALUES "
      "('seller1', '300', '400', '99999999', '80000000031'), "
      "('seller1', '300', '400', '99999999', '80000000077')");
  plumaro::testing::TempDir dir;
  // Codes as the portal's workbook holds them: numbers saved with a fraction, texts with ".0".
  const auto file = workbook(
      dir, "seller1_price_file.xlsx", "data",
      price_rows(json::array({
          {json{{"decimal", "1000003.0"}}, json{{"decimal", "7000000003.0"}},
           json{{"decimal", "80000000031.0"}}, nullptr, nullptr, "S-1", "린넨 셔츠 화이트",
           "린넨 셔츠", "화이트 L", 19900, nullptr, "판매중", 12},
          {"1000003", "7000000003", "80000000032.0", nullptr, "8801234567890", "S-2",
           "린넨 셔츠 블랙", "린넨 셔츠 (이름 2)", "블랙 L", 21900, nullptr, "판매중지", 0},
          {"1000004", "7000000004", "1234567.0", nullptr, nullptr, nullptr, "가방", "가방", "기본",
           15000, nullptr, "판매중", nullptr},
          {"1000005", "7000000005", "12345.0", nullptr, nullptr, nullptr, "양말", "양말", "기본",
           nullptr, nullptr, nullptr, 3},
      })));
  const auto result = priceFileUpdate(file, "seller1");
  // The streamed text is evaluated only when the assertion fails, so failure() is not called on a
  // successful result.
  ASSERT_TRUE(result) << ::testing::PrintToString(result.failure().details);

  EXPECT_THAT(
      store.rows(
          "SELECT optcode, prdcode, dispcode, sellerprdcode, deltype, dispname, optname, price, "
          "stock, onsale FROM optlist ORDER BY optcode"),
      ElementsAre("12345.0|1000005|7000000005||direct|양말|기본|0|3|0",
                  "1234567|1000004|7000000004||direct|가방|기본|15000|0|1",
                  "80000000031|1000003|7000000003|S-1|direct|린넨 셔츠 화이트|화이트 L|19900|12|1",
                  "80000000032|1000003|7000000003|S-2|jet|린넨 셔츠 블랙|블랙 L|21900|0|0"));
  // The first row of a product names it.
  EXPECT_EQ(store.one("SELECT prdname FROM prdlist WHERE prdcode = '1000003'"), "린넨 셔츠");
  // Four rows give three products, because the first two share 1000003.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM prdlist"), 3);
  // A link whose option is now known carries its product; an unknown one keeps waiting.
  EXPECT_THAT(store.rows("SELECT optcode, prdcode FROM groupprdlist ORDER BY optcode"),
              ElementsAre("80000000031|1000003", "80000000077|99999999"));
}

// The stored delivery type gives way to the barcode cell in both directions: jet becomes direct
// without a barcode, then jet again with one. The cost of 5000 is not a workbook column and must
// survive all three imports. The last import repeats the second one and must not add a row.
TEST(PriceImport, BarcodeDecidesDeliveryTypeOnEveryImport) {
  ImportStore store;
  store.exec(
      "INSERT INTO optlist (account, optcode, prdcode, deltype, prdcost) "
      "VALUES ('seller1', '80000000031', '1000003', 'jet', 5000)");
  plumaro::testing::TempDir dir;
  auto row = json::array({"1000003", "7000000003", "80000000031", nullptr, nullptr, "S-1", "셔츠",
                          "셔츠", "화이트", 19900, nullptr, "판매중", 1});
  ASSERT_TRUE(
      priceFileUpdate(workbook(dir, "a.xlsx", "data", price_rows(json::array({row}))), "seller1"));
  EXPECT_EQ(store.one("SELECT deltype || '|' || prdcost FROM optlist"), "direct|5000");
  row[4] = "8801234567890";
  ASSERT_TRUE(
      priceFileUpdate(workbook(dir, "b.xlsx", "data", price_rows(json::array({row}))), "seller1"));
  ASSERT_TRUE(
      priceFileUpdate(workbook(dir, "b.xlsx", "data", price_rows(json::array({row}))), "seller1"));
  EXPECT_EQ(store.one("SELECT deltype || '|' || prdcost FROM optlist"), "jet|5000");
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM optlist"), 1);
}

// In the first case the good row comes before the bad one, so an importer that wrote while reading
// would leave one option behind. The bad price is at index 9 of the second data row, which the
// message must report as row 5, column J.
TEST(PriceImport, BadWorkbookWritesNothing) {
  ImportStore store;
  plumaro::testing::TempDir dir;
  const json good = {"1000003", "7000000003", "80000000031", nullptr, nullptr,  "S-1", "셔츠",
                     "셔츠",    "화이트",     19900,         nullptr, "판매중", 1};
  json bad = good;
  bad[2] = "80000000032";
  bad[9] = "가격 문의";
  struct Case {
    const char* name;
    std::filesystem::path file;
    const char* reason;
  };
  const Case cases[] = {
      {"price not a number", workbook(dir, "p.xlsx", "data", price_rows(json::array({good, bad}))),
       "row 5, column J"},
      {"no sheet data", workbook(dir, "s.xlsx", "Sheet1", price_rows(json::array({good}))), "data"},
      {"not a workbook", dir / "p.json", "p.json"},
  };
  // The cases share one store: each expects empty tables, so a row written by an earlier case
  // would also show up in the later ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(priceFileUpdate(c.file, "seller1"), FailsWithDetail(c.reason));
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM optlist"), 0);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM prdlist"), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Sold products for the coupon search.

json sold_rows(const json& data) {
  json rows = json::array();
  rows.push_back({"옵션ID", "노출상품명", "등록상품명", "등록상품ID", "카테고리", "배송유형",
                  "매출(원)", "주문단위", "판매량", "방문자", "조회수", "장바구니", "구매전환율",
                  "아이템위너", "총 매출", "총 판매량", "총 취소금액", "총 취소수량",
                  "즉시취소수량"});
  for (const auto& r : data) rows.push_back(r);
  return rows;
}

// The amount goes into both sales columns, "매출(원)" and "총 매출", so these tests do not depend on
// which of the two the importer reads.
json sold_row(int64_t opt, int64_t prd, double amount) {
  return {opt,    "상품", "상품", prd, "패션", "판매자배송", amount, 1, 1, 10, 20, 1, 5.0, "Y",
          amount, 1,      0,      0,   0};
}

// A product is ranked by its best single row, not by its total. Product 1000001 sold 5000 + 7000 =
// 12000 over two options, yet comes after 1000003 with 9000, because its best row is 7000. It is
// listed once, and the row with amount 0 is left out.
TEST(SoldList, ProductIdsBySalesAmount) {
  plumaro::testing::TempDir dir;
  const auto file = workbook(
      dir, "sold.xlsx", "Sheet1",
      sold_rows({sold_row(80000000011, 1000001, 5000), sold_row(80000000021, 1000002, 0),
                 sold_row(80000000031, 1000003, 9000), sold_row(80000000012, 1000001, 7000)}));
  const auto list = new_save_sold_prdlist(file, "seller1");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(*list, "1000003,1000001");
}

// With 300 different products the limit of 250 is passed, and the result switches to option IDs
// cut at 47. Amounts fall by 1 per row, so the expected IDs are those for i = 0 to 46.
TEST(SoldList, MoreThan250ProductsGive47OptionIds) {
  plumaro::testing::TempDir dir;
  json data = json::array();
  for (int i = 0; i < 300; ++i) data.push_back(sold_row(80000000000 + i, 1000000 + i, 100000 - i));
  const auto list =
      new_save_sold_prdlist(workbook(dir, "sold.xlsx", "Sheet1", sold_rows(data)), "seller1");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> ids;
  // After the last ID find() returns npos, which min() caps at the size. That makes p one more
  // than the size and ends the loop. Because of the <=, a trailing comma would yield an extra
  // empty ID and fail the count.
  for (size_t p = 0; p <= list->size();) {
    const auto q = std::min(list->find(',', p), list->size());
    ids.push_back(list->substr(p, q - p));
    p = q + 1;
  }
  ASSERT_EQ(ids.size(), 47u);
  EXPECT_EQ(ids.front(), "80000000000");  // option IDs, largest sales first
  EXPECT_EQ(ids.back(), "80000000046");
}

// The two failures must stay distinguishable: a readable workbook without sales gives the text of
// kNothingSold, while an unreadable one names the file.
TEST(SoldList, NothingSoldOrNoWorkbookGivesFalse) {
  plumaro::testing::TempDir dir;
  EXPECT_THAT(
      new_save_sold_prdlist(
          workbook(dir, "z.xlsx", "Sheet1", sold_rows(json::array({sold_row(1, 2, 0)}))), "a"),
      FailsWithDetail("no row with a sales amount"));
  EXPECT_THAT(new_save_sold_prdlist(dir / "missing.xlsx", "a"), FailsWithDetail("missing.xlsx"));
}

// ---------------------------------------------------------------------------------------------
// Applied coupons.

const json kRateHeader = {"옵션ID",    "판매가",   "할인쿠폰상태", "할인방식",
                          "할인율/액", "할인금액", "시작일"};
// This layout gives the seller's share as one text and a period with start and end. kRateHeader
// has separate method and rate columns and only a start date. The status column is titled
// differently too.
const json kShareHeader = {"옵션ID",     "판매가",       "쿠폰 상태",
                           "할인쿠폰명", "판매자부담액", "유효기간"};

// Gives every coupon test three options with catalogue prices 16900, 10000 and 0, where 0 stands
// for no price, and a fixed today of 2025-06-20.
class CouponImport : public ::testing::Test {
 protected:
  CouponImport() {
    store.exec(
        "INSERT INTO optlist (account, optcode, prdcode, deltype, price) VALUES "
        "('seller1', '80000000011', '1000001', 'direct', 16900), "
        "('seller1', '80000000012', '1000001', 'direct', 10000), "
        "('seller1', '80000000013', '1000001', 'direct', 0)");
  }
  // Members are built in this order and before the constructor body, so the clock is already
  // pinned when the store is created, and the store exists when the options are inserted.
  clock::ScopedPin pin{"2025-06-20 11:00:00"};
  ImportStore store;
  plumaro::testing::TempDir dir;
};

// For the first coupon 10 % of 15900 is 1590, and 16900 - 1590 = 15310, written for its start day
// and for today. For option 80000000012 the 800 coupon gives 10000 - 800 = 9200. The stopped
// coupon of 5000 would beat it if the status were ignored.
TEST_F(CouponImport, PercentageAndFixedCouponsOfTheFirstLayout) {
  const auto file = workbook(
      dir, "seller1_promotion_file.xlsx", "Sheet1",
      json::array({
          kRateHeader,
          // 10 % of the file's sale price 15900, taken off the catalogue price 16900.
          {80000000011, 15900, "APPLIED", "정률할인", "10%", 1590, "Thu Jun 19 00:00:00 KST 2025"},
          // Two coupons on one option and day: the larger discount wins.
          {80000000012, 10000, "APPLIED", "정액할인", "500,원", 500,
           "Fri Jun 20 00:00:00 KST 2025"},
          {80000000012, 10000, "APPLIED", "정액할인", "800", 800, "Fri Jun 20 00:00:00 KST 2025"},
          {80000000012, 10000, "STOPPED", "정액할인", "5000", 5000, "Fri Jun 20 00:00:00 KST 2025"},
          // No catalogue price: dropped.
          {80000000013, 10000, "APPLIED", "정액할인", "100", 100, "Fri Jun 20 00:00:00 KST 2025"},
      }));
  const auto result = discountListUpdate(file, "seller1");
  ASSERT_TRUE(result) << ::testing::PrintToString(result.failure().details);
  // The key is the date followed by the option code, so importing the same file again must replace
  // rows, not add them.
  ASSERT_TRUE(discountListUpdate(file, "seller1"));
  EXPECT_THAT(
      store.rows(
          "SELECT primarykey, account, optcode, valdate, discountprice FROM discount ORDER BY 1"),
      ElementsAre("2025-06-1980000000011|seller1|80000000011|2025-06-19|15310",
                  "2025-06-2080000000011|seller1|80000000011|2025-06-20|15310",
                  "2025-06-2080000000012|seller1|80000000012|2025-06-20|9200"));
}

TEST_F(CouponImport, SecondLayoutAndThe30DayWindow) {
  // Counted from 2025-06-20, 2025-05-21 is exactly 30 days back and stays, while 2025-05-20 is 31
  // days back and goes. The two rows pin the edge of the window.
  store.exec(
      "INSERT INTO discount VALUES ('2025-05-2080000000099', 'other', '80000000099', '2025-05-20', "
      "1), "
      "('2025-05-2180000000099', 'other', '80000000099', '2025-05-21', 1)");
  const auto file = workbook(dir, "seller1_promotion_file.xlsx", "Sheet1",
                             json::array({
                                 kShareHeader,
                                 // Started 45 days ago: only today and the 30 days before.
                                 {80000000011, 16900, "APPLIED", "여름 쿠폰", "1,000원 (100%)",
                                  "2025-05-06 00:00:00 ~ 2025-07-31 23:59:59"},
                                 {80000000012, 10000, "APPLIED", "무료", "부담 없음",
                                  "2025-06-19 00:00:00 ~ 2025-07-31 23:59:59"},
                             }));
  ASSERT_TRUE(discountListUpdate(file, "seller1"));
  // Today plus the 30 days before it makes 31 rows. The coupon runs until the end of July, but no
  // day after today gets a price.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM discount WHERE optcode = '80000000011'"), 31);
  // The share "1,000원 (100%)" counts as 1000, without the comma and the part in brackets: 16900 -
  // 1000 = 15900.
  EXPECT_EQ(
      store.one(
          "SELECT MIN(valdate) || ' ' || MAX(valdate) || ' ' || MAX(discountprice) FROM discount "
          "WHERE optcode = '80000000011'"),
      "2025-05-21 2025-06-20 15900");
  // No "원" in the seller's share: skipped. Rows older than 30 days are gone, of every account.
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM discount WHERE optcode <> '80000000011'"), 1);
  EXPECT_EQ(store.one("SELECT valdate FROM discount WHERE optcode = '80000000099'"), "2025-05-21");
}

TEST_F(CouponImport, NeitherLayoutWritesNothing) {
  const auto file =
      workbook(dir, "x.xlsx", "Sheet1",
               json::array({{"옵션ID", "판매가", "상태"}, {80000000011, 16900, "APPLIED"}}));
  EXPECT_THAT(discountListUpdate(file, "seller1"), FailsWithDetail("neither coupon layout"));
  // A first layout with a bad start date does not fall back to half-written rows.
  const auto bad = workbook(
      dir, "y.xlsx", "Sheet1",
      json::array(
          {kRateHeader, {80000000011, 15900, "APPLIED", "정률할인", "10%", 1590, "2025-06-19"}}));
  // The row is otherwise valid: an applied coupon on an option with a catalogue price. Only the
  // date form differs from the "Thu Jun 19 00:00:00 KST 2025" style used in this layout.
  EXPECT_THAT(discountListUpdate(bad, "seller1"), Fails());
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM discount"), 0);
}

}  // namespace
}  // namespace plumaro::importers
