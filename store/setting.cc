#include "store/setting.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/db.h"

namespace plumaro::store {

std::optional<std::string> read_setting(const std::string& key) {
  auto db = db_conn();
  SQLite::Statement q(db, "SELECT set_value FROM setting WHERE setting_name = ?");
  q.bind(1, key);
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

void write_setting(const std::string& key, const std::string& value) {
  auto db = db_conn();
  SQLite::Statement q(db,
                      "INSERT INTO setting (setting_name, set_value) VALUES (?, ?) "
                      "ON CONFLICT (setting_name) DO UPDATE SET set_value = excluded.set_value");
  q.bind(1, key);
  q.bind(2, value);
  q.exec();
}

bool insert_setting(const std::string& key, const std::string& value) {
  auto db = db_conn();
  SQLite::Statement q(db, "INSERT OR IGNORE INTO setting (setting_name, set_value) VALUES (?, ?)");
  q.bind(1, key);
  q.bind(2, value);
  return q.exec() > 0;
}

bool is_headless() { return read_setting("headless").value_or("on") == "on"; }

bool change_headless(const std::string& value) {
  if (value != "on" && value != "off") return false;
  write_setting("headless", value);
  return true;
}

std::string is_delvelpoe() { return read_setting("develope").value_or("off"); }

}  // namespace plumaro::store
