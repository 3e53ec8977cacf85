/*
 * Keeps string settings as rows of one table: a missing row reads as none, which the named readers
 * replace with their default. Writers turn a database exception into a failed result, while
 * readers let it reach the caller.
 */
#include "store/setting.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/db.h"

namespace plumaro::store {

std::optional<std::string> read_setting(const std::string& key) {
  auto db = db_conn();
  SQLite::Statement q(db, "SELECT set_value FROM setting WHERE setting_name = ?");
  q.bind(1, key);
  // A row whose set_value is NULL reads like an absent key, so is_headless() then returns true.
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

namespace {

Failure not_saved(const std::string& key, const std::exception& e) {
  return fail("설정을 저장하지 못했습니다.", {"setting " + key + ": " + e.what()});
}

}  // namespace

Status write_setting(const std::string& key, const std::string& value) {
  try {
    auto db = db_conn();
    // SQLite rejects this conflict target unless setting_name has a primary key or unique index.
    SQLite::Statement q(db,
                        "INSERT INTO setting (setting_name, set_value) VALUES (?, ?) "
                        "ON CONFLICT (setting_name) DO UPDATE SET set_value = excluded.set_value");
    q.bind(1, key);
    q.bind(2, value);
    q.exec();
    return ok();
  } catch (const std::exception& e) {
    return not_saved(key, e);
  }
}

Result<bool> insert_setting(const std::string& key, const std::string& value) {
  try {
    auto db = db_conn();
    SQLite::Statement q(db,
                        "INSERT OR IGNORE INTO setting (setting_name, set_value) VALUES (?, ?)");
    q.bind(1, key);
    q.bind(2, value);
    // A new row counts 1 change and gives true; an ignored duplicate counts 0 and gives false.
    return q.exec() > 0;
  } catch (const std::exception& e) {
    return not_saved(key, e);
  }
}

// The match is exact: a stored "ON" or empty string gives false.
bool is_headless() { return read_setting("headless").value_or("on") == "on"; }

Status change_headless(const std::string& value) {
  if (value != "on" && value != "off")
    return fail("알 수 없는 설정값입니다.", {"headless must be on or off, not \"" + value + "\""});
  return write_setting("headless", value);
}

std::string is_delvelpoe() { return read_setting("develope").value_or("off"); }

}  // namespace plumaro::store
