#include "importers/totals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "importers/import_testing.h"
#include "store/testing_store.h"

namespace plumaro::importers {
namespace {

using store::testing::TestStore;

// Today is 2025-06-20: the window starts on 2025-06-06.
constexpr const char* kNow = "2025-06-20 10:00:00";

class TotalsTest : public ::testing::Test {
 protected:
  clock::ScopedPin pin_{kNow};
  TestStore store_;

  // Whatever a test recomputed, the month rollup of total still sums total exactly.
  void TearDown() override {
    const auto [rollup, rows] = testing::month_rollup(store_);
    EXPECT_EQ(rollup, rows);
  }

  void sql(const std::string& s) { store_.exec(s); }

  // A figure of total, nullopt for NULL.
  std::optional<int64_t> figure(const std::string& day, const std::string& opt,
                                const std::string& column) {
    auto db = store_.db();
    SQLite::Statement q(db, "SELECT " + column + " FROM total WHERE orderdate = ? AND optcode = ?");
    q.bind(1, day);
    q.bind(2, opt);
    if (!q.executeStep()) return std::nullopt;
    if (q.getColumn(0).isNull()) return std::nullopt;
    return q.getColumn(0).getInt64();
  }
  std::string text(const std::string& day, const std::string& opt, const std::string& column) {
    auto db = store_.db();
    SQLite::Statement q(db, "SELECT " + column + " FROM total WHERE orderdate = ? AND optcode = ?");
    q.bind(1, day);
    q.bind(2, opt);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
};

TEST_F(TotalsTest, SellerShippedDaysAndTheirMargin) {
  sql("INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES ('acc', 'P1', 'A', 11.88), "
      "('acc', 'P2', 'B', NULL)");
  sql("INSERT INTO optlist (account, optcode, prdcode, deltype, prdcost, realshipcost) VALUES "
      "('acc', 'X', 'P1', 'direct', 4000, 3000), ('acc', 'Y', 'P1', 'direct', 5000, 0), "
      "('acc', 'Z', 'P1', 'direct', 5000, NULL), ('acc', 'W', 'P2', 'direct', NULL, 2500)");
  // X: one order of two lines; the parcel's charge is on the first line, each line has half a
  // parcel.
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-19', '1001', 'order', 'P1', 'X', 1, 10000, "
      "3000, 0.5, NULL),"
      "('acc', '2025-06-19', '1001-2', 'order', 'P1', 'X', 1, 10000, 0, 0.5, NULL)");
  // Y: one line and one completed return on the same day; the row's earlier product cost stays.
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-18', '2001', 'order', 'P1', 'Y', 1, 10000, 0, "
      "1, NULL),"
      "('acc', '2025-06-18', 'R2001', 'return', 'P1', 'Y', -1, -10000, 0, NULL, NULL)");
  sql("INSERT INTO total (account, orderdate, optcode, prdcost) VALUES ('acc', '2025-06-18', 'Y', "
      "4321)");
  // Z: only a return completed that day.
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-17', 'R3001', 'return', 'P1', 'Z', -1, -9000, "
      "0, NULL, NULL)");
  // W: no product cost, product without a fee rate (11 %), real shipping cost of its own.
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-16', '4001', 'order', 'P2', 'W', 1, 12345, 0, "
      "1, NULL)");
  // An option missing from the catalogue.
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-16', '5001', 'order', '99999999', 'Q', 2, "
      "5000, 0, 1, NULL)");

  ASSERT_TRUE(totalUpdate("acc"));

  struct Case {
    const char* day;
    const char* opt;
    const char* column;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"2025-06-19", "X", "orderq", 2},
      {"2025-06-19", "X", "orderamount", 20000},
      {"2025-06-19", "X", "shipamount", 3000},
      {"2025-06-19", "X", "realshipcost", 3000},
      {"2025-06-19", "X", "sellfee", 2475},
      {"2025-06-19", "X", "prdcost", 8000},
      {"2025-06-19", "X", "returncnt", 0},
      {"2025-06-19", "X", "margin", 23000 - 2475 - 8000 - 3000},
      {"2025-06-18", "Y", "orderq", 0},
      {"2025-06-18", "Y", "returncnt", -1},
      {"2025-06-18", "Y", "orderamount", 0},
      {"2025-06-18", "Y", "prdcost", 4321},
      {"2025-06-18", "Y", "realshipcost", 3000},  // one parcel at the default cost
      {"2025-06-17", "Z", "orderq", -1},
      {"2025-06-17", "Z", "orderamount", -9000},
      {"2025-06-17", "Z", "realshipcost", 0},
      {"2025-06-17", "Z", "prdcost", -5000},
      {"2025-06-17", "Z", "sellfee", -1069},  // -9000 x 11.88 / 100 = -1069.2 -> -1069
      {"2025-06-17", "Z", "margin", -9000 + 1069 + 5000},
      {"2025-06-16", "W", "prdcost", 3703},  // 30 % of 12345, truncated
      {"2025-06-16", "W", "sellfee", 1358},  // 12345 x 11 / 100 = 1357.95
      {"2025-06-16", "W", "realshipcost", 2500},
      {"2025-06-16", "W", "margin", 12345 - 1358 - 3703 - 2500},
      {"2025-06-16", "Q", "sellfee", 550},  // default rate 11 %
  };
  for (const auto& c : cases)
    EXPECT_EQ(figure(c.day, c.opt, c.column), c.want) << c.day << " " << c.opt << " " << c.column;
  EXPECT_EQ(text("2025-06-19", "X", "deltype"), "direct");
  EXPECT_EQ(text("2025-06-16", "Q", "deltype"), "분류불가");
  EXPECT_EQ(text("2025-06-16", "Q", "prdcode"), "99999999");
}

// What the catalogue says of an option counts only for the account's own options.
TEST_F(TotalsTest, CatalogueOfTheAccountDecidesTypeFeeAndShippingCost) {
  sql("INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES ('acc', 'P0', 'A', 0), "
      "('other', 'PO', 'B', 20)");
  sql("INSERT INTO optlist (account, optcode, prdcode, deltype, realshipcost) VALUES "
      "('acc', 'N', 'P0', NULL, 2000), ('other', 'M', 'PO', 'direct', 4000)");
  for (const char* opt : {"N", "M"}) {
    sql(std::string("INSERT INTO \"order\" VALUES ('acc', '2025-06-19', '1-") + opt +
        "', 'order', '" + (opt[0] == 'N' ? "P0" : "PO") + "', '" + opt +
        "', 1, 10000, 0, 1, NULL)");
  }
  ASSERT_TRUE(totalUpdate("acc"));
  // Listed without a delivery type: none, not "unclassified"; a fee rate of 0 is the default.
  EXPECT_EQ(text("2025-06-19", "N", "deltype"), "<none>");
  EXPECT_EQ(figure("2025-06-19", "N", "sellfee"), 1100);
  EXPECT_EQ(figure("2025-06-19", "N", "realshipcost"), 2000);
  // Listed by another account only: unclassified, default shipping cost; the fee rate of the
  // other account's product does not apply.
  EXPECT_EQ(text("2025-06-19", "M", "deltype"), "분류불가");
  EXPECT_EQ(figure("2025-06-19", "M", "sellfee"), 1100);
  EXPECT_EQ(figure("2025-06-19", "M", "realshipcost"), 3000);
}

// A recompute on unchanged order tables writes no row of total.
TEST_F(TotalsTest, SecondRunOnTheSameOrdersWritesNothing) {
  sql("INSERT INTO optlist (account, optcode, prdcode, deltype, prdcost) VALUES "
      "('acc', 'X', 'P1', 'direct', 4000), ('acc', 'J', 'PJ', 'jet', 6000)");
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-19', '1001', 'order', 'P1', 'X', 2, 20000, "
      "3000, 1, NULL), ('acc', '2025-06-18', 'R1', 'return', 'P1', 'X', -1, -10000, 0, NULL, "
      "NULL)");
  sql("INSERT INTO jet_order (account, orderdate, ordernum, status, prdcode, optcode, orderq, "
      "orderamount, sellfee, jetcost) VALUES ('acc', '2025-06-19', 'O1', 'sold', 'PJ', 'J', 2, "
      "30000, 3564, 9000)");
  sql("INSERT INTO total (account, orderdate, optcode, deltype, adscost) VALUES "
      "('acc', '2025-06-17', 'X', 'direct', 500)");
  ASSERT_TRUE(totalUpdate("acc"));
  sql("CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0);"
      "CREATE TRIGGER count_updates AFTER UPDATE ON total BEGIN UPDATE writes SET n = n + 1; END;"
      "CREATE TRIGGER count_inserts AFTER INSERT ON total BEGIN UPDATE writes SET n = n + 1; END");
  ASSERT_TRUE(totalUpdate("acc"));
  auto db = store_.db();
  EXPECT_EQ(db.execAndGet("SELECT n FROM writes").getInt(), 0);
}

TEST_F(TotalsTest, JetSumsReplaceTheWindowAndKeepTheImportersColumns) {
  sql("INSERT INTO optlist (account, optcode, prdcode, deltype, prdcost) VALUES ('acc', 'J', 'PJ', "
      "'jet', 6000),"
      "('acc', 'J2', 'PJ', 'jet', 6000)");
  sql("INSERT INTO jet_order (account, orderdate, ordernum, status, prdcode, optcode, orderq, "
      "orderamount, sellfee, "
      "jetcost) VALUES ('acc', '2025-06-19', 'O1', 'sold', 'PJ', 'J', 2, 30000, 3564, 9000),"
      "('acc', '2025-06-19', 'O0', 'return', 'PJ', 'J', -1, -15000, -1782, 0)");
  // Written by the settlement importers before the recompute; a stale sale figure from an earlier
  // run.
  sql("INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, storagefee, "
      "returnfee, compensation, "
      "loss_prdcost) VALUES ('acc', '2025-06-19', 'J', 'PJ', 'jet', 99, 500, 300, 1000, 200),"
      "('acc', '2025-06-19', 'J2', 'PJ', 'jet', 5, NULL, NULL, NULL, NULL)");

  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(totalUpdate("acc"));
    EXPECT_EQ(figure("2025-06-19", "J", "orderq"), 1);
    EXPECT_EQ(figure("2025-06-19", "J", "orderamount"), 15000);
    EXPECT_EQ(figure("2025-06-19", "J", "shipamount"), 0);
    EXPECT_EQ(figure("2025-06-19", "J", "sellfee"), 1782);
    EXPECT_EQ(figure("2025-06-19", "J", "jetcost"), 9000);
    EXPECT_EQ(figure("2025-06-19", "J", "returncnt"), -1);
    EXPECT_EQ(figure("2025-06-19", "J", "prdcost"), 6000);
    EXPECT_EQ(figure("2025-06-19", "J", "storagefee"), 500);
    EXPECT_EQ(figure("2025-06-19", "J", "margin"),
              15000 + 1000 - 1782 - 6000 - 9000 - 300 - 500 - 200);
    // No settled orders that day: the stale figure is gone, nothing invented.
    EXPECT_EQ(figure("2025-06-19", "J2", "orderq"), std::nullopt);
    EXPECT_EQ(figure("2025-06-19", "J2", "margin"), 0);
  }
}

TEST_F(TotalsTest, AdOnlyRowsAndRowsOutsideTheWindow) {
  sql("INSERT INTO optlist (account, optcode, prdcode, deltype, prdcost) VALUES ('acc', 'A', 'PA', "
      "'direct', 1000)");
  // Another account's ad-only row inside the window: the margin step covers every account.
  sql("INSERT INTO total (account, orderdate, optcode, prdcode, deltype, adscost) VALUES "
      "('other', '2025-06-10', 'B', 'PB', 'direct', 1500)");
  // 15 days old: outside the window, keeps what it was computed with even though its orders
  // changed.
  sql("INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
      "margin) VALUES "
      "('acc', '2025-06-05', 'A', 'PA', 'direct', 1, 10000, 777)");
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-05', '9001', 'order', 'PA', 'A', 3, 30000, 0, "
      "1, NULL)");
  // 14 days old: inside.
  sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-06', '9002', 'order', 'PA', 'A', 1, 10000, 0, "
      "1, NULL)");

  ASSERT_TRUE(totalUpdate("acc"));
  EXPECT_EQ(figure("2025-06-10", "B", "margin"), -1500);
  EXPECT_EQ(figure("2025-06-05", "A", "margin"), 777);
  EXPECT_EQ(figure("2025-06-05", "A", "orderq"), 1);
  EXPECT_EQ(figure("2025-06-06", "A", "orderq"), 1);
  EXPECT_EQ(figure("2025-06-06", "A", "margin"), 10000 - 1100 - 1000 - 3000);
}

// An option can reach the order tables under several product codes; the row of total is filed
// under one of them, whatever order the codes sort in.
TEST_F(TotalsTest, ProductOfAnOptionListedUnderSeveralCodes) {
  struct Case {
    const char* what;
    bool jet;
    const char* catalogue;  // the option's product in optlist; nullptr: not in the catalogue
    std::vector<const char*> rows;  // product codes of the day's order rows
    const char* want;
  } cases[] = {
      {"catalogue product over the placeholder", false, "P1", {"99999999", "P1"}, "P1"},
      {"catalogue product over an earlier one", false, "P1", {"P0"}, "P1"},
      {"real code over the placeholder", false, nullptr, {"P5", "99999999"}, "P5"},
      {"smallest of two real codes", false, nullptr, {"P7", "P6"}, "P6"},
      {"real code over an empty one", false, nullptr, {"", "P4"}, "P4"},
      {"placeholder when nothing else", false, nullptr, {"99999999", ""}, "99999999"},
      {"catalogue placeholder gives way to the rows", false, "99999999", {"P8"}, "P8"},
      {"catalogue without a code gives way to the rows", false, "", {"99999999"}, "99999999"},
      {"jet: catalogue product over the placeholder", true, "PJ", {"99999999"}, "PJ"},
      {"jet: real code over the placeholder", true, nullptr, {"99999999", "PK"}, "PK"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string opt = "O" + std::to_string(++n);
    if (c.catalogue) {
      sql("INSERT INTO optlist (account, optcode, prdcode, deltype) VALUES ('acc', '" + opt +
          "', '" + c.catalogue + "', '" + (c.jet ? "jet" : "direct") + "')");
    }
    int line = 0;
    for (const char* code : c.rows) {
      const std::string ordernum = opt + "-" + std::to_string(++line);
      if (c.jet) {
        sql("INSERT INTO jet_order (account, orderdate, ordernum, status, prdcode, optcode, "
            "orderq, "
            "orderamount, sellfee, jetcost) VALUES ('acc', '2025-06-19', '" +
            ordernum + "', 'sold', '" + code + "', '" + opt + "', 1, 1000, 100, 0)");
      } else {
        sql("INSERT INTO \"order\" VALUES ('acc', '2025-06-19', '" + ordernum + "', 'order', '" +
            code + "', '" + opt + "', 1, 1000, 0, 1, NULL)");
      }
    }
  }
  ASSERT_TRUE(totalUpdate("acc"));
  n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(text("2025-06-19", "O" + std::to_string(++n), "prdcode"), c.want) << c.what;
  }
}

TEST_F(TotalsTest, ReturnsFalseWhenTheStoreCannotBeRead) {
  sql("DROP TABLE jet_order");
  EXPECT_FALSE(totalUpdate("acc"));
}

}  // namespace
}  // namespace plumaro::importers
