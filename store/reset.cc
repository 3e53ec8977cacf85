#include "store/reset.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/parse.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/store.h"

namespace plumaro::store {
namespace {

Status delete_recent(const std::string& days, const std::string& account) {
  auto n = parse::whole(days);
  if (!n || *n < 0)
    return fail("지울 기간을 0 이상의 날짜 수로 입력해 주세요.",
                {"days must be a whole number >= 0, not \"" + days + "\""});
  const std::string from = cal_date(*n);
  const bool one_account = !account.empty() && account != "all";
  auto db = db_conn();
  // Table and column names are fixed here; the day and the account are parameters.
  static const std::pair<const char*, const char*> dated[] = {
      {"adsreport", "adsdate"},        {"log", "logdate"},
      {"order", "orderdate"},          {"total", "orderdate"},
      {"total_estimate", "orderdate"}, {"total_estimate_day", "orderdate"}};
  for (const auto& [table, column] : dated) {
    std::string sql = "DELETE FROM " + quote_ident(table) + " WHERE " + column + " >= ?";
    if (one_account) sql += " AND account = ?";
    SQLite::Statement q(db, sql);
    q.bind(1, from);
    if (one_account) q.bind(2, account);
    q.exec();
  }
  db.exec("DELETE FROM requested_report_name");
  // The kept effects of ad changes whose days (the change's day and `days` either side of it)
  // reach the deleted ones were summed from rows that have just gone; those that end before are
  // kept, so that a reset of the last weeks does not make the next read sum a year again. Kept
  // effects of changes no longer in the history go too.
  {
    SQLite::Statement q(db,
                        "DELETE FROM adchangeeffect WHERE NOT EXISTS (SELECT 1 FROM"
                        " adchangehistory h WHERE h.id = adchangeeffect.id AND date(substr("
                        "h.appliedat, 1, 10), printf('%+d days', adchangeeffect.days)) < ?)");
    q.bind(1, from);
    q.exec();
  }
  db.exec("UPDATE use_selenium SET last_time = NULL");
  return ok();
}

constexpr const char* kWrongPassword = "비밀번호가 일치하지 않습니다.";

Status reset_all(const std::string& password, const Unprotect& unprotect) {
  if (password.empty()) return fail(kWrongPassword, {"no password given"});
  auto db = db_conn();
  {
    SQLite::Statement q(db, "SELECT password FROM pluser WHERE password IS NOT NULL");
    bool match = false;
    while (q.executeStep()) {
      const std::string stored = q.getColumn(0).getString();
      if ((unprotect ? unprotect(stored) : stored) == password) match = true;
    }
    if (!match) return fail(kWrongPassword, {"the password is not the signed-in user's"});
  }
  SQLite::Transaction tx(db);
  for (const auto& t : db_tables()) db.exec("DELETE FROM " + quote_ident(t.name));
  (void)db_modify(db);
  tx.commit();
  return ok();
}

}  // namespace

Status initialize(const std::string& days_or_password, const std::string& kind,
                  const std::string& account, const Unprotect& unprotect) {
  try {
    if (kind == "part") return delete_recent(days_or_password, account);
    if (kind == "reset") return reset_all(days_or_password, unprotect);
    return fail("알 수 없는 초기화 방식입니다.",
                {"kind must be part or reset, not \"" + kind + "\""});
  } catch (const std::exception& e) {
    return fail("데이터를 초기화하지 못했습니다.", {std::string("reset: ") + e.what()});
  }
}

}  // namespace plumaro::store
