/*
 * Runs the built plumaroctl as a child process and checks what `import` prints, its exit code and,
 * for a good import, the rows left in the store. The fixture builds the shell command and gives a
 * test its own empty home, so tests share no store. Exit 1 stands for an import that ran and
 * failed, exit 2 for a command line that was refused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/testing/testing.h"

namespace plumaro::cli {
namespace {

using plumaro::testing::build_dir;
using plumaro::testing::source_dir;
using ::testing::HasSubstr;

struct Outcome {
  int code;
  std::string output;
};

// plumaroctl runs from a working directory of its own, with --home on an empty folder: the files
// shipped with the program (the category fee file) come from its installation, the build's bin/.
class ImportCommand : public ::testing::Test {
 protected:
  Outcome plumaroctl(const std::string& args) {
    Outcome r{};
    const int status = plumaro::testing::run_command(
        "cd '" + elsewhere.path().string() + "' && '" + (build_dir() / "bin/plumaroctl").string() +
            "' --home '" + home.path().string() + "' " + args + " 2>&1",
        &r.output);
    // An exited child's wait status is reduced to its exit code and other values pass through: on
    // Linux 512 becomes 2, and a plain 2, whose low bits read as a signal, stays 2.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
    return r;
  }
  plumaro::testing::TempDir home, elsewhere;
};

TEST_F(ImportCommand, ImportsAndPrintsTheResultWord) {
  const auto page = source_dir() / "importers/testdata/products_page.json";
  const auto r = plumaroctl("import products '" + page.string() + "' --account seller1");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "true\n");
  SQLite::Database db((home.path() / "data/db.db").string());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM optlist WHERE account = 'seller1'").getInt(), 3);
}

TEST_F(ImportCommand, AMissingShippedFileIsNamed) {
  // Points the shipped folder at a path that is never created, so the error has to name the
  // configured location in full.
  plumaro::testing::write_file(
      home.path() / "plumaro.toml",
      "[paths]\nshipped_folder = \"" + (home.path() / "no-install").string() + "\"\n");
  const auto page = source_dir() / "importers/testdata/products_page.json";
  const auto r = plumaroctl("import products '" + page.string() + "' --account seller1");
  EXPECT_NE(r.code, 0) << r.output;
  EXPECT_THAT(r.output, HasSubstr((home.path() / "no-install/static/coupangfee.db").string()));
}

TEST_F(ImportCommand, FailedImportExitsOneWithItsReason) {
  plumaro::testing::write_file(home.path() / "price.xlsx", "not a workbook");
  const auto r =
      plumaroctl("import price '" + (home.path() / "price.xlsx").string() + "' --account seller1");
  EXPECT_EQ(r.code, 1) << r.output;
  // Matching across the line break pins the order: the result word first, then a reason that
  // starts with the bare file name.
  EXPECT_THAT(r.output, HasSubstr("false\nprice.xlsx"));
}

TEST_F(ImportCommand, UsageErrorsExitTwo) {
  const auto page = (source_dir() / "importers/testdata/products_page.json").string();
  // In turn: an unknown kind, no --account, a file that does not exist. The last literal is
  // wrapped in std::string because the list's elements must share one type.
  for (const std::string& args :
       {"import invoices '" + page + "' --account a", "import products '" + page + "'",
        std::string("import products /nonexistent/file.json --account a")}) {
    SCOPED_TRACE(args);
    const auto r = plumaroctl(args);
    EXPECT_EQ(r.code, 2) << r.output;
  }
}

}  // namespace
}  // namespace plumaro::cli
