// Backups: back up, change, restore and get the backup back; modes whatever the umask; a backup
// taken while another process writes is consistent; the retention rule; what a restore refuses.
// The start-up check: damaged, unreadable and newer stores, and the backup it offers.
#include "store/backup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/clock.h"
#include "store/integrity.h"
#include "store/testing_store.h"

namespace plumaro::store {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TestStore;

// Every row of every table of a database file, in a stable order.
std::string dump(const fs::path& file) {
  SQLite::Database db(file.string());
  std::vector<std::string> tables;
  SQLite::Statement t(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (t.executeStep()) tables.push_back(t.getColumn(0).getString());
  std::string out;
  for (const auto& name : tables) {
    out += "#" + name + "\n";
    SQLite::Statement q(db, "SELECT * FROM \"" + name + "\"");
    std::vector<std::string> lines;
    while (q.executeStep()) {
      std::string line;
      for (int i = 0; i < q.getColumnCount(); ++i) line += q.getColumn(i).getString() + "|";
      lines.push_back(line + "\n");
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) out += l;
  }
  return out;
}

// A small valid database file.
void testing_write(const fs::path& file) {
  SQLite::Database(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
      .exec("CREATE TABLE t (v INTEGER)");
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// The umask of a careless environment for the scope of a test.
struct ScopedUmask {
  explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

TEST(Backup, BackUpChangeRestoreGivesTheBackupBackAndKeepsTheReplacedFile) {
  ScopedUmask careless(0);
  TestStore store;
  const auto& s = store.settings();
  store.exec("INSERT INTO setting (setting_name, set_value) VALUES ('backup_probe', 'before')");
  SQLite::Database(s.seldb_path().string(), SQLite::OPEN_READWRITE)
      .exec("CREATE TABLE probe (v TEXT); INSERT INTO probe VALUES ('before')");
  const std::string db_before = dump(s.db_path());
  const std::string sel_before = dump(s.seldb_path());

  std::optional<Backup> taken;
  {
    clock::ScopedPin pin("2026-03-10 06:00:00");
    auto b = back_up(s);
    ASSERT_TRUE(b) << b.error();
    taken = *b;
  }
  EXPECT_EQ(taken->when, "2026-03-10_060000");
  EXPECT_THAT(taken->files, ElementsAre("db.db", "seldb.db"));
  EXPECT_EQ(mode_of(backups_folder(s)), 0700u);
  EXPECT_EQ(mode_of(taken->folder), 0700u);
  EXPECT_EQ(mode_of(taken->folder / "db.db"), 0600u);
  EXPECT_EQ(mode_of(taken->folder / "seldb.db"), 0600u);
  EXPECT_EQ(dump(taken->folder / "db.db"), db_before);

  store.exec("UPDATE setting SET set_value = 'after' WHERE setting_name = 'backup_probe'");
  store.exec("DELETE FROM df");
  SQLite::Database(s.seldb_path().string(), SQLite::OPEN_READWRITE)
      .exec("INSERT INTO probe VALUES ('after')");
  const std::string db_after = dump(s.db_path());
  ASSERT_NE(db_after, db_before);

  clock::ScopedPin pin("2026-03-11 08:30:00");
  auto listed = list_backups(s);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().when, "2026-03-10_060000");

  auto done = restore_backup(s, "2026-03-10_060000");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(dump(s.db_path()), db_before);
  EXPECT_EQ(dump(s.seldb_path()), sel_before);
  EXPECT_EQ(mode_of(s.db_path()), 0600u);
  const fs::path aside = s.db_path().string() + ".replaced-2026-03-11_083000";
  ASSERT_TRUE(fs::exists(aside));
  EXPECT_EQ(dump(aside), db_after);
  EXPECT_THAT(*done, ::testing::Contains(HasSubstr("kept as " + aside.string())));
  // The restored store still opens for the program's own set-up.
  EXPECT_NO_THROW((void)setup(s));
}

// A writer in another process commits batches of 50 rows and the running total in one
// transaction each; every copy taken meanwhile must hold whole batches and the matching total.
TEST(Backup, ABackupTakenDuringWritesIsConsistent) {
  TestStore store;
  const auto& s = store.settings();
  store.exec(
      "CREATE TABLE batch_rows (batch INTEGER, n INTEGER); CREATE TABLE batch_total (total "
      "INTEGER); INSERT INTO batch_total VALUES (0)");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    close(ready[0]);
    try {
      SQLite::Database db(s.db_path().string(), SQLite::OPEN_READWRITE, 5000);
      for (int batch = 0;; ++batch) {
        SQLite::Transaction tx(db);
        SQLite::Statement ins(db, "INSERT INTO batch_rows VALUES (?, ?)");
        for (int n = 0; n < 50; ++n) {
          ins.bind(1, batch);
          ins.bind(2, n);
          ins.exec();
          ins.reset();
        }
        db.exec("UPDATE batch_total SET total = total + 50");
        tx.commit();
        if (batch == 3) (void)!write(ready[1], "r", 1);
        ::usleep(1000);  // a busy importer, not one that never lets a reader in
      }
    } catch (...) {
    }
    _exit(1);
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::vector<Backup> copies;
  for (int i = 0; i < 4; ++i) {
    auto b = back_up(s);
    ASSERT_TRUE(b) << b.error();
    copies.push_back(*b);
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  for (const auto& b : copies) {
    SCOPED_TRACE(b.when);
    SQLite::Database db((b.folder / "db.db").string());
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    const int64_t rows = db.execAndGet("SELECT count(*) FROM batch_rows").getInt64();
    EXPECT_GT(rows, 0);
    EXPECT_EQ(db.execAndGet("SELECT total FROM batch_total").getInt64(), rows);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM (SELECT batch FROM batch_rows GROUP BY batch "
                            "HAVING count(*) <> 50)")
                  .getInt64(),
              0);
  }
}

TEST(Backup, RetentionKeepsRecentDaysAndTheNewestOfRecentWeeks) {
  TestStore store;
  const auto& s = store.settings();
  // Today is Wednesday 2026-03-11; weeks run Monday to Sunday.
  const char* sets[] = {
      "2026-03-11_060000",    // today
      "2026-03-10_060000",    // yesterday
      "2026-03-09_060000",    // 2 days ago: past 2 days; newest of this week is today's
      "2026-03-08_060000",    // Sunday: newest of last week
      "2026-03-07_060000",    // last week, older
      "2026-03-01_060000",    // Sunday two weeks back: newest of that week
      "2026-03-01_050000",    // same week, older
      "2026-02-22_060000",    // three weeks back: past 3 weeks
      "2026-03-10_060000_2",  // second set of a kept day
  };
  for (const char* name : sets) {
    fs::create_directories(backups_folder(s) / name);
    testing_write(backups_folder(s) / name / "db.db");
  }
  fs::create_directories(backups_folder(s) / "2026-01-01_060000.partial");  // never listed
  clock::ScopedPin pin("2026-03-11 07:00:00");
  auto removed = prune_backups(s, 2, 3);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_THAT(*removed, ::testing::UnorderedElementsAre("2026-03-09_060000", "2026-03-07_060000",
                                                        "2026-03-01_050000", "2026-02-22_060000"));
  auto left = list_backups(s);
  ASSERT_TRUE(left);
  std::vector<std::string> names;
  for (const auto& b : *left) names.push_back(b.when);
  EXPECT_THAT(names, ElementsAre("2026-03-11_060000", "2026-03-10_060000_2", "2026-03-10_060000",
                                 "2026-03-08_060000", "2026-03-01_060000"));

  // Nothing young enough: the newest set stays all the same.
  auto all_old = prune_backups(s, 0, 0);
  ASSERT_TRUE(all_old);
  left = list_backups(s);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().when, "2026-03-11_060000");
}

TEST(Backup, DailyBackupOncePerDayWithTheSellersRetention) {
  TestStore store;
  const auto& s = store.settings();
  store.exec(
      "INSERT INTO setting (setting_name, set_value) VALUES ('backup_days', '1'), "
      "('backup_weeks', '0')");
  for (const char* day : {"2026-03-09 05:00:00", "2026-03-10 05:00:00", "2026-03-10 06:00:00"}) {
    clock::ScopedPin pin(day);
    auto b = daily_backup(s);
    ASSERT_TRUE(b) << b.error();
  }
  auto left = list_backups(s);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);  // one of the 10th (the second call found it), none of the 9th
  EXPECT_EQ(left->front().when, "2026-03-10_050000");
}

TEST(Backup, RestoreRefusals) {
  TestStore store;
  const auto& s = store.settings();
  clock::ScopedPin pin("2026-03-10 06:00:00");
  auto b = back_up(s);
  ASSERT_TRUE(b) << b.error();
  const std::string before = dump(s.db_path());

  EXPECT_THAT(restore_backup(s, "2026-03-09_060000").error(), HasSubstr("no backup is named"));
  EXPECT_THAT(restore_backup(s, "../../etc").error(), HasSubstr("no backup is named"));

  // Another process of the installation has the stores in use.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t user = fork();
  ASSERT_GE(user, 0);
  if (user == 0) {
    close(ready[0]);
    hold_stores_in_use(s);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_THAT(restore_backup(s, b->when).error(), HasSubstr("Plumaro is running"));
  kill(user, SIGKILL);
  waitpid(user, nullptr, 0);

  // This process's own hold does not stand in its way, and is kept.
  hold_stores_in_use(s);
  EXPECT_TRUE(restore_backup(s, b->when)) << "restore from a process that set up the stores";

  // A damaged copy: nothing is replaced.
  {
    std::fstream f(b->folder / "db.db", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f << "this is no longer a database file";
  }
  auto refused = restore_backup(s, b->when);
  EXPECT_THAT(refused.error(), HasSubstr("cannot be restored"));
  EXPECT_EQ(dump(s.db_path()), before);
}

// Damages a store file in the way each case says.
enum class Damage { none, garbage, torn_page, newer_version, a_folder };

void damage(const fs::path& file, Damage d) {
  switch (d) {
    case Damage::none:
      return;
    case Damage::garbage: {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
      return;
    }
    case Damage::torn_page: {
      // A page in the middle of a multi-page table overwritten, as a torn write would leave it.
      {
        SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
        db.exec(
            "CREATE TABLE filler (v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
            "FROM n WHERE i < 200) INSERT INTO filler SELECT hex(randomblob(200)) FROM n");
      }
      const auto size = fs::file_size(file);
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(size - 4096 * 3 + 8));
      f << std::string(2000, '\xff');
      return;
    }
    case Damage::newer_version:
      SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec("PRAGMA user_version = 99");
      return;
    case Damage::a_folder:
      fs::remove(file);
      fs::create_directories(file / "x");
      return;
  }
}

TEST(Integrity, StartUpCheckSaysWhichFileWhatHappenedAndWhichBackup) {
  struct Case {
    const char* name;
    bool seldb;  // damage seldb.db rather than db.db
    Damage damage;
    bool with_backup;
    std::vector<std::string> says;  // empty: the check passes
  };
  const Case cases[] = {
      {"sound", false, Damage::none, false, {}},
      {"garbage",
       false,
       Damage::garbage,
       true,
       {"db.db (", "is damaged", "not opened", "newest backup is 2026-03-10_060000",
        "plumaroctl restore 2026-03-10_060000"}},
      {"torn page", false, Damage::torn_page, false, {"db.db (", "is damaged", "no backup"}},
      {"seldb garbage", true, Damage::garbage, false, {"seldb.db (", "is damaged"}},
      {"newer release",
       false,
       Damage::newer_version,
       false,
       {"db.db (", "newer release", "store version 99", "left as it is"}},
      {"unreadable", false, Damage::a_folder, false, {"db.db (", "cannot be read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestStore store;
    const auto& s = store.settings();
    if (c.with_backup) {
      clock::ScopedPin pin("2026-03-10 06:00:00");
      ASSERT_TRUE(back_up(s));
    }
    const fs::path file = c.seldb ? s.seldb_path() : s.db_path();
    damage(file, c.damage);
    const auto size_before = fs::is_regular_file(file) ? fs::file_size(file) : 0;
    Status checked = check_stores(s);
    if (c.says.empty()) {
      EXPECT_TRUE(checked) << checked.error();
      EXPECT_NO_THROW((void)setup(s));
      continue;
    }
    ASSERT_FALSE(checked);
    for (const auto& words : c.says) EXPECT_THAT(checked.error(), HasSubstr(words));
    // The set-up refuses with the same words and does not write to the file.
    try {
      (void)setup(s);
      ADD_FAILURE() << "set-up went ahead";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), checked.error());
    }
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(fs::file_size(file), size_before);
    }
    if (c.with_backup) {
      auto put_back = restore_backup(s, "2026-03-10_060000");
      ASSERT_TRUE(put_back) << put_back.error();
      EXPECT_TRUE(check_stores(s));
    }
  }
}

// A store over the size limit is read whole at its first start of a day only: a page damaged
// further in is found then, and the cheap check of the other starts still finds a file that is
// no database.
TEST(Integrity, ALargeStoreIsReadWholeOnceADay) {
  TestStore store;
  const fs::path file = store.settings().db_path();
  const std::string where = "db.db";
  std::vector<std::string> told;  // the full checks of a large file, said before they start
  const auto tell = [&told](const std::string& label) { told.push_back(label); };
  {
    clock::ScopedPin pin("2026-03-10 06:00:00");
    EXPECT_TRUE(check_store_file(file, where, 0, tell));  // the day's full check
    EXPECT_TRUE(check_store_file(file, where, 0, tell));  // done today: the cheap one, untold
    EXPECT_EQ(told, std::vector<std::string>{where});
    damage(file, Damage::torn_page);
    EXPECT_TRUE(check_store_file(file, where, 0));  // the same day: the cheap check
    EXPECT_FALSE(check_store_file(file, where));    // small enough to be read whole every time
  }
  {
    clock::ScopedPin pin("2026-03-11 06:00:00");
    Status next_day = check_store_file(file, where, 0);
    ASSERT_FALSE(next_day);
    EXPECT_THAT(next_day.error(), HasSubstr("is damaged"));
  }
  TestStore other;
  const fs::path sound = other.settings().db_path();
  clock::ScopedPin pin("2026-03-12 06:00:00");
  EXPECT_TRUE(check_store_file(sound, where, 0));
  damage(sound, Damage::garbage);
  EXPECT_FALSE(check_store_file(sound, where, 0));  // the cheap check, the same day
}

TEST(Integrity, SetUpRecordsTheLayoutVersion) {
  TestStore store;
  for (const auto& file : {store.settings().db_path(), store.settings().seldb_path()}) {
    SQLite::Database db(file.string());
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), kSchemaVersion);
  }
}

}  // namespace
}  // namespace plumaro::store
