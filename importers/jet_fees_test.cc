/*
 * Drives the five jet importers end to end against a temporary store: a test builds small
 * workbooks from JSON, runs an importer and reads the resulting rows back with SQL. Sales fees and
 * billed costs land in jet_order first, so their tests call totalUpdate before looking at total,
 * while storage, return and compensation figures are read from total straight after the import.
 * The clock is pinned and the catalogue is seeded before each test, and the expected amounts are
 * worked out from those two. Within a test the order of imports matters, because later steps build
 * on the rows and log entries of earlier ones.
 */
#include "importers/jet_fees.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "common/clock.h"
#include "importers/jet_testing.h"
#include "importers/maker_report.h"
#include "importers/totals.h"
#include "store/testing_store.h"
#include "workbook/reader.h"

namespace plumaro::importers {
namespace {

using nlohmann::json;
using store::testing::TestStore;

// Stands in for today. It must agree with the logdate in logged() and with the report rows dated
// 2025-06-20, which the tests expect to be left out.
constexpr const char* kNow = "2025-06-20 10:00:00";
// The log lookup in logged() spells this period out as text, so a change to either bound has to be
// made there as well.
constexpr const char* kStart = "2025-06-01";
constexpr const char* kEnd = "2025-06-15";

// A sales fee report row: cells by column letter, A to AB.
json fee_row(const std::map<std::string, json>& by_letter) {
  json row = json::array();
  for (uint32_t c = 0; c < 28; ++c) {
    // Letters without an entry become null, which keeps a cell's array index equal to its
    // zero-based column number: E is 4, Y is 24 and AB is 27.
    auto it = by_letter.find(xlsx::column_letters(c));
    row.push_back(it == by_letter.end() ? json(nullptr) : it->second);
  }
  return row;
}

json fee_labels() {
  return fee_row({{"E", "매출인식일"},
                  {"F", "주문ID"},
                  {"G", "거래유형"},
                  {"K", "등록상품ID"},
                  {"L", "옵션ID"},
                  {"P", "정상가"},
                  {"Q", "수량"},
                  {"R", "판매액(A)"},
                  {"W", "판매자할인쿠폰(B)"},
                  {"Y", "판매수수료율(%)"},
                  {"AA", "판매수수료"},
                  {"AB", "판매수수료 VAT"}});
}

// The price is text because the tests pass it with a thousands separator, as in "12,900". Amount
// and discount cover the whole row, not one unit, and rate, fee and vat are separate so that the
// importer has to apply or add the VAT itself.
json fee_sale(const char* day, const char* order, const char* type, const char* prd,
              const char* opt, const char* price, int qty, int amount, int discount, double rate,
              int fee, int vat) {
  return fee_row({{"E", day},
                  {"F", order},
                  {"G", type},
                  {"K", prd},
                  {"L", opt},
                  {"P", price},
                  {"Q", qty},
                  {"R", amount},
                  {"W", discount},
                  {"Y", rate},
                  {"AA", fee},
                  {"AB", vat}});
}

// Members are constructed in declaration order, so the clock is pinned before the store is created
// and stays pinned until the store is gone.
class JetFeesTest : public ::testing::Test {
 protected:
  clock::ScopedPin pin_{kNow};
  TestStore store_;
  MakerReportRecorder maker_reports_;

  void SetUp() override {
    // Option 1001 has both a product cost and a jet cost, while 1002 has neither and so reaches
    // the fallbacks. Options 1003, 1077 and 9999 are left out on purpose of the tests that treat
    // them as unknown. The seeded rate of 11 and the price of 9000 differ from the report's
    // values, so an update is visible.
    store_.exec(
        "INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES ('acc', '100', 'A', 11), "
        "('acc', '200', 'B', 11);"
        "INSERT INTO optlist (account, optcode, prdcode, deltype, price, prdcost, jetcost) VALUES "
        "('acc', '1001', '100', 'jet', 9000, 4000, 3000), ('acc', '1002', '200', 'jet', 10000, "
        "NULL, NULL);");
  }

  // Sheets are an array of name and rows pairs, where rows is an object keyed by the row number as
  // text. Rows can therefore be left out without moving the others.
  std::filesystem::path workbook(const std::string& name, const json& sheets) {
    auto path = store_.folder() / name;
    testing::write_workbook(path, sheets);
    return path;
  }
  std::filesystem::path sellfee_book(const json& rows) {
    // The labels belong in row 2 and the data starts in row 3; the label check is tested by
    // changing this layout by hand.
    json r = {{"1", json::array({"header"})}, {"2", fee_labels()}};
    int n = 3;
    for (const auto& row : rows) r[std::to_string(n++)] = row;
    return workbook("sellfee.xlsx", json::array({{{"name", "정산"}, {"rows", r}}}));
  }
  // A sheet with the two-row header in rows 7 and 8 and data from row 9.
  static json settlement_sheet(const char* name, const json& upper, const json& lower,
                               const json& rows) {
    // Rows 2 to 6 are simply absent, so the importer has to cope with a gap between the title and
    // the header.
    json r = {{"1", json::array({"리포트"})}, {"7", upper}, {"8", lower}};
    int n = 9;
    for (const auto& row : rows) r[std::to_string(n++)] = row;
    return {{"name", name}, {"rows", r}};
  }

  // A missing row and a NULL column both give nullopt, so an expected nullopt does not tell which
  // of the two happened. SQLite drops the fraction when a REAL is read as an integer, so rates go
  // through decimal() instead.
  std::optional<int64_t> number(const std::string& sql) {
    auto db = store_.db();
    SQLite::Statement q(db, sql);
    if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
    return q.getColumn(0).getInt64();
  }
  std::optional<double> decimal(const std::string& sql) {
    auto db = store_.db();
    SQLite::Statement q(db, sql);
    if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
    return q.getColumn(0).getDouble();
  }
  int64_t logged(const std::string& kind) {
    // COUNT(*) yields one non-null number even when nothing matches, so the optional dereferenced
    // here has a value.
    return *number(
        "SELECT COUNT(*) FROM log WHERE account = 'acc' AND logdate = '2025-06-20' AND actionname "
        "= "
        "'acc_jet_2025-06-01~2025-06-15_" +
        kind + "' AND context = ''");
  }
  std::optional<int64_t> total(const char* day, const char* opt, const char* column) {
    // The column name is pasted into the SQL, and the first matching row wins. The account is not
    // part of the filter, which works because the tests use a single account.
    return number(std::string("SELECT ") + column + " FROM total WHERE orderdate = '" + day +
                  "' AND optcode = '" + opt + "'");
  }
  // The status is needed because a sale and its cancellation share an order number: "주문 정산" is
  // stored as sold, "주문 정산취소" as return, and "판매자 정산조정" keeps its own text.
  std::optional<int64_t> order(const char* ordernum, const char* status, const char* column) {
    return number(std::string("SELECT ") + column + " FROM jet_order WHERE ordernum = '" +
                  ordernum + "' AND status = '" + status + "'");
  }
};

TEST_F(JetFeesTest, SalesFeeReportWritesOrdersRatesAndPrices) {
  const auto file = sellfee_book(json::array({
      fee_sale("2025-06-10", "111", "주문 정산", "100", "1001", "12,900", 2, 25800, 800, 10.8, 2000,
               200),
      fee_sale("2025-06-10", "112", "주문 정산", "200", "1002", "10,000", 1, 10000, 0, 10.8, 1000,
               100),
      fee_sale("2025-06-11", "113", "주문 정산", "300", "1003", "5,000", 3, 15000, 0, 9, 1350, 135),
      fee_sale("2025-06-12", "111", "주문 정산취소", "100", "1001", "12,900", -1, -12900, -400,
               10.8, -1000, -100),
      fee_sale("2025-06-12", "114", "판매자 정산조정", "100", "1001", "13,500", 1, 100, 0, 10.8, 0,
               0),
      fee_sale("2025-06-20", "115", "주문 정산", "100", "1001", "13,900", 1, 13900, 0, 10.8, 0, 0),
  }));
  ASSERT_TRUE(jet_sellfee_update(kStart, kEnd, file, "acc"));

  // 10.8 x 1.1 exactly, not the binary product 11.880000000000001.
  EXPECT_EQ(decimal("SELECT sellfee FROM prdlist WHERE prdcode = '100'"), 11.88);
  // The last row of option 1001 is the one dated today. It adds no jet_order row, yet its price is
  // expected here: 13,900 rather than the 13,500 of order 114.
  EXPECT_EQ(number("SELECT price FROM optlist WHERE optcode = '1001'"),
            13900);  // the option's last row
  EXPECT_EQ(number("SELECT price FROM optlist WHERE optcode = '1002'"), 10000);

  struct Case {
    const char* ordernum;
    const char* status;
    const char* column;
    std::optional<int64_t> want;
  };
  // The order amount is the sales amount less the discount: 25,800 - 800 = 25,000, and for the
  // cancellation -12,900 - (-400) = -12,500. The fee is fee plus VAT: 2,000 + 200 = 2,200. A want
  // of nullopt means that the row must not exist.
  const Case cases[] = {
      {"111", "sold", "orderamount", 25000},   {"111", "sold", "sellfee", 2200},
      {"111", "sold", "jetcost", 6000},   // 3000 per unit from the catalogue
      {"112", "sold", "jetcost", 0},      // known option without a cost: 0
      {"113", "sold", "jetcost", 13500},  // unknown option: 4500 per unit
      {"111", "return", "orderq", -1},         {"111", "return", "orderamount", -12500},
      {"111", "return", "sellfee", -1100},     {"114", "판매자 정산조정", "orderq", 1},
      {"115", "sold", "orderq", std::nullopt},  // dated today
  };
  for (const auto& c : cases)
    EXPECT_EQ(order(c.ordernum, c.status, c.column), c.want) << c.ordernum << " " << c.column;
  // An option missing from the catalogue still gets its order row, with the product ID taken from
  // the report.
  EXPECT_EQ(number("SELECT COUNT(*) FROM jet_order WHERE prdcode = '300' AND optcode = '1003'"), 1);
  EXPECT_EQ(logged("sellfee"), 1);

  // The same file again changes no order.
  store_.exec("UPDATE optlist SET jetcost = 1 WHERE optcode = '1001'");
  // The unit cost was just lowered to 1, so an import that rewrote order 111 would leave an
  // estimate of 2 x 1 = 2 instead of 6000.
  ASSERT_TRUE(jet_sellfee_update(kStart, kEnd, file, "acc"));
  EXPECT_EQ(order("111", "sold", "jetcost"), 6000);
  // Six report rows less the one dated today.
  EXPECT_EQ(number("SELECT COUNT(*) FROM jet_order"), 5);
}

TEST_F(JetFeesTest, SalesFeeLabelCheckAndEmptySheet) {
  json labels = fee_labels();
  labels[24] = "할인율";  // Y no longer holds the fee rate
  // The data row below the changed label is otherwise complete, so an empty jet_order afterwards
  // shows that the label check stopped the import and not a lack of data.
  auto file = workbook("changed.xlsx",
                       json::array({{{"name", "정산"},
                                     {"rows",
                                      {{"1", json::array({"h"})},
                                       {"2", labels},
                                       {"3", fee_sale("2025-06-10", "1", "주문 정산", "100", "1001",
                                                      "1", 1, 1, 0, 10, 1, 0)}}}}}));
  EXPECT_FALSE(jet_sellfee_update(kStart, kEnd, file, "acc"));
  EXPECT_EQ(maker_reports_.reports(), (std::vector<MakerReport>{{kSellfeeLayoutChanged, "acc"}}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM jet_order"), 0);
  EXPECT_EQ(logged("sellfee"), 0);

  // A sheet with no rows at all is not treated as a changed layout: it counts as a complete import
  // and is logged, so the period is not tried again.
  auto empty = workbook("empty.xlsx", json::array({{{"name", "정산"}, {"rows", json::object()}}}));
  EXPECT_TRUE(jet_sellfee_update(kStart, kEnd, empty, "acc"));
  EXPECT_EQ(logged("sellfee"), 1);

  EXPECT_FALSE(jet_sellfee_update(kStart, kEnd, store_.folder() / "missing.xlsx", "acc"));
  // The same workbook was accepted a moment ago, so the slashes in the start date are what makes
  // this call fail.
  EXPECT_FALSE(jet_sellfee_update("2025/06/01", kEnd, empty, "acc"));
}

TEST_F(JetFeesTest, JetCostMovesFromEstimateToBilledCost) {
  // The cost heading spans two columns, with its text in the first and null in the second. The
  // lower header row tells the two apart, and the billed figure is the second one, the discounted
  // or final cost.
  const json upper = json::array({"거래유형", "주문ID", "옵션ID", "비용", nullptr});
  // The filler text under the order ID must not hide that column from the header lookup.
  const json inout_lower =
      json::array({nullptr, "Unnamed: 1", nullptr, "정상가", "할인적용가(원)"});
  const json ship_lower = json::array({nullptr, nullptr, nullptr, "기본비용", "최종비용"});
  // Both sheets are written on every call. An empty array leaves a sheet with headers and no data,
  // which lets a test bill one part at a time without the import failing for a missing sheet.
  auto cost_book = [&](const std::string& name, const json& inout, const json& ship) {
    return workbook(name, json::array({settlement_sheet("입출고비", upper, inout_lower, inout),
                                       settlement_sheet("배송비", upper, ship_lower, ship)}));
  };

  // Before any report the day has no jet sales.
  ASSERT_TRUE(totalUpdate("acc"));
  EXPECT_EQ(total("2025-06-10", "1001", "orderamount"), std::nullopt);

  // The billed parts may come before the sales: they change no figure until the sale is settled.
  ASSERT_TRUE(
      jet_cost_update(kStart, kEnd,
                      cost_book("early.xlsx",
                                json::array({
                                    json::array({"출고", "111", "1001", 9999, 9999}),
                                    json::array({"출고", "116", "1002", 0, 1000}),
                                }),
                                json::array({json::array({"배송", "116", "1002", 0, 2000})})),
                      "acc"));
  // Parts that wait for their sale are kept in rows whose orderdate is NULL, so no dated row may
  // exist yet.
  EXPECT_EQ(number("SELECT COUNT(*) FROM jet_order WHERE orderdate IS NOT NULL"), 0);
  ASSERT_TRUE(totalUpdate("acc"));
  EXPECT_EQ(number("SELECT COUNT(*) FROM total"), 0);

  ASSERT_TRUE(jet_sellfee_update(kStart, kEnd,
                                 sellfee_book(json::array({
                                     fee_sale("2025-06-10", "111", "주문 정산", "100", "1001",
                                              "12,900", 2, 25800, 800, 10.8, 2000, 200),
                                     fee_sale("2025-06-10", "111", "주문 정산취소", "100", "1001",
                                              "12,900", -1, -12900, 0, 10.8, -1000, -100),
                                     fee_sale("2025-06-11", "116", "주문 정산", "200", "1002",
                                              "10,000", 1, 10000, 0, 10.8, 1000, 100),
                                 })),
                                 "acc"));
  // The sales moved the waiting parts onto themselves and left no undated row behind.
  EXPECT_EQ(number("SELECT COUNT(*) FROM jet_order WHERE orderdate IS NULL"), 0);
  // 9999 x 1.1 = 10998.9, and the fraction is cut off, not rounded.
  EXPECT_EQ(order("111", "sold", "jetinoutcost"),
            10998);  // waited for its sale; shipping still unknown
  EXPECT_EQ(order("116", "sold", "jetcost"), 1100 + 2200);  // both parts came first: billed at once
  ASSERT_TRUE(totalUpdate("acc"));
  // The sale and its cancellation are summed on one day: 25,000 - 12,900 = 12,100, and the fees
  // 2,200 - 1,100 = 1,100.
  EXPECT_EQ(total("2025-06-10", "1001", "orderamount"), 12100);
  EXPECT_EQ(total("2025-06-10", "1001", "sellfee"), 1100);
  // Order 111 already has a warehousing part of 10998, but without shipping the total must keep
  // using the estimates.
  EXPECT_EQ(total("2025-06-10", "1001", "jetcost"), 6000 - 3000);  // estimates
  EXPECT_EQ(total("2025-06-11", "1002", "jetcost"), 3300);

  // Warehousing arrives first, shipping later: the estimate stays until both parts are known.
  ASSERT_TRUE(jet_cost_update(kStart, kEnd,
                              cost_book("inout.xlsx",
                                        json::array({
                                            json::array({"입고/출고", "111", "1001", 2000, 1000}),
                                            json::array({"반품 출고취소", "111", "1001", 500, 400}),
                                        }),
                                        json::array()),
                              "acc"));
  // The new figure replaces the 10998 from the early workbook; adding the two would give 12098.
  EXPECT_EQ(order("111", "sold", "jetinoutcost"), 1100);  // 1000 x 1.1
  EXPECT_EQ(order("111", "sold", "jetcost"), 6000);
  // The transaction type picks the row: "반품 출고취소" goes to the return of order 111 and leaves its
  // sale alone. 400 x 1.1 = 440.
  EXPECT_EQ(order("111", "return", "jetinoutcost"), 440);

  ASSERT_TRUE(jet_cost_update(kStart, kEnd,
                              cost_book("ship.xlsx", json::array(),
                                        json::array({
                                            json::array({"배송", "111", "1001", 3000, 2345.5}),
                                        })),
                              "acc"));
  EXPECT_EQ(order("111", "sold", "jetshipcost"), 2580);  // 2580.05 truncated
  EXPECT_EQ(order("111", "sold", "jetcost"), 1100 + 2580);
  EXPECT_EQ(order("111", "return", "jetcost"), -3000);  // its shipping part is still unknown
  ASSERT_TRUE(totalUpdate("acc"));
  // Billed and estimated costs can mix within one day: the sale counts with 1100 + 2580 = 3680,
  // the return still with its estimate of -3000.
  EXPECT_EQ(total("2025-06-10", "1001", "jetcost"), 3680 - 3000);
  EXPECT_EQ(logged("jetcost"), 3);

  // No column with the cost word: false, nothing logged.
  const json bad_lower = json::array({nullptr, nullptr, nullptr, "정상가", "기타"});
  // Neither sheet has data rows, so the failure comes from the headers alone.
  auto bad = workbook("bad.xlsx",
                      json::array({settlement_sheet("입출고비", upper, bad_lower, json::array()),
                                   settlement_sheet("배송비", upper, ship_lower, json::array())}));
  EXPECT_FALSE(jet_cost_update(kStart, kEnd, bad, "acc"));
  EXPECT_EQ(logged("jetcost"), 3);
}

TEST_F(JetFeesTest, StorageAndReturnFeesAreClearedAndRewrittenPerPeriod) {
  // There are two date columns. The storage rows below fill the first, the return rows the second,
  // so each importer has to read its own.
  const json upper = json::array({"발생일", "매출인식일", "등록상품 ID", "옵션ID", "금액"});
  const json storage_lower = json::array({nullptr, nullptr, nullptr, nullptr, "할인적용가"});
  auto storage_book = [&](const std::string& name, const json& rows) {
    return workbook(name, json::array({settlement_sheet("보관비", upper, storage_lower, rows)}));
  };
  // A fee of an option that the new report no longer lists, and a seller-shipped row of the period.
  store_.exec(
      "INSERT INTO total (account, orderdate, optcode, deltype, storagefee, returnfee) VALUES "
      "('acc', '2025-06-03', '1009', 'jet', 999, 999), ('acc', '2025-06-03', '5000', 'direct', 7, "
      "7),"
      "('acc', '2025-05-31', '1009', 'jet', 888, 888)");

  // The first two rows belong to the same option and day, although one holds a date cell and
  // numeric IDs and the other plain text. They must be added up before VAT: 100 + 35 = 135. Halves
  // go to the even neighbour, hence 148.5 to 148 but 137.5 to 138, unlike the truncated jet costs.
  ASSERT_TRUE(storagefee_update(
      kStart, kEnd,
      storage_book(
          "s1.xlsx",
          json::array({
              json::array({json{{"date", "2025-06-10"}}, nullptr, 100, 1001, 100}),
              json::array({"2025-06-10", nullptr, "100", "1001", 35}),   // 135 x 1.1 = 148.5 -> 148
              json::array({"2025-06-11", nullptr, "200", "1002", 125}),  // 137.5 -> 138
              json::array({"2025-06-12", nullptr, "100", "1001", 55}),   // 60.5 -> 60, not 61
              json::array({"2025-06-11", nullptr, "300", "1003", 0}),    // nothing to store
              json::array({"2025-06-20", nullptr, "200", "1002", 50}),   // today
          })),
      "acc"));
  EXPECT_EQ(total("2025-06-10", "1001", "storagefee"), 148);
  EXPECT_EQ(total("2025-06-11", "1002", "storagefee"), 138);
  EXPECT_EQ(total("2025-06-12", "1001", "storagefee"), 60);
  // Option 1002 had no total row for that day, so the import creates one and fills in the product
  // and delivery type.
  EXPECT_EQ(number("SELECT COUNT(*) FROM total WHERE optcode = '1002' AND prdcode = '200' AND "
                   "deltype = 'jet'"),
            1);
  EXPECT_EQ(number("SELECT COUNT(*) FROM total WHERE optcode = '1003' OR orderdate = '2025-06-20'"),
            0);
  // The four seeded values mark the limits of the clearing: the jet row inside the period loses
  // its storage fee, while the direct row, the day before the period and the returnfee column keep
  // theirs.
  EXPECT_EQ(total("2025-06-03", "1009", "storagefee"), std::nullopt);
  EXPECT_EQ(total("2025-06-03", "5000", "storagefee"), 7);
  EXPECT_EQ(total("2025-05-31", "1009", "storagefee"), 888);
  EXPECT_EQ(total("2025-06-03", "1009", "returnfee"), 999);

  // A second report for the period replaces the first: 10 x 1.1 = 11 instead of 148 + 11, and
  // option 1002, no longer listed, ends up without a fee.
  ASSERT_TRUE(storagefee_update(
      kStart, kEnd,
      storage_book("s2.xlsx", json::array({
                                  json::array({"2025-06-10", nullptr, "100", "1001", 10}),
                              })),
      "acc"));
  EXPECT_EQ(total("2025-06-10", "1001", "storagefee"), 11);
  EXPECT_EQ(total("2025-06-11", "1002", "storagefee"), std::nullopt);
  EXPECT_EQ(logged("storagefee"), 2);

  const json return_lower = json::array({nullptr, nullptr, nullptr, nullptr, "최종비용(VAT 별도)"});
  auto returns = workbook(
      "r.xlsx", json::array({
                    settlement_sheet("반품회수비", upper, return_lower,
                                     json::array({
                                         json::array({nullptr, "2025-06-12", "100", "1001", 1000}),
                                         json::array({nullptr, "2025-06-13", "777", "1077", 100}),
                                     })),
                    settlement_sheet("반품재입고비", upper, return_lower,
                                     json::array({
                                         json::array({nullptr, "2025-06-12", "100", "1001", 500}),
                                     })),
                }));
  ASSERT_TRUE(returnfee_update(kStart, kEnd, returns, "acc"));
  // The two sheets are added up per day and option: (1000 + 500) x 1.1 = 1650.
  EXPECT_EQ(total("2025-06-12", "1001", "returnfee"), 1650);
  EXPECT_EQ(total("2025-06-13", "1077", "returnfee"), 110);
  EXPECT_EQ(total("2025-06-03", "1009", "returnfee"), std::nullopt);
  EXPECT_EQ(logged("returnfee"), 1);
  {
    // The extra scope closes the statement and then the database before the next import runs. Text
    // columns are read directly because number() returns integers.
    auto db = store_.db();
    SQLite::Statement q(db, "SELECT prdcode, deltype FROM total WHERE optcode = '1077'");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "777");  // unknown option: the report's product ID
    EXPECT_EQ(q.getColumn(1).getString(), "jet");
  }

  // A workbook without the restocking sheet fails and writes nothing.
  auto half = workbook(
      "half.xlsx", json::array({settlement_sheet(
                       "반품회수비", upper, return_lower,
                       json::array({json::array({nullptr, "2025-06-14", "100", "1001", 1000})}))}));
  EXPECT_FALSE(returnfee_update(kStart, kEnd, half, "acc"));
  // Had the clearing run before the missing sheet was noticed, this fee would be gone.
  EXPECT_EQ(total("2025-06-12", "1001", "returnfee"), 1650);
  EXPECT_EQ(logged("returnfee"), 1);
}

TEST_F(JetFeesTest, CompensationLossAndTheCostOfLostStock) {
  // The header sits in rows 2 and 3 here, with data from row 4. The rate label appears twice: the
  // first column holds the actual rate and the second, marked "기준", is 100 in each row. Reading
  // the second one would turn every row into a loss.
  auto book = workbook(
      "c.xlsx",
      json::array(
          {{{"name", "보상"},
            {"rows",
             {
                 {"1", json::array({"재고 보상 리포트"})},
                 {"2", json::array({"발생일", "파손/분실", "옵션ID", "수량", "보상 금액", "보상률",
                                    "보상률"})},
                 {"3", json::array(
                           {nullptr, nullptr, nullptr, "판매수량(B)", nullptr, nullptr, "기준"})},
                 {"4", json::array({"2025-06-10", "분실", "1002", 2, 9000, 50, 100})},  // a loss
                 {"5", json::array(
                           {"2025-06-10", "파손", "1002", 1, 1000, 49, 100})},  // compensation only
                 {"6", json::array({"2025-06-11", "파손", "1001", 3, 500, 80,
                                    100})},  // a loss with a product cost
                 {"7",
                  json::array({"2025-06-11", "분실", "9999", 1, 700, 10, 100})},  // unknown option
                 {"8", json::array({"2025-06-20", "분실", "1002", 5, 5000, 100, 100})},  // today
             }}}}));
  ASSERT_TRUE(compensation_update(kStart, kEnd, book, "acc"));
  // Both rows of the day count, 9000 + 1000, and no VAT is added.
  EXPECT_EQ(total("2025-06-10", "1002", "compensation"), 10000);
  // The row with a rate of 50 counts as a loss and the one with 49 does not, so 2 units are lost
  // and not 3.
  EXPECT_EQ(total("2025-06-10", "1002", "loss"), 2);
  // Option 1002 has no product cost, so the price is used. Both loss days fall within 14 days of
  // the pinned date, which the cost calculation needs.
  EXPECT_EQ(total("2025-06-10", "1002", "loss_prdcost"), 8000);  // 2 x 40 % of 10000
  EXPECT_EQ(total("2025-06-11", "1001", "loss"), 3);
  // A known product cost takes precedence over the 40 % rule, which would give 3 x 3600 = 10800.
  EXPECT_EQ(total("2025-06-11", "1001", "loss_prdcost"), 12000);  // 3 x 4000
  EXPECT_EQ(total("2025-06-11", "9999", "compensation"), 700);
  EXPECT_EQ(total("2025-06-11", "9999", "loss"), std::nullopt);
  EXPECT_EQ(number("SELECT COUNT(*) FROM total WHERE orderdate = '2025-06-20'"), 0);
  // This sheet has no product ID column, so an option missing from the catalogue gets a fixed
  // product code, unlike option 1077 in the return report.
  EXPECT_EQ(number("SELECT COUNT(*) FROM total WHERE optcode = '9999' AND prdcode = '99999999'"),
            1);
  EXPECT_EQ(logged("compensation"), 1);
}

}  // namespace
}  // namespace plumaro::importers
