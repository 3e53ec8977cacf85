// The default-cost and data-reset pages: the reset empties the download folders only after the
// store reset worked, says what it could not remove, and a full reset ends the program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/app_test_support.h"
#include "store/db.h"
#include "store/testing_store.h"

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using plumaro::testing::write_file;
using testing::AppFixture;
using testing::Browser;

bool has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// Both download folders lie inside the test store's folder, and the stored user's password is
// Secret1, which a full reset must be given. Quitting only raises a counter, so the test process
// survives and can check how often it was asked.
class DataReset : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSettings s = store_.settings();
    // The helpers below spell out these two folder names again, so a change here must be made
    // there too.
    s.export_folder = store_.folder() / "downloaded_files";
    s.fallback_export_folder = store_.folder() / "scheduled_downloads";
    store_.use_settings(s);
    store_.exec("INSERT INTO pluser (email, password) VALUES ('me@example.com', 'Secret1')");
    services_.quit_program = [this] { ++quits_; };
  }
  // A downloaded workbook in each folder.
  void fill_folders() {
    write_file(store_.folder() / "downloaded_files" / "a.xlsx", "x");
    write_file(store_.folder() / "scheduled_downloads" / "b.xlsx", "x");
  }
  bool folders_full() {
    return fs::exists(store_.folder() / "downloaded_files" / "a.xlsx") &&
           fs::exists(store_.folder() / "scheduled_downloads" / "b.xlsx");
  }
  // Not the opposite of folders_full: with one of the two files gone, both are false. That is why
  // the test checks both when nothing may be deleted.
  bool folders_empty() {
    return !fs::exists(store_.folder() / "downloaded_files" / "a.xlsx") &&
           !fs::exists(store_.folder() / "scheduled_downloads" / "b.xlsx");
  }

  store::testing::TestStore store_;
  int quits_ = 0;
  Services services_;
};

TEST_F(DataReset, TheStoreFirstThenTheFolders) {
  AppFixture f(services_);
  Browser b(f);
  struct Case {
    const char* name;
    httplib::Params form;
    const char* message;
    bool emptied;
  };
  // The wrong password differs from the stored one only in the case of its first letter. The
  // three-day reset must leave the user in the store, because the full reset after the loop still
  // needs the password.
  const Case cases[] = {
      {"bad number of days",
       {{"resettype", "part"}, {"days", "abc"}},
       "데이터를 삭제하지 못했습니다",
       false},
      {"wrong password",
       {{"resettype", "reset"}, {"password", "secret1"}},
       "대문자/소문자가 구분된 Plumaro 비밀번호를 확인해주세요.",
       false},
      {"unknown kind", {{"resettype", "all"}}, "초기화 방식을 선택해 주세요.", false},
      {"three days",
       {{"resettype", "part"}, {"days", "3"}},
       "3 일간의 데이터가 삭제되었습니다.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, so that an earlier reset can't make the folders look emptied by this
    // one.
    fill_folders();
    const auto page = b.post("/initialize_page", c.form);
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, c.message));
    EXPECT_EQ(folders_empty(), c.emptied);
    if (!c.emptied) {
      EXPECT_TRUE(folders_full());
    }
  }
  // Neither a refused request nor a partial reset may end the program. The full reset therefore
  // stays out of the table and comes last.
  EXPECT_EQ(quits_, 0);

  fill_folders();
  const auto page = b.post("/initialize_page", {{"resettype", "reset"}, {"password", "Secret1"}});
  EXPECT_TRUE(has(page.body, "data-closing"));
  EXPECT_TRUE(folders_empty());
  EXPECT_EQ(quits_, 1);
}

TEST_F(DataReset, SaysWhichFilesItCouldNotRemove) {
  // Root ignores the permission bits, so the file would be removed and there would be nothing to
  // report.
  if (geteuid() == 0) GTEST_SKIP() << "root removes files from a read-only folder";
  AppFixture f(services_);
  Browser b(f);
  const fs::path locked = store_.folder() / "downloaded_files" / "locked";
  write_file(locked / "held.xlsx", "x");
  // Read and execute without write: the folder can still be listed, but no entry can be removed
  // from it. Without the read right the walk couldn't find held.xlsx to name it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const auto page = b.post("/initialize_page", {{"resettype", "part"}, {"days", "1"}});
  // Restored before the checks, so that the test's folder can be cleaned up whatever their
  // outcome.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_TRUE(has(page.body, "지우지 못한 파일이 있습니다"));
  EXPECT_TRUE(has(page.body, "held.xlsx"));
}

TEST(DefaultCosts, ShowsAndSavesTheDefaults) {
  store::testing::TestStore store;
  AppFixture f(Services{});
  Browser b(f);
  EXPECT_TRUE(has(b.get("/default").body, "value=\"3000\""));
  // Sends one of the three fields, which shows that a form with the others missing is accepted.
  EXPECT_EQ(b.post("/default_setting", {{"realshipcost", "3500"}}).body, "success");
  EXPECT_TRUE(has(b.get("/default").body, "value=\"3500\""));
}

}  // namespace
}  // namespace plumaro::app
