#include "store/store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "common/private_files.h"
#include "store/db.h"
#include "store/integrity.h"
#include "store/schema.h"

namespace plumaro::store {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const std::exception& e) {
  throw std::runtime_error("store set-up: " + what + " failed: " + e.what());
}

std::set<std::string> table_names(SQLite::Database& db) {
  std::set<std::string> names;
  SQLite::Statement q(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
  while (q.executeStep()) names.insert(q.getColumn(0).getString());
  return names;
}

std::set<std::string> column_names(SQLite::Database& db, const std::string& table) {
  std::set<std::string> names;
  SQLite::Statement q(db, "SELECT name FROM pragma_table_info(?)");
  q.bind(1, table);
  while (q.executeStep()) names.insert(q.getColumn(0).getString());
  return names;
}

// Work on an empty table is instant: only the steps on a table with rows are worth telling.
bool has_rows(SQLite::Database& db, const std::string& table) {
  return db.execAndGet("SELECT EXISTS (SELECT 1 FROM " + quote_ident(table) + ")").getInt() != 0;
}

bool is_busy(const SQLite::Exception& e) {
  int code = e.getErrorCode() & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Creates the tables of `tables` that are missing, in list order. A table that cannot be created
// is skipped (its own operations fail later), except when the file is locked: then every further
// table would wait out the busy timeout too, so the start stops at once.
void create_missing(SQLite::Database& db, const std::string& file, const std::vector<Table>& tables,
                    std::vector<std::string>& done) {
  std::set<std::string> existing;
  try {
    existing = table_names(db);
  } catch (const std::exception& e) {
    fail("reading the tables of " + file, e);
  }
  // One transaction: a fresh file is written once, and an interrupted start leaves no table
  // behind that the next one would not create anyway.
  std::optional<SQLite::Transaction> tx;
  for (const auto& t : tables) {
    if (existing.count(t.name)) continue;
    try {
      if (!tx) tx.emplace(db);
      db.exec(t.create_sql());
      done.push_back(file + ": created table " + t.name);
    } catch (const SQLite::Exception& e) {
      if (is_busy(e)) fail("creating table " + t.name + " in " + file, e);
      done.push_back(file + ": could not create table " + t.name + ": " + e.what());
    }
  }
  try {
    if (tx) tx->commit();
  } catch (const std::exception& e) {
    fail("creating the tables of " + file, e);
  }
}

// The sold product of every ad report row, for files from before adsreport had the column: the
// product of the sold option when the catalogue knows it, else the advertised product of the row.
// Several advertised products for one unknown sold option: the pair read last decides.
int backfill_soldprdcode(SQLite::Database& db) {
  std::unordered_map<std::string, std::string> prd_by_opt;
  {
    SQLite::Statement q(db, "SELECT optcode, prdcode FROM optlist WHERE optcode IS NOT NULL");
    while (q.executeStep()) prd_by_opt[q.getColumn(0).getString()] = q.getColumn(1).getString();
  }
  std::vector<std::pair<std::string, std::string>> updates;  // sold option -> sold product
  std::unordered_map<std::string, size_t> slot;
  std::vector<bool> null_opt;
  {
    SQLite::Statement q(db, "SELECT DISTINCT soldoptcode, prdcode FROM adsreport");
    while (q.executeStep()) {
      bool is_null = q.getColumn(0).isNull();
      std::string opt = q.getColumn(0).getString();
      auto it = prd_by_opt.find(opt);
      std::string prd =
          (!is_null && it != prd_by_opt.end()) ? it->second : q.getColumn(1).getString();
      std::string key = (is_null ? "N" : "V") + opt;
      auto [pos, inserted] = slot.emplace(key, updates.size());
      if (inserted) {
        updates.emplace_back(opt, prd);
        null_opt.push_back(is_null);
      } else {
        updates[pos->second].second = prd;
      }
    }
  }
  int rows = 0;
  SQLite::Statement set_value(db, "UPDATE adsreport SET soldprdcode = ? WHERE soldoptcode = ?");
  SQLite::Statement set_null(db, "UPDATE adsreport SET soldprdcode = ? WHERE soldoptcode IS NULL");
  for (size_t i = 0; i < updates.size(); ++i) {
    SQLite::Statement& u = null_opt[i] ? set_null : set_value;
    u.reset();
    u.clearBindings();
    u.bind(1, updates[i].second);
    if (!null_opt[i]) u.bind(2, updates[i].first);
    rows += u.exec();
  }
  return rows;
}

// Adds the missing columns, each committed on its own, so that an interrupted start resumes with
// the columns still missing. The sold product column and its back-fill are one transaction: a
// column without its values would never be filled by a later start.
void migrate(SQLite::Database& db, std::vector<std::string>& done, const SetupProgress& progress) {
  std::unordered_map<std::string, std::set<std::string>> columns;
  for (const auto& m : db_migrations()) {
    const std::string what = "adding column " + m.column.name + " to table " + m.table;
    try {
      auto it = columns.find(m.table);
      if (it == columns.end()) it = columns.emplace(m.table, column_names(db, m.table)).first;
      if (it->second.count(m.column.name)) continue;
      if (it->second.empty()) throw std::runtime_error("table " + m.table + " does not exist");
      if (progress && has_rows(db, m.table))
        progress("새 항목 추가: " + m.table + "." + m.column.name);
      const std::string alter = "ALTER TABLE " + quote_ident(m.table) + " ADD COLUMN " +
                                quote_ident(m.column.name) + " " + m.column.type;
      if (m.table == "adsreport" && m.column.name == "soldprdcode") {
        SQLite::Transaction tx(db);
        db.exec(alter);
        int rows = backfill_soldprdcode(db);
        tx.commit();
        done.push_back("db.db: added column adsreport.soldprdcode (filled in " +
                       std::to_string(rows) + " rows)");
      } else {
        db.exec(alter);
        done.push_back("db.db: added column " + m.table + "." + m.column.name);
      }
      it->second.insert(m.column.name);
    } catch (const std::exception& e) {
      fail(what, e);
    }
  }
}

void create_indexes(SQLite::Database& db, const char* file, const std::vector<Index>& indexes,
                    std::vector<std::string>& done, const SetupProgress& progress) {
  std::set<std::string> existing;
  std::set<std::string> tables;
  try {
    SQLite::Statement q(db,
                        "SELECT type, name FROM sqlite_master WHERE type IN ('index', 'table')");
    while (q.executeStep()) {
      (q.getColumn(0).getString() == "index" ? existing : tables)
          .insert(q.getColumn(1).getString());
    }
  } catch (const std::exception& e) {
    fail(std::string("reading the indexes of ") + file, e);
  }
  std::optional<SQLite::Transaction> tx;
  for (const auto& ix : indexes) {
    if (existing.count(ix.name) || !tables.count(ix.table)) continue;
    try {
      // Read before the transaction begins: a read inside a deferred transaction that then asks
      // to write would meet another writer's lock at once instead of waiting for it.
      if (progress && has_rows(db, ix.table))
        progress("색인 만들기: " + ix.name + " (" + file + ")");
      if (!tx) tx.emplace(db);
      db.exec(ix.create_sql());
      done.push_back(std::string(file) + ": created index " + ix.name + " on " + ix.table);
    } catch (const std::exception& e) {
      fail("creating index " + ix.name + " on table " + ix.table, e);
    }
  }
  try {
    if (tx) tx->commit();
  } catch (const std::exception& e) {
    fail(std::string("creating the indexes of ") + file, e);
  }
}

// Creates each rollup whose table or triggers are missing or whose triggers differ from this
// release's: table, rows from the source and triggers in one transaction, so that the rollup is
// never out of step with its source.
void create_rollups(SQLite::Database& db, std::vector<std::string>& done,
                    const SetupProgress& progress) {
  std::map<std::string, std::string> existing;  // name -> sql
  try {
    SQLite::Statement q(db,
                        "SELECT name, ifnull(sql, '') FROM sqlite_master "
                        "WHERE type IN ('trigger', 'table')");
    while (q.executeStep()) existing[q.getColumn(0).getString()] = q.getColumn(1).getString();
  } catch (const std::exception& e) {
    fail("reading the triggers of db.db", e);
  }
  for (const auto& r : db_rollups()) {
    bool current = existing.count(r.table.name) != 0;
    for (const auto& [name, sql] : r.triggers) {
      auto it = existing.find(name);
      current = current && it != existing.end() && it->second == sql;
    }
    if (current) continue;
    try {
      if (progress) progress("합계 다시 만들기: " + r.table.name);
      SQLite::Transaction tx(db);
      for (const auto& [name, sql] : r.triggers)
        db.exec("DROP TRIGGER IF EXISTS " + quote_ident(name));
      db.exec("DROP TABLE IF EXISTS " + quote_ident(r.table.name));
      db.exec(r.table.create_sql());
      const int rows = db.exec(r.fill_sql);
      for (const auto& [name, sql] : r.triggers) db.exec(sql);
      tx.commit();
      done.push_back("db.db: created rollup " + r.table.name + " (" + std::to_string(rows) +
                     " rows)");
    } catch (const std::exception& e) {
      fail("creating rollup " + r.table.name, e);
    }
  }
}

}  // namespace

std::vector<std::string> db_modify(SQLite::Database& db) {
  struct Seed {
    const char* what;
    const char* exists_sql;  // the key is the first value
    const char* insert_sql;
    std::vector<std::string> values;
  };
  const std::vector<Seed> seeds = {
      {"df row 디폴트",
       "SELECT 1 FROM df WHERE df = ?",
       "INSERT OR IGNORE INTO df (df, sellfee, prdcost, realshipcost, jetcost) VALUES (?, 11, 30, "
       "3000, 4500)",
       {"디폴트"}},
      {"setting auto_update",
       "SELECT 1 FROM setting WHERE setting_name = ?",
       "INSERT OR IGNORE INTO setting (setting_name, set_value) VALUES (?, ?)",
       {"auto_update", "on"}},
      {"setting auto_start",
       "SELECT 1 FROM setting WHERE setting_name = ?",
       "INSERT OR IGNORE INTO setting (setting_name, set_value) VALUES (?, ?)",
       {"auto_start", "on"}},
      {"setting headless",
       "SELECT 1 FROM setting WHERE setting_name = ?",
       "INSERT OR IGNORE INTO setting (setting_name, set_value) VALUES (?, ?)",
       {"headless", "on"}},
      {"use_selenium row daily",
       "SELECT 1 FROM use_selenium WHERE process = ?",
       "INSERT OR IGNORE INTO use_selenium (process, last_time) VALUES (?, '')",
       {"daily"}},
  };
  // Only missing rows are written, so an up-to-date store is not even locked for writing (another
  // process may be in the middle of a collection).
  std::vector<std::string> done;
  std::optional<SQLite::Transaction> tx;
  for (const auto& s : seeds) {
    try {
      SQLite::Statement exists(db, s.exists_sql);
      exists.bind(1, s.values[0]);
      if (exists.executeStep()) continue;
      // Inside a caller's transaction (the full reset) the rows join it.
      if (!tx && sqlite3_get_autocommit(db.getHandle())) tx.emplace(db);
      SQLite::Statement q(db, s.insert_sql);
      for (size_t i = 0; i < s.values.size(); ++i) q.bind(static_cast<int>(i + 1), s.values[i]);
      if (q.exec() > 0) done.push_back(std::string("db.db: seeded ") + s.what);
    } catch (const std::exception& e) {
      fail(std::string("seeding ") + s.what, e);
    }
  }
  try {
    if (tx) tx->commit();
  } catch (const std::exception& e) {
    fail("seeding", e);
  }
  return done;
}

namespace {

// The ranking store lived in the program's data folder in older releases; the explorer now keeps
// it in its own folder. Move it once, with its journal, unless the explorer already has one.
void move_old_seldb(const fs::path& old_file, const fs::path& new_file,
                    std::vector<std::string>& done) {
  std::error_code ec;
  if (fs::equivalent(old_file.parent_path(), new_file.parent_path(), ec)) return;
  if (!fs::exists(old_file) || fs::exists(new_file)) return;
  for (const char* suffix : {"-journal", "-wal", ""}) {  // the database file last
    fs::path from = old_file.string() + suffix;
    fs::path to = new_file.string() + suffix;
    if (!fs::exists(from)) continue;
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
      ec.clear();
      fs::copy_file(from, to, ec);
      if (!ec) fs::remove(from, ec);
    }
    if (ec) {
      throw std::runtime_error("store set-up: moving " + from.string() + " to " + to.string() +
                               " failed: " + ec.message());
    }
  }
  done.push_back("seldb.db: moved " + old_file.string() + " to " + new_file.string());
}

// Records the layout version once everything of this release is in place; only ever upwards.
void mark_version(SQLite::Database& db, const char* file) {
  try {
    if (db.execAndGet("PRAGMA user_version").getInt() < kSchemaVersion)
      db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  } catch (const std::exception& e) {
    fail(std::string("recording the layout version of ") + file, e);
  }
}

}  // namespace

std::vector<std::string> setup(const InstallSettings& s, const SetupProgress& progress) {
  std::vector<std::string> done;
  // The stores hold the seller's business and the key material of the stored portal passwords:
  // the user's alone, on a fresh installation and on one that an earlier version left open.
  try {
    private_files::make_folder(s.data_folder());
    private_files::make_store_file(s.db_path());
  } catch (const std::exception& e) {
    fail("creating the data folder " + s.data_folder().string(), e);
  }
  // A damaged file, or one of a newer release, is not opened for writing at all.
  const auto before_full_check = [&progress](const std::string& label) {
    if (progress) progress("저장소 점검: " + label);
  };
  if (Status c = check_stores(s, before_full_check); !c) throw StoreRefused(c.error());
  {
    SQLite::Database db = [&] {
      try {
        return open_database(s.db_path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      } catch (const std::exception& e) {
        fail("opening " + s.db_path().string(), e);
      }
    }();
    create_missing(db, "db.db", db_tables(), done);
    migrate(db, done, progress);
    for (auto& line : db_modify(db)) done.push_back(std::move(line));
    create_indexes(db, "db.db", db_indexes(), done, progress);
    create_rollups(db, done, progress);
    mark_version(db, "db.db");
  }

  const fs::path seldb = s.seldb_path();
  try {
    private_files::make_folder(seldb.parent_path());
  } catch (const std::exception& e) {
    fail("creating the folder " + seldb.parent_path().string(), e);
  }
  move_old_seldb(s.data_folder() / "seldb.db", seldb, done);
  try {
    private_files::make_store_file(seldb);
  } catch (const std::exception& e) {
    fail("creating " + seldb.string(), e);
  }
  SQLite::Database sel = [&] {
    try {
      return open_database(seldb, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    } catch (const std::exception& e) {
      fail("opening " + seldb.string(), e);
    }
  }();
  create_missing(sel, "seldb.db", seldb_tables(), done);
  create_indexes(sel, "seldb.db", seldb_indexes(), done, progress);
  mark_version(sel, "seldb.db");
  return done;
}

}  // namespace plumaro::store
