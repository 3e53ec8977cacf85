#include "store/reset.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/parse.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/store.h"

namespace plumaro::store {
namespace {

bool delete_recent(const std::string& days, const std::string& account) {
  auto n = parse::whole(days);
  if (!n || *n < 0) return false;
  const std::string from = cal_date(*n);
  const bool one_account = !account.empty() && account != "all";
  auto db = db_conn();
  // Table and column names are fixed here; the day and the account are parameters.
  static const std::pair<const char*, const char*> dated[] = {
      {"adsreport", "adsdate"}, {"log", "logdate"}, {"order", "orderdate"}, {"total", "orderdate"}};
  for (const auto& [table, column] : dated) {
    std::string sql = "DELETE FROM " + quote_ident(table) + " WHERE " + column + " >= ?";
    if (one_account) sql += " AND account = ?";
    SQLite::Statement q(db, sql);
    q.bind(1, from);
    if (one_account) q.bind(2, account);
    q.exec();
  }
  db.exec("DELETE FROM requested_report_name");
  db.exec("UPDATE use_selenium SET last_time = NULL");
  return true;
}

bool reset_all(const std::string& password, const Unprotect& unprotect) {
  if (password.empty()) return false;
  auto db = db_conn();
  {
    SQLite::Statement q(db, "SELECT password FROM pluser WHERE password IS NOT NULL");
    bool match = false;
    while (q.executeStep()) {
      const std::string stored = q.getColumn(0).getString();
      if ((unprotect ? unprotect(stored) : stored) == password) match = true;
    }
    if (!match) return false;
  }
  SQLite::Transaction tx(db);
  for (const auto& t : db_tables()) db.exec("DELETE FROM " + quote_ident(t.name));
  (void)db_modify(db);
  tx.commit();
  return true;
}

}  // namespace

bool initialize(const std::string& days_or_password, const std::string& kind,
                const std::string& account, const Unprotect& unprotect) {
  if (kind == "part") return delete_recent(days_or_password, account);
  if (kind == "reset") return reset_all(days_or_password, unprotect);
  return false;
}

}  // namespace plumaro::store
