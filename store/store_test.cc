/*
 * Exercises set-up against real SQLite files in temporary folders, from a fresh install and an
 * older file to a locked one, and checks the month rollup that is kept beside the total table.
 * Most tests build a TestStore, bring its files into some starting state, call setup, and compare
 * the returned report with what a newly opened connection finds on disk. Passing false to
 * TestStore leaves the folder empty, so the test can lay down its own file before set-up sees it.
 * The small query helpers turn schema and rows into plain strings, so that a mismatch can be read
 * directly in the failure output. Settings and the working directory are process-wide here, and
 * scope objects put them back when a test ends.
 */
#include "store/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "store/db.h"
#include "store/rollup_batch.h"
#include "store/schema.h"
#include "store/testing_store.h"

namespace plumaro::store {
namespace {

using ::testing::HasSubstr;
using testing::TestStore;
namespace fs = std::filesystem;

// Schema and every row of every table, in a stable order: equal dumps mean equal files.
std::string dump(SQLite::Database& db) {
  std::string out;
  std::vector<std::string> tables;
  // SQLite keeps a NULL sql text for the indexes it makes itself for primary keys and unique
  // constraints, hence the ifnull.
  SQLite::Statement m(db,
                      "SELECT type, name, ifnull(sql, '') FROM sqlite_master ORDER BY type, name");
  while (m.executeStep()) {
    out += m.getColumn(0).getString() + " " + m.getColumn(1).getString() + ": " +
           m.getColumn(2).getString() + "\n";
    if (m.getColumn(0).getString() == "table") tables.push_back(m.getColumn(1).getString());
  }
  // Rows are read after the schema walk has collected the table names. Ordering by rowid makes a
  // row that was deleted and inserted again show up as a difference when its position changes.
  for (const auto& t : tables) {
    SQLite::Statement q(db, "SELECT * FROM " + quote_ident(t) + " ORDER BY rowid");
    while (q.executeStep()) {
      out += t + ":";
      for (int i = 0; i < q.getColumnCount(); ++i) {
        // NULL is written bare and values in quotes, so a NULL and the text 'NULL' give different
        // dumps. Storage types are not told apart: the integer 1 and the text '1' look the same.
        out += q.getColumn(i).isNull() ? " NULL" : " '" + q.getColumn(i).getString() + "'";
      }
      out += "\n";
    }
  }
  return out;
}

// New entries of sqlite_master get rising rowids, so rowid order is the order of creation in a
// file from which nothing was dropped.
std::vector<std::string> tables_in_creation_order(SQLite::Database& db) {
  std::vector<std::string> names;
  SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  return names;
}

std::vector<std::string> columns_of(SQLite::Database& db, const std::string& table) {
  std::vector<std::string> names;
  SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
  q.bind(1, table);
  while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  return names;
}

std::string one(SQLite::Database& db, const std::string& sql) {
  SQLite::Statement q(db, sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).isNull() ? "NULL" : q.getColumn(0).getString();
}

TEST(StoreSetup, FreshStartCreatesEveryTableInOrderWithSeeds) {
  TestStore store(false);
  auto report = setup(store.settings());
  EXPECT_THAT(report, ::testing::Contains("db.db: created table requested_report_name"));

  auto db = store.db();
  std::vector<std::string> expected;
  for (const auto& t : db_tables()) expected.push_back(t.name);
  // The expected names come from db_tables(), the same list the code under test is built on, so
  // the fixed count is what notices a table dropped from that list by mistake. Adding a table
  // means raising it.
  ASSERT_EQ(expected.size(), 33u);
  // Rollup tables are expected after the plain ones, so the order of creation is part of the
  // check.
  for (const auto& r : db_rollups()) expected.push_back(r.table.name);
  EXPECT_EQ(tables_in_creation_order(db), expected);
  for (const auto& t : db_tables()) {
    std::vector<std::string> cols;
    for (const auto& c : t.columns) cols.push_back(c.name);
    EXPECT_EQ(columns_of(db, t.name), cols) << t.name;
  }
  EXPECT_EQ(one(db,
                "SELECT sellfee || ',' || prdcost || ',' || realshipcost || ',' || jetcost FROM df "
                "WHERE df = '디폴트'"),
            "11,30,3000,4500");
  EXPECT_EQ(one(db,
                "SELECT group_concat(setting_name || '=' || set_value, ' ') FROM "
                "(SELECT * FROM setting ORDER BY setting_name)"),
            "auto_start=on auto_update=on headless=on");
  // The result "daily:" shows that last_time is seeded as an empty string: with a NULL the whole
  // concatenation would be NULL and one() would return "NULL".
  EXPECT_EQ(one(db, "SELECT process || ':' || last_time FROM use_selenium"), "daily:");
  EXPECT_EQ(
      one(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
      std::to_string(db_indexes().size()));

  // Opening read-only cannot create the file, so this fails if set-up did not make the ranking
  // store.
  auto sel = open_database(store.settings().seldb_path(), SQLite::OPEN_READONLY);
  EXPECT_EQ(tables_in_creation_order(sel),
            (std::vector<std::string>{"rankings", "search_keyword", "endtime"}));
  EXPECT_EQ(one(sel, "SELECT count(*) FROM pragma_table_info('rankings') WHERE \"notnull\" = 1"),
            "15");
}

TEST(StoreSetup, SecondStartChangesNothing) {
  TestStore store;
  // The values differ from the seeded 11 and 30, so a second start that wrote the seeds again
  // would change the dump.
  store.exec(
      "UPDATE df SET sellfee = 12, prdcost = 25 WHERE df = '디폴트'");  // user's own defaults
  store.exec("UPDATE setting SET set_value = 'off' WHERE setting_name = 'headless'");
  std::string before_db, before_sel;
  {
    // The inner scope closes both connections before set-up runs again, leaving just the two
    // strings to compare with.
    auto db = store.db();
    before_db = dump(db);
    auto sel = open_database(store.settings().seldb_path(), SQLite::OPEN_READONLY);
    before_sel = dump(sel);
  }
  EXPECT_THAT(setup(store.settings()), ::testing::IsEmpty());
  auto db = store.db();
  // The dumps are compared as well as the report, so a change that set-up made without reporting
  // it is caught too.
  EXPECT_EQ(dump(db), before_db);
  auto sel = open_database(store.settings().seldb_path(), SQLite::OPEN_READONLY);
  EXPECT_EQ(dump(sel), before_sel);
}

// A file as an older release left it: several columns missing, rows in place.
void make_older_file(const fs::path& file) {
  // SQLite creates a missing file but not its folder, and TestStore(false) has not made the data
  // folder.
  fs::create_directories(file.parent_path());
  auto db = open_database(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // The adsreport rows cover the cases of the back-fill. Option 222 is in optlist under product 20
  // while its ad row says 10, 111 has the same product in both places, and 999 is missing from
  // optlist and was sold through products 30 and 40. The table requested_report_name is left empty
  // on purpose, for the progress test.
  db.exec(R"sql(
    CREATE TABLE total (account TEXT, orderdate TEXT, optcode TEXT, prdcode TEXT, deltype TEXT,
      orderq INTEGER, orderamount INTEGER, shipamount INTEGER, prdcost INTEGER, realshipcost INTEGER,
      jetcost INTEGER, returncnt INTEGER, returnfee INTEGER, sellfee INTEGER, adscost INTEGER,
      impressioncnt INTEGER, clickcnt INTEGER, adsorderq INTEGER, adsorderamount INTEGER,
      margin INTEGER, pageview INTEGER, visitor INTEGER, cart INTEGER,
      PRIMARY KEY (orderdate, optcode));
    INSERT INTO total (account, orderdate, optcode, prdcode, orderq, orderamount, margin)
      VALUES ('acc', '2024-01-02', '111', '10', 2, 20000, 5000);
    CREATE TABLE optlist (account TEXT, optcode TEXT PRIMARY KEY, prdcode TEXT, deltype TEXT, price INTEGER);
    INSERT INTO optlist VALUES ('acc', '111', '10', 'direct', 10000), ('acc', '222', '20', 'jet', 5000);
    CREATE TABLE adsreport (account TEXT, adsdate TEXT, groupcode TEXT, prdcode TEXT, exeoptcode TEXT,
      soldoptcode TEXT, dispchannel TEXT, keyword TEXT, adscost INTEGER,
      PRIMARY KEY (adsdate, groupcode, exeoptcode, soldoptcode, dispchannel, keyword));
    INSERT INTO adsreport VALUES
      ('acc', '2024-01-02', 'g1', '10', '111', '222', 'search', 'a', 100),
      ('acc', '2024-01-02', 'g1', '10', '111', '111', 'search', 'b', 200),
      ('acc', '2024-01-03', 'g1', '30', '333', '999', 'search', 'c', 300),
      ('acc', '2024-01-04', 'g2', '40', '444', '999', 'search', 'c', 400);
    CREATE TABLE requested_report_name (log_date TEXT, report_type TEXT, report_term TEXT,
      report_name TEXT, log_time TEXT);
    CREATE TABLE df (df TEXT PRIMARY KEY, sellfee INTEGER, prdcost INTEGER, realshipcost INTEGER,
      jetinoutcost INTEGER, jetshipcost INTEGER, jetcost INTEGER);
    INSERT INTO df VALUES ('디폴트', 10, 35, 2500, NULL, NULL, 4000);
  )sql");
}

TEST(StoreSetup, OlderFileGainsMissingColumnsAndSoldProductCodes) {
  TestStore store(false);
  make_older_file(store.settings().db_path());
  auto report = setup(store.settings());
  EXPECT_THAT(
      report,
      ::testing::IsSupersetOf(
          {"db.db: added column total.storagefee", "db.db: added column total.loss_prdcost",
           "db.db: added column optlist.thumb", "db.db: added column requested_report_name.account",
           "db.db: added column adsreport.soldprdcode (filled in 4 rows)"}));
  // pageview is already in the older file, and so is the df row, so neither may be reported as
  // new.
  EXPECT_THAT(report, ::testing::Not(::testing::Contains("db.db: added column total.pageview")));
  EXPECT_THAT(report, ::testing::Not(::testing::Contains("db.db: seeded df row 디폴트")));

  auto db = store.db();
  auto total_cols = columns_of(db, "total");
  EXPECT_THAT(total_cols,
              ::testing::IsSupersetOf({"storagefee", "compensation", "loss", "loss_prdcost"}));
  // Added columns hold NULL in rows that were there before, not 0; each N at the end of the
  // expected text stands for such a NULL.
  EXPECT_EQ(
      one(db,
          "SELECT account || orderdate || optcode || prdcode || orderq || orderamount || margin || "
          "ifnull(storagefee, 'N') || ifnull(loss, 'N') FROM total"),
      "acc2024-01-0211110220000"
      "5000NN");
  // Known sold options take the catalogue's product; unknown ones the row's own product, the pair
  // read last deciding when one unknown option was sold through two products.
  SQLite::Statement q(db, "SELECT keyword, soldoptcode, soldprdcode FROM adsreport ORDER BY rowid");
  std::vector<std::string> rows;
  while (q.executeStep()) {
    rows.push_back(q.getColumn(0).getString() + ":" + q.getColumn(1).getString() + "->" +
                   q.getColumn(2).getString());
  }
  // Row a gets 20 from optlist although its own prdcode is 10. Both rows of 999 get 40, even the
  // one whose own product is 30, because the pair (999, 40) is read after (999, 30).
  EXPECT_EQ(rows, (std::vector<std::string>{"a:222->20", "b:111->10", "c:999->40", "c:999->40"}));
  EXPECT_EQ(one(db, "SELECT sellfee || ',' || prdcost FROM df"),
            "10,35");  // the user's defaults stay

  // The back-fill runs only once: a later start leaves the values alone.
  db.exec("UPDATE adsreport SET soldprdcode = 'kept'");
  // If the back-fill ran again it would replace 'kept' with product codes; DISTINCT then gives
  // more than the single value expected below.
  EXPECT_THAT(setup(store.settings()), ::testing::IsEmpty());
  EXPECT_EQ(one(db, "SELECT group_concat(DISTINCT soldprdcode) FROM adsreport"), "kept");
}

// The steps that take long on a big store are told before they start, and only those: work on
// an empty table is instant, and an up-to-date store tells nothing.
TEST(StoreSetup, TellsTheSlowStepsOfTablesWithRows) {
  TestStore store(false);
  make_older_file(store.settings().db_path());
  std::vector<std::string> steps;
  const SetupProgress tell = [&steps](const std::string& step) { steps.push_back(step); };
  (void)setup(store.settings(), tell);
  using ::testing::Contains;
  using ::testing::Not;
  EXPECT_THAT(steps, Contains("새 항목 추가: adsreport.soldprdcode"));
  EXPECT_THAT(steps, Contains("새 항목 추가: total.storagefee"));
  EXPECT_THAT(steps, Contains("색인 만들기: idx_total_date_figures (db.db)"));
  EXPECT_THAT(steps, Contains("색인 만들기: idx_adsreport_group_date (db.db)"));
  // The older file has a row in total but no total_month, so the rollup has to be built from
  // existing data.
  EXPECT_THAT(steps, Contains("합계 다시 만들기: total_month"));
  // Tables the older file did not have, or had empty.
  EXPECT_THAT(steps, Not(Contains("색인 만들기: idx_order_account_date (db.db)")));
  EXPECT_THAT(steps, Not(Contains("색인 만들기: idx_rankings_keyword_date (seldb.db)")));
  // This table does gain its account column, but it has no rows, so the step goes into the report
  // without being told as progress. Matching on the bare name covers columns and indexes alike.
  EXPECT_THAT(steps, Not(Contains(::testing::HasSubstr("requested_report_name"))));

  // Cleared so that the check below sees the second start alone.
  steps.clear();
  (void)setup(store.settings(), tell);
  EXPECT_THAT(steps, ::testing::IsEmpty());
}

TEST(StoreSetup, LockedFileWaitsThenFailsNamingTableAndColumnAndNextStartResumes) {
  TestStore store(false);
  make_older_file(store.settings().db_path());
  {
    // Another process is writing: tables can be read, nothing can be changed.
    auto other = open_database(store.settings().db_path(), SQLite::OPEN_READWRITE);
    // Create the tables first so that the first change set-up needs is a column.
    for (const auto& t : db_tables()) other.exec(t.create_sql());
    // IMMEDIATE takes the write lock at once instead of at the first write, while other
    // connections can still read.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO log VALUES ('x', 'y', '', '2024-01-01')");
    // A steady clock is used because a change of the system time must not alter the measured wait,
    // which is checked against the busy timeout less half a second.
    auto started = std::chrono::steady_clock::now();
    try {
      (void)setup(store.settings());
      // FAIL returns from the test body, so the later steps are skipped when set-up unexpectedly
      // succeeds.
      FAIL() << "set-up succeeded on a locked file";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("adding column storagefee to table total"));
      EXPECT_THAT(e.what(), HasSubstr("locked"));
    }
    // It waited for the lock before giving up (lower bound only).
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(kBusyTimeoutMs - 500));
    // Releases the write lock and drops the log row, so the next set-up can make its changes.
    other.exec("ROLLBACK");
  }
  auto report = setup(store.settings());
  EXPECT_THAT(report, ::testing::Contains("db.db: added column total.storagefee"));
  auto db = store.db();
  // A count of 1 shows that the start after the failed one went on past total to the later tables.
  EXPECT_EQ(
      one(db, "SELECT count(*) FROM pragma_table_info('adsreport') WHERE name = 'soldprdcode'"),
      "1");
}

TEST(StoreSetup, RankingStoreMovesFromDataFolderOnlyWhenExplorerHasNone) {
  struct Case {
    const char* name;
    bool old_file;
    bool new_file;
    // Null when neither file exists beforehand, as there is then no marker to look for.
    const char* expect_marker;  // marker table found in the explorer's file
    bool old_left;
  };
  const Case cases[] = {
      {"only old: moved", true, false, "old_marker", false},
      {"both: explorer's used, old left", true, true, "new_marker", true},
      {"none: created", false, false, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case gives it its own temporary folder, so files of one case cannot
    // decide the outcome of the next.
    TestStore store(false);
    const fs::path old_path = store.settings().data_folder() / "seldb.db";
    const fs::path new_path = store.settings().seldb_path();
    // The marker table tells which of the two files ended up in use, since set-up adds the same
    // ranking tables to either.
    auto make = [](const fs::path& p, const char* marker) {
      fs::create_directories(p.parent_path());
      auto db = open_database(p, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      db.exec(std::string("CREATE TABLE ") + marker + " (x)");
    };
    if (c.old_file) make(old_path, "old_marker");
    if (c.new_file) make(new_path, "new_marker");
    (void)setup(store.settings());
    EXPECT_EQ(fs::exists(old_path), c.old_left);
    auto sel = open_database(new_path, SQLite::OPEN_READONLY);
    auto tables = tables_in_creation_order(sel);
    EXPECT_THAT(tables, ::testing::IsSupersetOf({"rankings", "search_keyword", "endtime"}));
    if (c.expect_marker) {
      EXPECT_THAT(tables, ::testing::Contains(c.expect_marker));
    }
  }
}

TEST(StoreSetup, ConnectionsOpenTheInstallationFiles) {
  TestStore store;
  auto db = db_conn();
  // canonical resolves symbolic links and throws when the file does not exist, so db_conn() has to
  // open the resolved path of a file set-up really made.
  EXPECT_EQ(db.getFilename(), fs::canonical(store.settings().db_path()).string());
  auto sel = db_con();
  EXPECT_TRUE(sel.tableExists("rankings"));
}

// Runs the rest of a test in another working directory.
struct InFolder {
  // The member initializer runs before the constructor body, so this holds the folder that was
  // current before the switch.
  fs::path previous = fs::current_path();
  explicit InFolder(const fs::path& p) { fs::current_path(p); }
  ~InFolder() { fs::current_path(previous); }
};

TEST(StoreSetup, ConnectionsFallBackToTheWorkingDirectory) {
  plumaro::testing::TempDir work;
  // Declared after work and so destroyed before it: the process leaves the temporary folder before
  // that folder is removed.
  InFolder in_work(work.path());
  InstallSettings s = load_settings(work / "none.toml", work / "missing" / "program");
  // Neither the program folder nor the explorer folder exists, which is the condition for the
  // fallback. The data folder made below is the one place left.
  s.explorer_folder = work / "missing" / "explorer";
  plumaro::testing::ScopedSettings scope(s);
  fs::create_directories(work / "data");
  // The relative names show that the files were opened against the working directory.
  EXPECT_EQ(db_conn().getFilename(), "data/db.db");
  EXPECT_EQ(db_con().getFilename(), "data/seldb.db");
  EXPECT_TRUE(fs::exists(work / "data" / "db.db"));
  // Falling back must not create the missing folders as a side effect.
  EXPECT_FALSE(fs::exists(work / "missing"));
}

// The category fee file ships with the program: it is found in the installation whatever the
// program folder and the working directory are, and a missing one is named.
TEST(StoreSetup, TheShippedFeeFileComesFromTheInstallation) {
  // canonical throws if the build did not put the fee file there, so the test stops here with the
  // path named.
  const auto shipped = fs::canonical(plumaro::testing::build_dir() / "bin/static/coupangfee.db");
  plumaro::testing::TempDir work;
  InFolder in_work(work.path());
  InstallSettings s = load_settings(work / "none.toml", work / "home");
  plumaro::testing::ScopedSettings scope(s);
  EXPECT_EQ(db_cat().getFilename(), shipped.string());

  s.shipped_folder = work / "elsewhere";
  scope.replace(s);
  fs::create_directories(work / "static");  // a working directory's copy is not looked at
  try {
    (void)db_cat();
    // Unlike FAIL, ADD_FAILURE records the failure and lets the test go on.
    ADD_FAILURE() << "opened a fee file that is not shipped";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr((work / "elsewhere" / "static" / "coupangfee.db").string()));
  }
}

TEST(StoreSetup, InitCommandReportsChangesThenNothing) {
  plumaro::testing::TempDir home;
  // Runs the built command as a separate process, so the path from the arguments to the report is
  // covered, not just setup itself.
  const std::string cmd = (plumaro::testing::build_dir() / "bin" / "plumaroctl").string() +
                          " --home " + home.path().string() + " init";
  std::string out;
  ASSERT_EQ(plumaro::testing::run_command(cmd, &out), 0) << out;
  EXPECT_THAT(out, HasSubstr("db.db: created table log\n"));
  EXPECT_THAT(out, HasSubstr("seldb.db: created table endtime\n"));
  EXPECT_TRUE(fs::exists(home / "data" / "db.db"));
  EXPECT_TRUE(fs::exists(home / "plumaro_explorer" / "data" / "seldb.db"));
  ASSERT_EQ(plumaro::testing::run_command(cmd, &out), 0) << out;
  // Compares the whole output, so any extra line on an up-to-date store fails the test.
  EXPECT_EQ(out, "store is up to date\n");
}

// Column names cannot be bound as SQL parameters, so a name from input has to match a known column
// before it goes into a statement. An unknown table gives false as well.
TEST(Schema, ColumnNamesFromInputAreCheckedAgainstTheTables) {
  EXPECT_TRUE(is_column("total", "adsorderamount"));
  EXPECT_TRUE(is_column("order", "orderq"));
  EXPECT_FALSE(is_column("total", "margin; DROP TABLE total"));
  EXPECT_FALSE(is_column("nosuch", "account"));
  // A double quote inside a name is doubled, as SQL requires: a"b becomes "a""b" with the outer
  // quotes.
  EXPECT_EQ(quote_ident("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace plumaro::store

namespace plumaro::store {
namespace {

// What total_month must hold: total grouped by account, month and product.
std::string month_sums_of_total(SQLite::Database& db) {
  // COALESCE puts rows with a missing account, date or product under an empty key, and substr cuts
  // '2024-01-31' to '2024-01'. TOTAL gives 0.0 where SUM would give NULL, so a group whose margins
  // are all NULL still produces a line.
  return one(db,
             "SELECT group_concat(line, ' | ') FROM (SELECT COALESCE(account, '') || ',' || "
             "substr(COALESCE(orderdate, ''), 1, 7) || ',' || COALESCE(prdcode, '') || ',' || "
             "COUNT(*) || ',' || TOTAL(orderamount) || ',' || TOTAL(margin) || ',' || "
             "TOTAL(compensation) AS line FROM total GROUP BY COALESCE(account, ''), "
             "substr(COALESCE(orderdate, ''), 1, 7), COALESCE(prdcode, '') ORDER BY 1)");
}
std::string rollup_rows(SQLite::Database& db) {
  // TOTAL makes the stored sums floating point, so they print like the sums taken from total,
  // 120.0 and not 120. The keys have no COALESCE: a NULL key would make the line NULL and
  // group_concat would skip it, so the rollup has to store missing keys as empty strings. A key
  // left behind with 0 rows would also show as a difference.
  return one(db,
             "SELECT group_concat(line, ' | ') FROM (SELECT account || ',' || month || ',' || "
             "prdcode || ',' || rows || ',' || TOTAL(orderamount) || ',' || TOTAL(margin) || ',' "
             "|| TOTAL(compensation) AS line FROM total_month GROUP BY account, month, prdcode "
             "ORDER BY 1)");
}

TEST(StoreSetup, MonthRollupFollowsEveryChangeOfTotal) {
  TestStore store;
  auto db = store.db();
  // The steps build on each other. After the insert, a/2024-01/p1 has 2 rows and 150; changing o1
  // to 120 makes it 170, and moving o2 away leaves 1 row and 120. The upsert adds 5 to give 125,
  // and deleting o1 must remove the key altogether.
  const std::vector<std::pair<const char*, const char*>> steps = {
      {"insert",
       "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount, margin) VALUES"
       " ('a', '2024-01-31', 'o1', 'p1', 100, 10), ('a', '2024-01-30', 'o2', 'p1', 50, NULL),"
       " ('b', '2024-02-01', 'o3', 'p2', 70, -5), (NULL, NULL, 'o4', NULL, 1, 1)"},
      {"figures changed in place",
       "UPDATE total SET orderamount = 120, compensation = 9 "
       "WHERE optcode = 'o1'"},
      {"nothing changed", "UPDATE total SET margin = margin WHERE optcode = 'o3'"},
      {"moved to another month and product",
       "UPDATE total SET orderdate = '2024-02-02', prdcode = 'p2' WHERE optcode = 'o2'"},
      {"upsert of the ad figures",
       "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount) VALUES"
       " ('a', '2024-01-31', 'o1', 'p1', 5) ON CONFLICT (orderdate, optcode) DO UPDATE SET"
       " orderamount = total.orderamount + excluded.orderamount"},
      {"last row of a key deleted", "DELETE FROM total WHERE optcode = 'o1'"},
      {"everything deleted", "DELETE FROM total"},
  };
  for (const auto& [what, sql] : steps) {
    db.exec(sql);
    EXPECT_EQ(rollup_rows(db), month_sums_of_total(db)) << what;
  }

  // A store from before the rollup: set-up fills it from the rows already there.
  db.exec(
      "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount, margin) VALUES"
      " ('a', '2023-12-31', 'o1', 'p1', 300, 30), ('a', '2023-12-01', 'o2', 'p1', 1, 2)");
  // Takes away the sums the triggers had kept, so set-up has to work them out from the rows of
  // total.
  db.exec("DROP TRIGGER total_month_insert; DROP TABLE total_month");
  auto report = setup(store.settings());
  EXPECT_THAT(report, ::testing::Contains("db.db: created rollup total_month (1 rows)"));
  // Both rows share account, month and product, hence 1 rollup row counting 2: 300 + 1 = 301 and
  // 30 + 2 = 32. The unset compensation totals 0.0.
  EXPECT_EQ(rollup_rows(db), "a,2023-12,p1,2,301.0,32.0,0.0");
  EXPECT_TRUE(setup(store.settings()).empty());
}

// Writes of a batch reach the rollup once, at its commit, from the change of the rows dated on or
// after its first day; the triggers are back afterwards, and a batch given up changes nothing.
TEST(StoreSetup, MonthRollupOfABatchMatchesTotal) {
  TestStore store;
  auto db = store.db();
  db.exec(
      "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount, margin) VALUES"
      " ('a', '2024-01-20', 'o1', 'p1', 100, 10), ('a', '2024-02-03', 'o2', 'p1', 50, NULL),"
      " ('b', '2024-02-04', 'o3', 'p2', 70, -5), ('a', '2024-02-05', 'o4', 'p2', 7, 1)");
  // These steps build on each other too. Before the double change, o2 stands at 120 under p2; the
  // batch has to take 120 from p2 and add 2 to p1, and the value 1 in between must not count. In
  // the double upsert o4 goes from 10 to 16.
  const std::vector<std::pair<const char*, const char*>> writes = {
      {"figures changed", "UPDATE total SET orderamount = 120, margin = NULL WHERE optcode = 'o2'"},
      {"new rows, one in a new month",
       "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount, margin) VALUES"
       " ('a', '2024-02-06', 'o5', 'p3', 5, 5), ('b', '2024-03-01', 'o6', 'p2', 1, 1)"},
      {"moved to another product", "UPDATE total SET prdcode = 'p2' WHERE optcode = 'o2'"},
      {"upsert",
       "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount) VALUES"
       " ('a', '2024-02-05', 'o4', 'p2', 3) ON CONFLICT (orderdate, optcode) DO UPDATE SET"
       " orderamount = total.orderamount + excluded.orderamount"},
      {"last row of a key deleted", "DELETE FROM total WHERE optcode = 'o3'"},
      {"nothing changed", "UPDATE total SET margin = margin"},
      // A row written more than once in a batch counts once, as it was before the batch.
      {"changed twice, moved the second time",
       "UPDATE total SET orderamount = 1 WHERE optcode = 'o2';"
       "UPDATE total SET orderamount = 2, prdcode = 'p1' WHERE optcode = 'o2'"},
      {"inserted, then changed and moved",
       "INSERT INTO total (account, orderdate, optcode, prdcode, margin) VALUES"
       " ('a', '2024-02-07', 'o7', 'p1', 4);"
       "UPDATE total SET margin = 6, prdcode = 'p3' WHERE optcode = 'o7'"},
      {"changed, then deleted",
       "UPDATE total SET margin = 9 WHERE optcode = 'o5'; DELETE FROM total WHERE optcode = 'o5'"},
      {"upserted twice",
       "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount) VALUES"
       " ('a', '2024-02-05', 'o4', 'p2', 3) ON CONFLICT (orderdate, optcode) DO UPDATE SET"
       " orderamount = total.orderamount + excluded.orderamount;"
       "INSERT INTO total (account, orderdate, optcode, prdcode, orderamount) VALUES"
       " ('a', '2024-02-05', 'o4', 'p2', 3) ON CONFLICT (orderdate, optcode) DO UPDATE SET"
       " orderamount = total.orderamount + excluded.orderamount"},
      {"a row dated before the batch's first day",
       "UPDATE total SET margin = 3 WHERE optcode = 'o1'"},
  };
  for (const auto& [what, sql] : writes) {
    // A new batch for each step, destroyed at the end of the iteration, so the next one starts
    // from committed data.
    TotalBatch batch(db, "2024-02-01");
    db.exec(sql);
    batch.commit();
    // The last step changes a January row, dated before the batch's first day, and the rollup must
    // agree with total there as well.
    EXPECT_EQ(rollup_rows(db), month_sums_of_total(db)) << what;
  }

  // Written outside a batch, so the rollup can follow only if the triggers were put back.
  db.exec("UPDATE total SET orderamount = 1 WHERE optcode = 'o1'");
  EXPECT_EQ(rollup_rows(db), month_sums_of_total(db)) << "a write after the batches";

  const std::string before = rollup_rows(db);
  {
    // There is no commit in this scope, so the batch is given up when it is destroyed at the
    // closing brace.
    TotalBatch batch(db, "2024-02-01");
    db.exec("DELETE FROM total WHERE orderdate >= '2024-02-01'");
  }
  // The deleted rows of total must be back too; comparing the rollup alone would not show that
  // they were lost.
  EXPECT_EQ(month_sums_of_total(db), before);
  EXPECT_EQ(rollup_rows(db), before);
  // With both tables empty, group_concat gives NULL and the two helpers both return "NULL"; a
  // rollup row left behind would appear as text instead.
  db.exec("DELETE FROM total");
  EXPECT_EQ(rollup_rows(db), month_sums_of_total(db)) << "the triggers after a batch given up";
}

}  // namespace
}  // namespace plumaro::store
