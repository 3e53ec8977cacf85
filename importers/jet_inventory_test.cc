/*
 * Runs the importer against a test store and checks the rows it leaves, reading them back through
 * SQL as joined text. The fixture starts with one product and two options that share a thumbnail
 * and a display code, so an unknown item can be told apart only by its title. The cases cover
 * matching and registration, what a known option keeps or loses, the estimates on both sides of
 * the schedule change, and the reading of the JSON form. Cases that depend on the date pin the
 * clock.
 */
#include "importers/jet_inventory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/result_matchers.h"
#include "importers/maker_report.h"
#include "store/testing_store.h"

namespace plumaro::importers {
namespace {

using plumaro::testing::Fails;
using store::testing::TestStore;

// Host and size differ from the stored form below; the two share only the part from "/image/" on,
// which is what stored_thumb keeps.
constexpr const char* kShownA =
    "https://thumbnail9.example/thumbnails/remote/230x230ex/image/vendor/a.jpg";
constexpr const char* kStoredA = "https://img.test/thumbnails/remote/120x120/image/vendor/a.jpg";

// The image host must be set before an import, since it becomes part of each rewritten thumbnail
// address and so decides whether a shown picture equals a stored one.
class JetInventoryTest : public ::testing::Test {
 protected:
  TestStore store_;

  void SetUp() override {
    auto s = store_.settings();
    s.image_base_url = "https://img.test";
    set_settings(s);
    // Start from an empty list, because a test below compares the exact number of reports.
    clear_maker_reports();
    // Product A with the jet options Red and Blue, shown with the same thumbnail.
    store_.exec(
        std::string("INSERT INTO prdlist (account, prdcode, prdname, catcode, sellfee) VALUES "
                    "('acc', 'PA', 'A', '56137', 11);"
                    "INSERT INTO optlist (account, optcode, prdcode, dispcode, dispname, optname, "
                    "deltype, price, prdcost, thumb) "
                    "VALUES ('acc', 'R1', 'PA', 'D1', 'A 상품', 'Red', 'jet', 9000, 3000, '") +
        kStoredA +
        "'),"
        "('acc', 'B1', 'PA', 'D1', 'A 상품', 'Blue', 'jet', 9000, 3100, '" +
        kStoredA + "');");
  }

  std::string text(const std::string& sql) {
    auto db = store_.db();
    SQLite::Statement q(db, sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
};

// One import takes items through each outcome: full character fit, tie, dropped, whole-title
// match, no option part and already known.
TEST_F(JetInventoryTest, UnknownItemsAreMatchedToARootOptionOrRegisteredAsUnmatched) {
  JetInventory inv;
  inv.titles = {{"N1", "A, Red XL"},   // every character of Red occurs in RedXL
                {"N2", "A, Bd"},       // Red and Blue both score 1: no single best
                {"N3", "A, Bd2"},      // unmatched and no product shown: not registered
                {"N4", "A, Blue"},     // the title names an option
                {"N5", "외톨이상품"},  // no comma
                {"R1", "A, Red"}};     // known
  for (const char* opt : {"N1", "N2", "N3", "N4", "N5", "R1"}) inv.thumbs[opt] = kShownA;
  // R1 gets a picture of its own, stored before the matching starts; B1 still has the shared one.
  inv.thumbs["R1"] = "https://other.example/image/vendor/r1.jpg";
  // N4 has no display code and must be stored with "0". The 999 for R1 must not replace its stored
  // D1.
  inv.dispcodes = {{"N1", "D1"}, {"N2", "D1"}, {"R1", "999"}};
  inv.prices = {{"N1", 12000}, {"R1", 15000}};
  // Only N2 and N5 can be registered when unmatched; N3 has no product code to point to.
  inv.prdcodes = {{"N2", "P77"}, {"N5", "P88"}};
  ASSERT_TRUE(jetCostUpdate(inv, "acc"));

  auto row = [&](const char* opt) {
    return text(
        std::string(
            "SELECT prdcode || '|' || COALESCE(dispname, '-') || '|' || optname || '|' || deltype "
            "|| '|' || COALESCE(prdcost, '-') || '|' || dispcode FROM optlist WHERE optcode = '") +
        opt + "'");
  };
  // Product, display name and cost come from the root R1; only the option name carries the prefix.
  EXPECT_EQ(row("N1"), "PA|A 상품|(자동생성)Red|jet|3000|D1");
  // The blank after the comma stays in the option name, and the product code is the one the page
  // showed.
  EXPECT_EQ(row("N2"), "P77|(자동생성, 매칭실패)A, Bd|(자동생성, 매칭실패) Bd|jet|0|D1");
  EXPECT_EQ(row("N3"), "<none>");
  // The cost 3100 shows that Blue was the root, not Red.
  EXPECT_EQ(row("N4"), "PA|A 상품|(자동생성)Blue|jet|3100|0");
  EXPECT_EQ(row("N5"), "P88|(자동생성, 매칭실패)외톨이상품|(자동생성, 매칭실패)외톨이상품|jet|0|0");
  EXPECT_EQ(text("SELECT price || thumb FROM optlist WHERE optcode = 'N1'"),
            std::string("12000") + kStoredA);
  EXPECT_EQ(
      text("SELECT prdname || '|' || thumb || '|' || account FROM prdlist WHERE prdcode = 'P77'"),
      std::string("(자동생성, 매칭실패)A|") + kStoredA + "|acc");
  EXPECT_EQ(text("SELECT prdname FROM prdlist WHERE prdcode = 'P88'"),
            "(자동생성, 매칭실패)외톨이상품");
  // The known option: price and thumbnail refreshed, display code and names kept.
  EXPECT_EQ(row("R1"), "PA|A 상품|Red|jet|3000|D1");
  EXPECT_EQ(text("SELECT price || '|' || thumb FROM optlist WHERE optcode = 'R1'"),
            "15000|https://img.test/thumbnails/remote/120x120/image/vendor/r1.jpg");
  // N3 counts although no row was stored for it: the report is sent before the item is dropped.
  EXPECT_EQ(recorded_maker_reports().size(), 3u);  // N2, N3, N5
  EXPECT_EQ(recorded_maker_reports().front(), (MakerReport{kUnmatchedReport, "acc"}));

  // A created option never serves as a root: with only N1 and N4 left under that thumbnail, an
  // item like N1 stays unmatched.
  store_.exec("DELETE FROM optlist WHERE optcode NOT IN ('N1', 'N4')");
  JetInventory again;
  again.titles = {{"N6", "A, Red XL"}};
  again.thumbs = {{"N6", kShownA}};
  again.prdcodes = {{"N6", "P99"}};
  ASSERT_TRUE(jetCostUpdate(again, "acc"));
  EXPECT_EQ(text("SELECT optname FROM optlist WHERE optcode = 'N6'"),
            "(자동생성, 매칭실패) Red XL");
}

// Price and thumbnail come from the capture: a known option shown without them has none now,
// while the names and product cost, which the capture does not carry, stay.
TEST_F(JetInventoryTest, KnownOptionTakesTheCapturesPriceAndThumbnailEvenWhenNone) {
  JetInventory inv;
  inv.titles = {{"R1", "A, Red"}, {"B1", "A, Blue"}};
  // R1 has neither price nor thumbnail in the capture, B1 has both, so one import shows the
  // clearing and the replacing side by side.
  inv.prices = {{"B1", 9500}};
  inv.thumbs = {{"B1", kShownA}};
  ASSERT_TRUE(jetCostUpdate(inv, "acc"));
  // COALESCE turns a cleared price or thumbnail into "-", so it stays distinct from a missing row.
  auto row = [&](const char* opt) {
    return text(std::string("SELECT COALESCE(price, '-') || '|' || COALESCE(thumb, '-') || '|' || "
                            "dispname || '|' || optname || '|' || prdcost FROM optlist "
                            "WHERE optcode = '") +
                opt + "'");
  };
  EXPECT_EQ(row("R1"), "-|-|A 상품|Red|3000");
  EXPECT_EQ(row("B1"), std::string("9500|") + kStoredA + "|A 상품|Blue|3100");
}

// Tests both sides of each limit, where a wrong comparison would show.
TEST(PriceBand, ChargesByPrice) {
  const std::pair<int64_t, int64_t> cases[] = {
      {0, 300},     {4999, 300},  {5000, 400},  {9999, 400},   {10000, 600},
      {14999, 600}, {15000, 800}, {19999, 800}, {20000, 1000}, {500000, 1000}};
  for (const auto& [price, charge] : cases) EXPECT_EQ(price_band_charge(price), charge) << price;
}

TEST_F(JetInventoryTest, EstimatesFollowTheScheduleOfTheDayAndTheCategory) {
  // E1 is the ordinary case, F1 belongs to a fashion product, D1 has a discount on one day and Z1
  // has price 0. The option code D1 has nothing to do with the display code D1 of the fixture.
  store_.exec(
      "INSERT INTO prdlist (account, prdcode, prdname, catcode, sellfee) VALUES ('acc', 'PF', 'F', "
      "'69182', 11);"
      "INSERT INTO optlist (account, optcode, prdcode, deltype, price) VALUES ('acc', 'E1', 'PA', "
      "'jet', 10000),"
      "('acc', 'F1', 'PF', 'jet', 10000), ('acc', 'D1', 'PA', 'jet', 10000), ('acc', 'Z1', 'PA', "
      "'jet', 0);"
      "INSERT INTO discount VALUES ('2025-04-01D1', 'acc', 'D1', '2025-04-01', 8000);");
  JetInventory inv;
  // The cost is the same throughout, so differing results come from price, category and day alone.
  // UNKNOWN has no row and must not make the import fail.
  inv.costs = {{4000, "E1"}, {4000, "F1"}, {4000, "D1"}, {4000, "Z1"}, {4000, "UNKNOWN"}};
  auto estimate = [&](const char* opt) {
    return text(std::string("SELECT jetcost || '/' || returnfee FROM optlist WHERE optcode = '") +
                opt + "'");
  };

  {
    // The pin lasts until the end of the block. The second block imports the same inventory again
    // and overwrites the estimates of the first.
    clock::ScopedPin pin("2025-03-31 12:00:00");
    ASSERT_TRUE(jetCostUpdate(inv, "acc"));
    // 4000 x 1.1 - 1100 (11 % of 10000) = 3300; schedule 1 pair (3300, 4400); band 600.
    EXPECT_EQ(estimate("E1"), "3300/5000");
    EXPECT_EQ(estimate("F1"), "3300/5000");
    EXPECT_EQ(estimate("D1"), "3300/5000");  // the discount is of another day
    EXPECT_EQ(estimate("Z1"), "<none>");     // no price
  }
  {
    clock::ScopedPin pin("2025-04-01 12:00:00");
    ASSERT_TRUE(jetCostUpdate(inv, "acc"));
    // Schedule 2: nearest pair (3100, 4300): 4300 x 3300 / 3100 = 4577.4 -> 4577, + 600.
    EXPECT_EQ(estimate("E1"), "3300/5177");
    EXPECT_EQ(estimate("F1"), "3300/5000");  // fashion keeps schedule 1
    // Today's discounted price 8000: 4400 - 880 = 3520; pair (3700, 4900): 4661.6 -> 4661, + 400.
    EXPECT_EQ(estimate("D1"), "3520/5061");
  }
}

// Mixes number and text forms on purpose: codes, costs and prices each appear both ways and must
// come out in one form.
TEST(JetInventoryJson, ReadsTheSixCollectionsAndRefusesBadShapes) {
  const auto read = jet_inventory_from_json(nlohmann::json::parse(R"({
    "costs": [[4500, "1001"], ["3,000", 1002]], "prices": {"1001": 12900, "1002": "9,900"},
    "titles": [["1001", "A, Red"], [1002, "A, Blue"]], "thumbs": {"1001": "https://x/image/a.jpg"},
    "dispcodes": {"1001": 555}, "prdcodes": {"1002": "77"}})"));
  ASSERT_TRUE(read) << read.error();
  const JetInventory& inv = *read;
  // "3,000" loses its separator, and the numeric code 1002 becomes text.
  EXPECT_EQ(inv.costs,
            (std::vector<std::pair<int64_t, std::string>>{{4500, "1001"}, {3000, "1002"}}));
  EXPECT_EQ(inv.prices.at("1002"), 9900);
  EXPECT_EQ(inv.titles.at(1).first, "1002");
  EXPECT_EQ(inv.dispcodes.at("1001"), "555");
  EXPECT_EQ(inv.prdcodes.at("1002"), "77");

  // In order: not an object, "prdcodes" absent, a cost entry without its option code, and a price
  // that is no number.
  const char* bad[] = {
      R"([])", R"({"costs": [], "prices": {}, "titles": [], "thumbs": {}, "dispcodes": {}})",
      R"({"costs": [[1]], "prices": {}, "titles": [], "thumbs": {}, "dispcodes": {}, "prdcodes": {}})",
      R"({"costs": [], "prices": {"1": "abc"}, "titles": [], "thumbs": {}, "dispcodes": {}, "prdcodes": {}})"};
  for (const char* b : bad)
    EXPECT_THAT(jet_inventory_from_json(nlohmann::json::parse(b)), Fails()) << b;
}

}  // namespace
}  // namespace plumaro::importers
