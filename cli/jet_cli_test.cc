/*
 * Checks the jet imports at two levels: through the plumaroctl program, by exit code and printed
 * text, and by calling run_jet_import directly for its refusals. The program cases run in table
 * order on one store and one export folder, so a row can depend on what an earlier one left
 * behind. The direct cases need no store, since they are turned away before an importer is called.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/jet_import_cmd.h"
#include "common/testing/result_matchers.h"
#include "common/testing/testing.h"

namespace plumaro::cli {
namespace {

using plumaro::testing::TempDir;

// Runs plumaroctl on a program folder of its own, with the fallback export folder inside it.
class JetCliTest : public ::testing::Test {
 protected:
  TempDir dir_;

  void SetUp() override {
    // Written before the first command, because run() hands this file to the program through
    // PLUMARO_CONFIG.
    plumaro::testing::write_file(dir_ / "plumaro.toml", "[paths]\nfallback_export_folder = \"" +
                                                            (dir_ / "fallback").string() + "\"\n");
    ASSERT_EQ(run("init"), 0) << out_;
    // The category fee data shipped beside the program, as the build made it.
    std::filesystem::create_directories(dir_ / "static");
    std::filesystem::copy_file(plumaro::testing::build_dir() / "bin" / "static" / "coupangfee.db",
                               dir_ / "static" / "coupangfee.db");
  }
  int run(const std::string& args) {
    // Emptied first so a case cannot pass on text left by the command before it.
    out_.clear();
    return plumaro::testing::run_command(
        "PLUMARO_CONFIG='" + (dir_ / "plumaro.toml").string() + "' '" +
            (plumaro::testing::build_dir() / "bin" / "plumaroctl").string() + "' --home '" +
            dir_.path().string() + "' " + args,
        &out_);
  }
  std::string out_;
};

TEST_F(JetCliTest, RecomputeAndCostWorkbookCommands) {
  struct Case {
    const char* args;
    int rc;
    const char* says;
  };
  // The order matters for the three `costs import` rows: the first finds no workbook (1), the
  // export after it writes one, the second reads it back (0), and the third, with no new export
  // between, writes nothing (1). The last row has its period, so it gets past that check and fails
  // in the importer, which is given JSON instead of a workbook.
  const Case cases[] = {
      {"recompute --account acc", 0, "recomputed the totals of acc"},
      {"recompute", 2, "--account"},
      {"costs import", 1, "no cost workbook was read back"},
      {"costs export --account all", 0, "Plumaro_상품_기본비용입력_"},
      {"costs import", 0, "product costs read back"},
      {"costs import", 1, "nothing was written"},
      {"costs", 2, "subcommand"},
      {"import jet-inventory INV --account acc", 0, "imported 1 items and 1 cost estimates"},
      {"import jet-storage INV --account acc", 1, "needs the period: --start and --end"},
      {"import jet-storage INV --account acc --start 2025-06-01 --end 2025-06-15", 1,
       "jet-storage import of"},
  };
  // One cost and one title, both for item "1", give the "1 items and 1 cost estimates" expected
  // above.
  plumaro::testing::write_file(
      dir_ / "inventory.json",
      R"({"costs": [[4000, "1"]], "prices": {"1": 9000}, "titles": [["1", "A, Red"]],)"
      R"( "thumbs": {}, "dispcodes": {}, "prdcodes": {"1": "77"}})");
  for (const auto& c : cases) {
    std::string args = c.args;
    // The search is case-sensitive, so the "inv" in jet-inventory is left alone and the
    // placeholder becomes the file's path.
    if (auto at = args.find("INV"); at != std::string::npos)
      args.replace(at, 3, (dir_ / "inventory.json").string());
    EXPECT_EQ(run(args), c.rc) << c.args << ": " << out_;
    EXPECT_NE(out_.find(c.says), std::string::npos) << c.args << ": " << out_;
  }
}

TEST(JetImportKinds, RefusesWhatCannotBeImported) {
  TempDir dir;
  plumaro::testing::write_file(dir / "bad.json", "{not json");
  struct Case {
    const char* kind;
    std::string file;
    const char* account;
    const char* start;
    const char* says;
  };
  // bad.json exists, so its rows pass the file check and reach the refusal they name. The end date
  // is the same for all rows, so an empty start is enough to be asked for the period.
  const Case cases[] = {
      {"jet-sellfee", (dir / "none.xlsx").string(), "acc", "2025-06-01", "no such file"},
      {"jet-sellfee", (dir / "bad.json").string(), "all", "2025-06-01", "one seller account"},
      {"jet-storage", (dir / "bad.json").string(), "acc", "", "--start and --end"},
      {"jet-inventory", (dir / "bad.json").string(), "acc", "", "is not JSON"},
      {"jet-unknown", (dir / "bad.json").string(), "acc", "", "unknown import kind"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(run_jet_import(c.kind, c.file, c.account, c.start, "2025-06-15"),
                plumaro::testing::FailsWithDetail(c.says))
        << c.kind;
  }
  EXPECT_TRUE(jet_kind_needs_period("jet-compensation"));
  EXPECT_FALSE(jet_kind_needs_period("jet-inventory"));
}

}  // namespace
}  // namespace plumaro::cli
