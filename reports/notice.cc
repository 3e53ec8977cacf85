/*
 * Picks the one notice to show today and records the wish not to see a notice again. The two work
 * through the never_see_again column: once a number is marked, the next call answers the next
 * lower current number, or an empty array. Only the read is listed as an operation.
 */
#include "reports/notice.h"

#include "common/clock.h"
#include "store/db.h"

namespace plumaro::reports {

Result<nlohmann::ordered_json> display_notice() {
  auto db = store::db_conn();
  // Notice numbers are stored as text; ordered as numbers so that notice 10 comes after 9.
  SQLite::Statement q(
      db,
      "SELECT notice_number, is_important, title, content FROM notice"
      " WHERE COALESCE(never_see_again, 0) = 0 AND start_date <= ?1 AND ?1 <= end_date"
      " ORDER BY CAST(notice_number AS INTEGER) DESC, notice_number DESC LIMIT 1");
  q.bind(1, clock::today());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  if (q.executeStep()) {
    out.push_back({{"notice_number", q.getColumn(0).getString()},
                   {"is_important", q.getColumn(1).getString()},
                   {"title", q.getColumn(2).getString()},
                   {"content", q.getColumn(3).getString()}});
  }
  return out;
}

Status never_see_again(const std::string& notice_number) {
  auto db = store::db_conn();
  SQLite::Statement q(db, "UPDATE notice SET never_see_again = 1 WHERE notice_number = ?");
  q.bind(1, notice_number);
  // An update that matches no row is no error, so an unknown number also ends in ok. A database
  // error leaves as an SQLite exception, not as a failed Status.
  q.exec();
  return ok();
}

std::vector<Operation> notice_operations() {
  return {
      {"display_notice", {}, [](const OperationArgs&) { return display_notice(); }},
  };
}

}  // namespace plumaro::reports
