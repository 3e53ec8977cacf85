// Download folder helpers: the clean-up pass on today's and older files, finding, renaming and
// waiting for workbooks, and emptying a folder.
#include "collect/download_folder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "collect/testing/store.h"
#include "common/clock.h"
#include "common/testing/testing.h"

namespace plumaro::collect {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// Runs the download folder helpers on real files in temporary folders and compares what is left,
// listed as paths relative to the folder so that subfolders show. The clean-up tests also need a
// prepared store, because the pass reads the account names from it, and they reach a later day by
// pinning the clock. The waiting tests replace the pause with a fake that adds up time and plays
// the browser's actions, so they check exact durations without sleeping.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), folder).string());
  return out;
}

// The pass looks for ".xlsx" anywhere in the path, so both partial downloads are held to the
// account rule: seller02_order.xlsx.crdownload stays and a1b2.xlsx.crdownload goes. On the same
// day notes.txt is not held to it and stays.
const char* kFiles[] = {
    "price_inventory_1702.xlsx",       // portal name, never renamed
    "seller01_price.xlsx",             // renamed for a known account
    "seller02_order.xlsx.crdownload",  // unfinished download, named for an account
    "a1b2.xlsx.crdownload",            // unfinished download, no account
    "notes.txt",                       // another file type
    "sub/seller01_old.xlsx",           // subfolder: named
    "sub/Sales_by_product.xlsx",       // subfolder: not named
};

TEST(OrganizeFolder, KeepsTodaysWorkbooksNamedForAccounts) {
  struct Case {
    const char* what;
    std::vector<const char*> accounts;
    int days_later;   // the pass runs this many days after the files were written
    bool background;  // through organize_folder_in_background
    std::set<std::string> kept;
  } cases[] = {
      {"today, two accounts",
       {"seller01", "seller02"},
       0,
       false,
       {"seller01_price.xlsx", "seller02_order.xlsx.crdownload", "notes.txt",
        "sub/seller01_old.xlsx"}},
      {"today, no account: every workbook goes", {}, 0, false, {"notes.txt"}},
      {"a later day: everything goes, named or not", {"seller01", "seller02"}, 1, true, {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    auto db = prepare_store(dir.path());
    SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);
    for (const char* sid : c.accounts) {
      SQLite::Statement ins(conn, "INSERT INTO account (sid, password) VALUES (?, 'x')");
      ins.bind(1, sid);
      ins.exec();
    }
    fs::path folder = dir / "downloaded_files";
    for (const char* f : kFiles) write_file(folder / f, "x");
    std::optional<clock::ScopedPin> pin;
    // Moves today forward instead of dating the files back, since a creation time cannot be set
    // through the usual file calls. The pin lives to the end of the loop body, so it still holds
    // while the background pass works.
    if (c.days_later != 0) pin.emplace(clock::add_days(clock::today(), c.days_later) + " 09:00:00");
    if (c.background) {
      organize_folder_in_background(folder);
      // The thread is detached and cannot be joined, so the test polls until the folder reaches
      // the expected state.
      EXPECT_TRUE(testing::wait_for([&] { return files_under(folder) == c.kept; })) << c.what;
    } else {
      organize_folder(folder);
      EXPECT_EQ(files_under(folder), c.kept) << c.what;
    }
    EXPECT_TRUE(fs::is_directory(folder / "sub")) << c.what;  // folders stay
  }
}

TEST(OrganizeFolder, UnreadableFolderOrStoreEndsSilently) {
  testing::TempDir dir;
  auto db = prepare_store(dir.path());
  // Listing a folder that does not exist throws inside the pass, which must catch it; an exception
  // getting out would fail the test here.
  organize_folder(dir / "missing");
  write_file(dir / "dl" / "x.xlsx", "x");
  SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("DROP TABLE account");
  organize_folder(dir / "dl");
  // The accounts are read before a file is looked at, so the failed query leaves the folder
  // untouched. Were the failure taken for an empty account list, this workbook would be deleted as
  // named for nobody.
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
  // The only name that both ends in ".xlsx" and holds the fragment, so the result does not depend
  // on the listing order.
  EXPECT_EQ(find_report_files("price_inventory", folder),
            folder / "sub" / "deep_price_inventory.xlsx");

  // Renaming never replaces an existing file.
  write_file(folder / "taken.xlsx", "old");
  write_file(folder / "new.xlsx", "new");
  EXPECT_FALSE(rename_xlsx_file(folder / "new.xlsx", "taken.xlsx").has_value());
  EXPECT_EQ(testing::read_file(folder / "taken.xlsx"), "old");
  // The refused rename above must have left new.xlsx in place, or this one would have no source.
  EXPECT_EQ(rename_xlsx_file(folder / "new.xlsx", "fresh.xlsx"), folder / "fresh.xlsx");
  EXPECT_FALSE(fs::exists(folder / "new.xlsx"));
  EXPECT_FALSE(rename_xlsx_file(folder / "gone.xlsx", "other.xlsx").has_value());
}

// Time as wait_download sees it: its pauses only add up, and what the browser does at a moment
// happens when the waiting passes that moment.
struct FakeTime {
  std::chrono::milliseconds waited{0};
  std::chrono::milliseconds settled{0};  // of `waited`: the pauses around a rename
  // Must be in ascending order, because only the front entry is compared with the time waited; an
  // early event placed behind a later one would fire late.
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> events;  // by time
  Pause pause() {
    // Captures this, so the FakeTime must stay alive and in place as long as the Pause is used.
    return [this](std::chrono::milliseconds d, Waiting kind) {
      waited += d;
      if (kind == Waiting::settle) settled += d;
      // A loop, since one long pause can pass several events. Time is added first, so an event at
      // 600 ms fires within the sixth look of 100 ms and the code under test sees its effect right
      // after that pause.
      while (!events.empty() && events.front().first <= waited) {
        events.front().second();
        events.erase(events.begin());
      }
    };
  }
};

TEST(ReportFiles, WaitDownload) {
  using std::chrono::milliseconds;
  struct Browser {
    milliseconds at;
    const char *from, *to;  // renames `from` to `to`; no `from`: writes `to`
  };
  struct Case {
    const char* what;
    std::vector<const char*> files;
    const char *fragment, *target;
    int seconds;
    std::vector<Browser> browser;
    std::optional<std::string> got;
    // Only looks use up the seconds allowed; settling comes on top. The finished download is found
    // at once with a limit of 2 s, yet waits 1500 + 2000 = 3500 ms. The one finishing at 600 ms
    // takes six looks and then the same 3500 ms, 4100 in all. With nothing found, 3 s make 30
    // looks and no settling; an event at 2001 ms is never reached with a limit of 2 s.
    milliseconds waited, settled;
    std::set<std::string> after;
  } cases[] = {
      {"already under the target name: returned at once, nothing renamed",
       {"seller01_price.xlsx", "price_inventory_9.xlsx"},
       "price_inventory",
       "seller01_price",
       10,
       {},
       "seller01_price.xlsx",
       milliseconds(0),
       milliseconds(0),
       {"seller01_price.xlsx", "price_inventory_9.xlsx"}},
      {"finished download: 1.5 s before the rename, 2 s after",
       {"price_inventory_9.xlsx", "price_inventory_8.xlsx.crdownload"},
       "price_inventory",
       "seller02_price",
       2,
       {},
       "seller02_price.xlsx",
       milliseconds(3500),
       milliseconds(3500),
       {"seller02_price.xlsx", "price_inventory_8.xlsx.crdownload"}},
      {"a download that finishes meanwhile: taken at the next look, not at a whole second",
       {"Orders_2026.xlsx.crdownload"},
       "Orders_",
       "seller01_order",
       5,
       {{milliseconds(600), "Orders_2026.xlsx.crdownload", "Orders_2026.xlsx"}},
       "seller01_order.xlsx",
       milliseconds(600 + 1500 + 2000),
       milliseconds(1500 + 2000),
       {"seller01_order.xlsx"}},
      {"the target name appears meanwhile: taken as it is",
       {},
       "coupon",
       "seller01_coupon",
       3,
       {{milliseconds(500), nullptr, "seller01_coupon.xlsx"}},
       "seller01_coupon.xlsx",
       milliseconds(500),
       milliseconds(0),
       {"seller01_coupon.xlsx"}},
      {"nothing arrives: looks for the whole number of seconds",
       {"notes.txt"},
       "coupon",
       "seller01_coupon",
       3,
       {},
       std::nullopt,
       milliseconds(3000),
       milliseconds(0),
       {"notes.txt"}},
      {"arrives too late",
       {},
       "coupon",
       "seller01_coupon",
       2,
       {{milliseconds(2001), nullptr, "coupon_1.xlsx"}},
       std::nullopt,
       milliseconds(2000),
       milliseconds(0),
       {}},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path folder = dir / "dl";
    // Needed for the cases that start without files: files_under throws on a missing folder.
    fs::create_directories(folder);
    for (const char* f : c.files) write_file(folder / f, "x");
    FakeTime time;
    for (const auto& b : c.browser) {
      // The action runs later, inside wait_download. It holds the folder by reference, which is
      // sound because folder is declared before time in the same loop body and so outlives it.
      time.events.emplace_back(b.at, [&folder, b] {
        if (b.from) {
          fs::rename(folder / b.from, folder / b.to);
        } else {
          write_file(folder / b.to, "x");
        }
      });
    }
    const auto got = wait_download(c.fragment, c.target, folder, c.seconds, time.pause());
    EXPECT_EQ(got, c.got ? std::optional(folder / *c.got) : std::nullopt) << c.what;
    EXPECT_EQ(time.waited, c.waited) << c.what;
    EXPECT_EQ(time.settled, c.settled) << c.what;
    EXPECT_EQ(files_under(folder), c.after) << c.what;
  }
}

TEST(ReportFiles, WaitDownloadTakesTheFirstOfTwoListed) {
  testing::TempDir dir;
  const fs::path folder = dir / "dl";
  write_file(folder / "price_inventory_8.xlsx", "8");
  write_file(folder / "price_inventory_9.xlsx", "9");
  // The file system's listing order is not specified, so the test first asks which workbook comes
  // first and expects the wait to take that one.
  const auto first = find_report_files("price_inventory", folder);
  // Ends the test when nothing was found, since the next line dereferences the result.
  ASSERT_TRUE(first.has_value());
  const bool eight = first->filename() == "price_inventory_8.xlsx";
  FakeTime time;
  EXPECT_EQ(wait_download("price_inventory", "seller02_price", folder, 2, time.pause()),
            folder / "seller02_price.xlsx");
  EXPECT_EQ(files_under(folder),
            (std::set<std::string>{"seller02_price.xlsx",
                                   eight ? "price_inventory_9.xlsx" : "price_inventory_8.xlsx"}));
  // The content shows which workbook was renamed; the new name alone would be the same for both.
  EXPECT_EQ(testing::read_file(folder / "seller02_price.xlsx"), eight ? "8" : "9");
}

TEST(ReportFiles, DownloadInFlight) {
  struct Case {
    const char* what;
    std::vector<const char*> files;
    bool in_flight;
  } cases[] = {
      {"a workbook being written", {"seller01_price.xlsx", "Orders_1.xlsx.crdownload"}, true},
      {"Chromium's unnamed partial file, in a subfolder",
       {"sub/Unconfirmed 4021.crdownload"},
       true},
      {"finished workbooks and other files only", {"Orders_1.xlsx", "notes.crdownload.txt"}, false},
      {"an empty folder", {}, false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path folder = dir / "dl";
    fs::create_directories(folder);
    for (const char* f : c.files) write_file(folder / f, "x");
    // The suffix must end the name: notes.crdownload.txt only contains it and does not count.
    EXPECT_EQ(download_in_flight(folder), c.in_flight) << c.what;
  }
  testing::TempDir dir;
  // A folder that cannot be listed answers false instead of throwing.
  EXPECT_FALSE(download_in_flight(dir / "missing"));
}

TEST(DeleteAllFiles, EmptiesOrCreates) {
  testing::TempDir dir;
  // Listing the missing folder throws inside the call, which logs it, goes on to create the folder
  // and still returns true.
  EXPECT_TRUE(delete_all_files(dir / "downloaded_files"));
  EXPECT_TRUE(fs::is_directory(dir / "downloaded_files"));
  write_file(dir / "downloaded_files" / "a.xlsx", "x");
  write_file(dir / "downloaded_files" / "sub" / "b.txt", "x");
  EXPECT_TRUE(delete_all_files(dir / "downloaded_files"));
  // Checks for files only, because the deletion skips directories and leaves the emptied sub in
  // place.
  EXPECT_TRUE(files_under(dir / "downloaded_files").empty());
}

}  // namespace
}  // namespace plumaro::collect
