/*
 * Drives the cost functions against a test database and export folders below its own folder. The
 * workbook tests export, change cells the way a seller would, read the file back and compare
 * optlist through SQL. The rest cover single edits, defaults and the two lists. Tests that need
 * the template must call install_template themselves, since its absence is what leads to the plain
 * workbook.
 */
#include "importers/costs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/settings.h"
#include "importers/jet_testing.h"
#include "store/testing_store.h"

namespace plumaro::importers {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using store::testing::TestStore;

class CostsTest : public ::testing::Test {
 protected:
  // Fixes the time that goes into the exported file's name, here 20250620090807, so that tests can
  // compare whole paths.
  clock::ScopedPin pin_{"2025-06-20 09:08:07"};
  TestStore store_;

  // Only sets the folder paths and does not create the folders, so a test can put a plain file in
  // the place of one.
  void SetUp() override {
    auto s = store_.settings();
    s.export_folder = store_.folder() / "downloaded_files";
    s.fallback_export_folder = store_.folder() / "fallback";
    set_settings(s);
    // Mixes the cases the export has to handle: direct and jet options, missing costs, a product
    // without a fee, and an option of another account whose product 300 is not in prdlist.
    store_.exec(
        "INSERT INTO prdlist (account, prdcode, prdname, sellfee, createat) VALUES "
        "('acc', '100', '사과', 11.880000000000003, '2024-01-01'), ('acc', '200', '배', NULL, "
        "NULL);"
        "INSERT INTO optlist (account, optcode, prdcode, sellerprdcode, optname, deltype, price, "
        "prdcost, realshipcost) VALUES "
        "('acc', '1001', '100', 'S1', '1kg', 'direct', 10000, 3000, 2500),"
        "('acc', '1002', '100', 'S2', '2kg', 'jet', 18000, 5000, NULL),"
        "('acc', '2001', '200', NULL, '한 개', 'direct', 5000, NULL, NULL),"
        "('acc', '2002', '200', NULL, '두 개', 'jet', 9000, 2000, NULL),"
        "('other', '3001', '300', NULL, 'x', 'direct', 1, 1, 1);");
  }

  // A failed ASSERT in a helper leaves only the helper, so the calling test would still go on
  // after it.
  void install_template() {
    const auto from =
        plumaro::testing::build_dir() / "bin" / "static" / "excelfile" / "edit_cost_file.xlsx";
    ASSERT_TRUE(fs::exists(from)) << "the build writes " << from;
    fs::create_directories(settings().static_folder() / "excelfile");
    fs::copy_file(from, settings().static_folder() / "excelfile" / "edit_cost_file.xlsx");
  }

  std::string text(const std::string& sql) {
    auto db = store_.db();
    SQLite::Statement q(db, sql);
    return q.executeStep() && !q.getColumn(0).isNull() ? q.getColumn(0).getString() : "<none>";
  }
  // Shows NULL as "null" and an empty text as nothing, so "2100|" means that the shipping cost was
  // stored as an empty text.
  std::string costs(const char* opt) {
    return text(std::string("SELECT COALESCE(prdcost, 'null') || '|' || COALESCE(realshipcost, "
                            "'null') FROM optlist "
                            "WHERE optcode = '") +
                opt + "'");
  }
};

TEST_F(CostsTest, TemplateWorkbookRoundTrip) {
  install_template();
  fs::create_directories(settings().export_folder);
  // This older workbook has to be deleted by the export, while notes.txt next to it has to stay.
  plumaro::testing::write_file(
      settings().export_folder / "Plumaro_상품_기본비용입력_20240101000000.xlsx", "old");
  plumaro::testing::write_file(settings().export_folder / "notes.txt", "not ours");

  const auto exported = prdToExcel("acc");
  ASSERT_TRUE(exported) << exported.error();
  const std::string& path = *exported;
  EXPECT_EQ(fs::path(path),
            settings().export_folder / "Plumaro_상품_기본비용입력_20250620090807.xlsx");
  EXPECT_EQ(text("SELECT fname FROM file_name"), "Plumaro_상품_기본비용입력_20250620090807.xlsx");
  EXPECT_FALSE(
      fs::exists(settings().export_folder / "Plumaro_상품_기본비용입력_20240101000000.xlsx"));
  EXPECT_TRUE(fs::exists(settings().export_folder / "notes.txt"));

  const json book = testing::read_workbook(path);
  ASSERT_TRUE(book.contains("Sheet1")) << book.dump();
  const auto& rows = book["Sheet1"];
  // Checked before the rows are indexed. The JSON counts from 0, so rows[5] is sheet row 6, the
  // first data row.
  ASSERT_GE(rows.size(), 9u);
  EXPECT_EQ(rows[4][0], "구분");  // the template's header row stays
  EXPECT_EQ(rows[5],
            json::array({2, "acc", "200", "2001", "0", "배", "한 개", "direct", 5000, 0, 0}));
  // Option 2002 belongs to the same product as the row above and keeps band 2; product 100 below
  // switches to 1.
  EXPECT_EQ(rows[6][0], 2);
  EXPECT_EQ(rows[6][3], "2002");
  EXPECT_EQ(rows[7], json::array({1, "acc", "100", "1001", "S1", "사과", "1kg", "direct", 10000,
                                  3000, 2500}));
  EXPECT_EQ(rows[8][0], 1);
  EXPECT_EQ(rows.size(), 9u);  // the other account's option is not exported

  // The seller fills costs in: a shipping cost typed for a jet option is not taken, an emptied
  // product cost clears the stored one.
  testing::edit_workbook(path, {{"Sheet1",
                                 {{"J6", 1500},
                                  {"K6", 3300},
                                  {"J7", 2100},
                                  {"K7", 4000},
                                  {"J8", nullptr},
                                  {"D9", 1002.0}}}});
  ASSERT_TRUE(savePrdInfobyUser());
  EXPECT_EQ(costs("2001"), "1500|3300");
  // The 4000 typed into K7 is gone because 2002 is a jet option, but its product cost from J7 was
  // taken.
  EXPECT_EQ(costs("2002"), "2100|");
  // J8 was emptied, which clears the product cost; K8 was left alone and returns the exported
  // 2500.
  EXPECT_EQ(costs("1001"), "null|2500");
  // Found through D9, which holds the code as the number 1002.0.
  EXPECT_EQ(costs("1002"), "5000|");
  EXPECT_EQ(text("SELECT COUNT(*) FROM file_name"), "0");
  EXPECT_FALSE(fs::exists(path));
  // Nothing recorded any more: a second read-back fails.
  EXPECT_FALSE(savePrdInfobyUser());
}

TEST_F(CostsTest, PlainWorkbookWhenTheTemplateIsMissing) {
  const auto exported = prdToExcel("all");
  ASSERT_TRUE(exported) << exported.error();
  const std::string& path = *exported;
  EXPECT_EQ(fs::path(path), settings().export_folder / kPlainCostWorkbook);
  const json rows = testing::read_workbook(path)["Sheet1"];
  // The header and five options, as "all" includes the other account.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0][9], "판매자 배송상품의 실배송비(택배비 + 택배 포장비, 제트상품 미입력 O)");
  // Product 300 sorts first and has no entry in prdlist, so its name is exported as "0".
  EXPECT_EQ(rows[1], json::array({"other", "300", "3001", "0", "0", "x", "direct", 1, 1, 1}));

  // The recorded name is not there; the plain workbook of the first folder is found instead.
  testing::edit_workbook(path, {{"Sheet1", {{"I3", 777}, {"J3", 1234}}}});
  ASSERT_TRUE(savePrdInfobyUser());
  EXPECT_EQ(costs("2001"), "777|1234");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CostsTest, FallbackFolderWhenTheFirstCannotBeUsed) {
  install_template();
  // With a file at this path the folder can neither be created nor written into, which forces the
  // second one.
  plumaro::testing::write_file(settings().export_folder, "a file where the folder should be");
  const auto exported = prdToExcel("acc");
  ASSERT_TRUE(exported) << exported.error();
  const std::string& path = *exported;
  EXPECT_EQ(fs::path(path),
            settings().fallback_export_folder / "Plumaro_상품_기본비용입력_20250620090807.xlsx");
  testing::edit_workbook(path, {{"Sheet1", {{"J6", 10}}}});
  ASSERT_TRUE(savePrdInfobyUser());
  EXPECT_EQ(costs("2001"), "10|0");  // the export wrote the missing shipping cost as 0

  // Neither folder usable: the failure text for the page.
  auto s = settings();
  // A path below a plain file cannot become a folder, so the template copy and the plain workbook
  // both fail.
  s.fallback_export_folder = s.export_folder / "below-a-file";
  set_settings(s);
  const auto refused = prdToExcel("acc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kExportFailed);
}

TEST_F(CostsTest, ReadBackIsAllOrNothing) {
  // An option without an account leaves a blank row in the export.
  store_.exec(
      "INSERT INTO optlist (account, optcode, prdcode, deltype) VALUES (NULL, '1500', '150', "
      "'direct')");
  install_template();
  const auto exported = prdToExcel("all");
  ASSERT_TRUE(exported) << exported.error();
  const std::string& path = *exported;
  testing::edit_workbook(path, {{"Sheet1", {{"J6", 1}, {"J7", 2}}}});
  EXPECT_FALSE(savePrdInfobyUser());
  EXPECT_EQ(costs("3001"), "1|1");
  EXPECT_TRUE(fs::exists(path));  // kept, with its name, for another try

  // No export recorded at all.
  store_.exec("DELETE FROM file_name");
  EXPECT_FALSE(savePrdInfobyUser());
}

TEST_F(CostsTest, SingleCostEditsAndDefaults) {
  struct Case {
    const char* column;
    const char* value;
    bool saved;
    const char* stored;
  };
  // The "stock" and "prdcost = 0, price" cases show that only exact names from the list pass, not
  // other columns or pieces of SQL. For refused cases `stored` is not compared.
  const Case cases[] = {
      {"prdcost", "4200", true, "4200"},     {"realshipcost", " 3100 ", true, "3100"},
      {"jetcost", "", true, "<none>"},       {"returnfee", "1200", true, "1200"},
      {"stock", "5", false, "<none>"},       {"prdcost = 0, price", "1", false, "<none>"},
      {"delprice", "12.5", false, "<none>"}, {"price", "abc", false, "<none>"},
  };
  for (const auto& c : cases) {
    const auto result = savecost("1002", c.column, c.value);
    EXPECT_EQ(result.ok(), c.saved) << c.column;
    EXPECT_EQ(result.error().empty(), c.saved) << c.column;
    if (c.saved) {
      EXPECT_EQ(text(std::string("SELECT ") + c.column + " FROM optlist WHERE optcode = '1002'"),
                c.stored);
    }
  }
  // Neither the refused "abc" nor the refused column text has touched the price.
  EXPECT_EQ(text("SELECT price FROM optlist WHERE optcode = '1002'"), "18000");
  EXPECT_FALSE(savecost("no-such-option", "prdcost", "1"));

  EXPECT_EQ(default_val(),
            (nlohmann::ordered_json{{"prdcost", 30}, {"realshipcost", 3000}, {"jetcost", 4500}}));
  EXPECT_TRUE(save_defualt_value({{"prdcost", "25"}}));
  EXPECT_EQ(default_val(),
            (nlohmann::ordered_json{{"prdcost", 25}, {"realshipcost", 3000}, {"jetcost", 4500}}));
  // The word for three thousand is not a number, so realshipcost keeps 3000, while jetcost from
  // the same call is stored.
  EXPECT_TRUE(save_defualt_value({{"realshipcost", "삼천"}, {"jetcost", "4000"}}));
  EXPECT_EQ(default_val(),
            (nlohmann::ordered_json{{"prdcost", 25}, {"realshipcost", 3000}, {"jetcost", 4000}}));
  // A column of the defaults table that the function does not write keeps its value.
  EXPECT_EQ(text("SELECT sellfee FROM df"), "11");
}

TEST_F(CostsTest, ProductAndOptionLists) {
  const auto products = ajax_prdlist("acc");
  ASSERT_EQ(products.size(), 2u);
  // Comparing the dumped text also checks the order of the keys and that the missing thumb is the
  // number 0.
  EXPECT_EQ(
      products[0].dump(),
      R"({"account":"acc","prdcode":"100","prdname":"사과","sellfee":11.88,"thumb":0,"createat":"2024-01-01"})");
  EXPECT_EQ(products[1]["sellfee"], 0);
  // Both products belong to "acc"; the other account has an option but no product, hence 0 below.
  EXPECT_EQ(ajax_prdlist("all").size(), 2u);
  EXPECT_EQ(ajax_prdlist("other").size(), 0u);

  const auto options = ajax_optlist("200");
  EXPECT_EQ(options.count, 2u);
  EXPECT_EQ(
      options.rows[0].dump(),
      R"({"optcode":"2001","optname":"한 개","deltype":"direct","price":5000,"delprice":0,"prdcost":0,)"
      R"("realshipcost":0,"jetcost":0,"returnfee":0,"onsale":0})");
}

}  // namespace
}  // namespace plumaro::importers
