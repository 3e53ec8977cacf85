/*
 * Runs both imports on small workbooks written for each case and compares the rows that end up in
 * the store. The fixture pins the clock and fills the catalogue and one discount. Rows are laid
 * out in the order of the header constants, and the tests alter copies by index to break a file.
 * Two tests import their file twice to show that the second run adds nothing, and refused files
 * must leave no rows behind.
 */
#include "importers/orders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "importers/import_testing.h"

namespace plumaro::importers {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace importers::testing;

// Cell indexes matter: the tests overwrite 4 (주문일), 7 (배송비구분) and 9 (구매수(수량)).
const json kOrderHeader = {"번호",   "묶음배송번호", "주문번호",  "택배사",
                           "주문일", "옵션ID",       "결제액",    "배송비구분",
                           "배송비", "구매수(수량)", "수취인이름"};

json order_line(const char* num, const char* when, int64_t opt, int64_t paid, int64_t ship,
                int64_t qty) {
  return {1, 1, num, "CJ", when, opt, paid, "선불", ship, qty, "홍길동"};
}

class OrderImport : public ::testing::Test {
 protected:
  OrderImport() {
    store.exec(
        "INSERT INTO optlist (account, optcode, prdcode, deltype, delprice) VALUES "
        "('seller1', '80000000011', '1000001', 'direct', 0), "
        "('seller1', '80000000012', '1000001', 'direct', 0), "
        "('seller1', '80000000013', '1000001', 'jet', 0), "
        "('seller1', '80000000021', '1000002', 'direct', 0)");
    // The first column is the lookup key, day followed by option code; the fraction of 12900.7
    // lets the test see the truncation.
    store.exec(
        "INSERT INTO discount VALUES ('2025-06-1880000000021', 'seller1', '80000000021', "
        "'2025-06-18', "
        "12900.7)");
  }
  // Makes 2025-06-20 today for the import, which leaves lines of that day out.
  clock::ScopedPin pin{"2025-06-20 09:30:00"};
  ImportStore store;
  plumaro::testing::TempDir dir;
};

TEST_F(OrderImport, ShippingOncePerOrderSharesDiscountsAndDeliveryCharge) {
  // A1 has three lines over two products, B2 is split by C3, C3 has an option outside the
  // catalogue, and D4 is dated today. If D4 counted, its 3000 would replace 2500 as the delivery
  // charge.
  const auto file = workbook(
      dir, "seller1_order_file.xlsx", "Sheet1",
      json::array({
          kOrderHeader, order_line("A1", "2025-06-18 10:00:00", 80000000011, 19900, 3000, 1),
          order_line("A1", "2025-06-18 10:00:00", 80000000012, 9900, 3000, 1),
          order_line("A1", "2025-06-18 10:00:00", 80000000021, 30000, 3000, 2),
          order_line("B2", "2025-06-19 08:00:00", 80000000011, 19900, 2500, 1),
          order_line("C3", "2025-06-19 09:00:00", 80000000077, 5000, 0, 3),
          order_line("B2", "2025-06-19 08:00:00", 80000000012, 9900, 2500, 1),
          order_line("D4", "2025-06-20 07:00:00", 80000000011, 19900, 3000,
                     1),  // today: left for tomorrow
      }));
  const auto result = orderListUpdate(file, "seller1");
  ASSERT_TRUE(result) << ::testing::PrintToString(result.failure().details);
  const auto rows = store.rows(
      "SELECT orderdate, ordernum, status, prdcode, optcode, orderq, orderamount, shipamount, "
      "round(shipcostfactor, 4) FROM \"order\" ORDER BY rowid");
  // Six rows for seven lines, as D4 is left out. C3 gets the placeholder 99999999 and the whole
  // share; B2's two lines get 0.5 each although they stand apart.
  EXPECT_THAT(rows, ElementsAre("2025-06-18|A1|order|1000001|80000000011|1|19900|3000|0.3333",
                                "2025-06-18|A1|order|1000001|80000000012|1|9900|0|0.3333",
                                // discounted price 12900.7, truncated, times 2
                                "2025-06-18|A1|order|1000002|80000000021|2|25800|0|0.3333",
                                "2025-06-19|B2|order|1000001|80000000011|1|19900|2500|0.5",
                                "2025-06-19|C3|order|99999999|80000000077|3|5000|0|1.0",
                                // listed apart from its first line: charged again
                                "2025-06-19|B2|order|1000001|80000000012|1|9900|2500|0.5"));
  // Last single-unit line of the product: 2500, on its seller-shipped options only.
  EXPECT_THAT(
      store.rows("SELECT optcode, delprice FROM optlist ORDER BY optcode"),
      ElementsAre("80000000011|2500", "80000000012|2500", "80000000013|0", "80000000021|0"));

  // All columns are compared, so the second import may neither add rows nor change one.
  const auto before = store.rows("SELECT * FROM \"order\" ORDER BY rowid");
  ASSERT_TRUE(orderListUpdate(file, "seller1"));
  EXPECT_EQ(store.rows("SELECT * FROM \"order\" ORDER BY rowid"), before);
}

// Each case has one thing wrong, and the good line in the same file must not be stored either. The
// header is row 1, so a bad third entry is reported as row 3.
TEST_F(OrderImport, UnreadableFileWritesNothing) {
  json no_kind = kOrderHeader;
  // The import doesn't use this column's values, yet a missing heading must still refuse the file.
  no_kind[7] = "배송비 유형";
  json date_number = order_line("B2", "", 80000000011, 19900, 2500, 1);
  // The date cell becomes a number, and the import accepts only text there.
  date_number[4] = 45826;
  json bad_qty = order_line("B2", "2025-06-19 08:00:00", 80000000011, 19900, 2500, 1);
  bad_qty[9] = "한 개";
  const auto good = order_line("A1", "2025-06-18 10:00:00", 80000000011, 19900, 3000, 1);
  struct Case {
    const char* name;
    json rows;
    const char* reason;
  };
  const Case cases[] = {
      {"header missing", json::array({no_kind, good}), "배송비구분"},
      {"order date not a text", json::array({kOrderHeader, good, date_number}), "row 3, column E"},
      {"quantity not a number", json::array({kOrderHeader, good, bad_qty}), "row 3, column J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = orderListUpdate(workbook(dir, "o.xlsx", "Sheet1", c.rows), "seller1");
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    ASSERT_EQ(result.failure().details.size(), 1u);
    EXPECT_THAT(result.failure().details[0], HasSubstr(c.reason));
    // The cases share one store, so a row left by one would also fail those after it.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM \"order\""), 0);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM optlist WHERE delprice <> 0"), 0);
  }
}

const json kReturnHeader = {"접수번호", "반품상태", "수량",    "배송비 부담", "환불예정금액",
                            "주문번호", "반품완료", "옵션 ID", "상품명"};

// R100 and R103 are stored, one with dots and one with dashes in its day. R101 isn't completed,
// and R102's option isn't in the catalogue.
TEST_F(OrderImport, OnlyCompletedReturnsOfKnownOptions) {
  const auto file = workbook(
      dir, "seller1_cancel_file.xlsx", "Sheet1",
      json::array({
          kReturnHeader,
          {"R100", "반품완료", 1, "판매자", 19900, "A1", "2025.06.05 14:02", 80000000011, "셔츠"},
          {"R101", "반품접수", 1, "구매자", 9900, "A1", nullptr, 80000000012, "셔츠"},
          {"R102", "반품완료", 2, "구매자", 30000, "A7", "2025.06.19 09:00", 80000000077, "모름"},
          {"R103", "반품완료", 2, "구매자", 25000, "A8", "2025-06-19 10:00:00", 80000000021,
           "가방"},
      }));
  const auto first = cancelListupdate(file, "seller1");
  ASSERT_TRUE(first);
  // Neither R101 nor R102 is named as skipped; that answer is for completed returns without a
  // readable day.
  EXPECT_THAT(*first, ::testing::IsEmpty());
  ASSERT_TRUE(cancelListupdate(file, "seller1"));
  // Still two rows after the second import. The insert gives no shipamount, so it is NULL.
  EXPECT_THAT(
      store.rows(
          "SELECT account, orderdate, ordernum, status, prdcode, optcode, orderq, orderamount, "
          "shipamount FROM \"order\" ORDER BY ordernum"),
      ElementsAre("seller1|2025-06-05|R100|return|1000001|80000000011|-1|-19900|NULL",
                  "seller1|2025-06-19|R103|return|1000002|80000000021|-2|-25000|NULL"));
}

TEST_F(OrderImport, ReturnsWithoutTheirHeadersWriteNothing) {
  json header = kReturnHeader;
  header[7] = "옵션ID";  // the orders list's spelling
  const auto result =
      cancelListupdate(workbook(dir, "r.xlsx", "Sheet1",
                                json::array({header,
                                             {"R100", "반품완료", 1, "판매자", 19900, "A1",
                                              "2025.06.05 14:02", 80000000011, "셔츠"}})),
                       "seller1");
  ASSERT_FALSE(result);
  ASSERT_EQ(result.failure().details.size(), 1u);
  // The refusal must name the heading with its space, 옵션 ID; 옵션ID doesn't match it.
  EXPECT_THAT(result.failure().details[0], HasSubstr("옵션 ID"));
  EXPECT_EQ(store.count("SELECT COUNT(*) FROM \"order\""), 0);
}

// A completed return without a readable completion day can't be dated; it is left out and named,
// and the file's other returns are stored (a later import stores it once it has a day).
TEST_F(OrderImport, ReturnWithoutAReadableDayIsLeftOutAndNamed) {
  // R101 has a text that is no day, R102 an empty cell, and R103 a day in the right form that the
  // calendar lacks, 31 June. Their options are known, so only the day keeps them out.
  const auto file = workbook(
      dir, "seller1_cancel_file.xlsx", "Sheet1",
      json::array({
          kReturnHeader,
          {"R100", "반품완료", 1, "판매자", 19900, "A1", "2025.06.05 14:02", 80000000011, "셔츠"},
          {"R101", "반품완료", 1, "구매자", 9900, "A2", "처리중", 80000000012, "셔츠"},
          {"R102", "반품완료", 1, "구매자", 9900, "A3", nullptr, 80000000012, "셔츠"},
          {"R103", "반품완료", 2, "구매자", 25000, "A8", "2025-06-31 10:00:00", 80000000021,
           "가방"},
      }));
  const auto result = cancelListupdate(file, "seller1");
  ASSERT_TRUE(result) << result.error();
  // Named in file order by sheet position: G is the seventh heading, 반품완료, and row 3 the second
  // data row.
  EXPECT_THAT(*result, ElementsAre(AllOf(HasSubstr("row 3, column G"), HasSubstr("R101")),
                                   AllOf(HasSubstr("row 4, column G"), HasSubstr("R102")),
                                   AllOf(HasSubstr("row 5, column G"), HasSubstr("R103"))));
  EXPECT_THAT(store.rows("SELECT ordernum, orderdate FROM \"order\" ORDER BY ordernum"),
              ElementsAre("R100|2025-06-05"));
}

}  // namespace
}  // namespace plumaro::importers
