// Download folder helpers: the clean-up pass on today's and older files, finding, renaming and
// waiting for workbooks, and emptying a folder.
#include "collect/download_folder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "collect/testing/store.h"
#include "common/clock.h"
#include "common/testing/testing.h"

namespace plumaro::collect {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

void add_accounts(const fs::path& db, std::initializer_list<const char*> sids) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
  for (const char* sid : sids) {
    SQLite::Statement ins(conn, "INSERT INTO account (sid, password) VALUES (?, 'x')");
    ins.bind(1, sid);
    ins.exec();
  }
}

const char* kFiles[] = {
    "price_inventory_1702.xlsx",       // portal name, never renamed
    "seller01_price.xlsx",             // renamed for a known account
    "seller02_order.xlsx.crdownload",  // unfinished download, named for an account
    "a1b2.xlsx.crdownload",            // unfinished download, no account
    "notes.txt",                       // another file type
    "sub/seller01_old.xlsx",           // subfolder: named
    "sub/Sales_by_product.xlsx",       // subfolder: not named
};

TEST(OrganizeFolder, TodayKeepsOnlyWorkbooksNamedForAccounts) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  add_accounts(db, {"seller01", "seller02"});
  fs::path folder = dir / "downloaded_files";
  for (const char* f : kFiles) write_file(folder / f, "x");
  organize_folder(folder);
  EXPECT_EQ(files_under(folder),
            (std::set<std::string>{"seller01_price.xlsx", "seller02_order.xlsx.crdownload",
                                   "notes.txt", "sub/seller01_old.xlsx"}));
}

TEST(OrganizeFolder, WithoutAccountsEveryWorkbookGoes) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  fs::path folder = dir / "downloaded_files";
  for (const char* f : kFiles) write_file(folder / f, "x");
  organize_folder(folder);
  EXPECT_EQ(files_under(folder), std::set<std::string>{"notes.txt"});
}

TEST(OrganizeFolder, FilesOfAnEarlierDayAllGoEvenNamedOnes) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  add_accounts(db, {"seller01", "seller02"});
  fs::path folder = dir / "downloaded_files";
  for (const char* f : kFiles) write_file(folder / f, "x");
  // Tomorrow, everything written now is from yesterday.
  clock::ScopedPin pin(clock::add_days(clock::today(), 1) + " 09:00:00");
  organize_folder_in_background(folder);
  EXPECT_TRUE(testing::wait_for([&] { return files_under(folder).empty(); }));
  EXPECT_TRUE(fs::is_directory(folder / "sub"));
}

TEST(OrganizeFolder, UnreadableFolderOrStoreEndsSilently) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  organize_folder(dir / "missing");
  write_file(dir / "dl" / "x.xlsx", "x");
  SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("DROP TABLE account");
  organize_folder(dir / "dl");
  EXPECT_TRUE(fs::exists(dir / "dl" / "x.xlsx"));
}

TEST(ReportFiles, FindRenameAndWait) {
  testing::TempDir dir;
  fs::path folder = dir / "dl";
  EXPECT_FALSE(find_report_files("price", dir / "missing").has_value());
  write_file(folder / "price_inventory_a.xlsx.crdownload", "x");
  write_file(folder / "price_inventory.csv", "x");
  EXPECT_FALSE(find_report_files("price_inventory", folder).has_value());  // not workbooks
  write_file(folder / "sub" / "deep_price_inventory.xlsx", "x");
  EXPECT_EQ(find_report_files("price_inventory", folder),
            folder / "sub" / "deep_price_inventory.xlsx");

  // Renaming never replaces an existing file.
  write_file(folder / "taken.xlsx", "old");
  write_file(folder / "new.xlsx", "new");
  EXPECT_FALSE(rename_xlsx_file(folder / "new.xlsx", "taken.xlsx").has_value());
  EXPECT_EQ(testing::read_file(folder / "taken.xlsx"), "old");
  EXPECT_EQ(rename_xlsx_file(folder / "new.xlsx", "fresh.xlsx"), folder / "fresh.xlsx");
  EXPECT_FALSE(fs::exists(folder / "new.xlsx"));
  EXPECT_FALSE(rename_xlsx_file(folder / "gone.xlsx", "other.xlsx").has_value());
}

TEST(ReportFiles, WaitDownload) {
  testing::TempDir dir;
  fs::path folder = dir / "dl";
  fs::create_directories(folder);

  // Already there under the target name: returned at once, nothing renamed.
  write_file(folder / "seller01_price.xlsx", "done");
  write_file(folder / "price_inventory_9.xlsx", "new");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_download("price_inventory", "seller01_price", folder),
            folder / "seller01_price.xlsx");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(fs::exists(folder / "price_inventory_9.xlsx"));

  // Two candidates: the first one listed is taken, the other stays.
  write_file(folder / "price_inventory_8.xlsx", "other");
  auto first = find_report_files("price_inventory", folder);
  ASSERT_TRUE(first.has_value());
  auto renamed = wait_download("price_inventory", "seller02_price", folder, 2);
  EXPECT_EQ(renamed, folder / "seller02_price.xlsx");
  EXPECT_FALSE(fs::exists(*first));
  EXPECT_EQ(files_under(folder).size(), 3u);

  // A download that finishes while we wait.
  write_file(folder / "Orders_2026.xlsx.crdownload", "partial");
  std::thread browser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    fs::rename(folder / "Orders_2026.xlsx.crdownload", folder / "Orders_2026.xlsx");
  });
  EXPECT_EQ(wait_download("Orders_", "seller01_order", folder, 5), folder / "seller01_order.xlsx");
  browser.join();

  // Nothing arrives.
  EXPECT_FALSE(wait_download("coupon", "seller01_coupon", folder, 1).has_value());
}

TEST(DeleteAllFiles, EmptiesOrCreates) {
  testing::TempDir dir;
  EXPECT_TRUE(delete_all_files(dir / "downloaded_files"));
  EXPECT_TRUE(fs::is_directory(dir / "downloaded_files"));
  write_file(dir / "downloaded_files" / "a.xlsx", "x");
  write_file(dir / "downloaded_files" / "sub" / "b.txt", "x");
  EXPECT_TRUE(delete_all_files(dir / "downloaded_files"));
  EXPECT_TRUE(files_under(dir / "downloaded_files").empty());
}

}  // namespace
}  // namespace plumaro::collect
