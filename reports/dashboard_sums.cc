/*
 * Adds up an account's rows between two dates with one aggregate query and returns them as
 * DashboardSums. day_sums reads total and is the one that fills the first and last day; month_sums
 * and year_sums go through month_range_sums, which reads total_month and fills the fees. Both
 * queries run on the caller's connection and share step_common for their first five columns.
 */
#include "reports/dashboard_sums.h"

namespace plumaro::reports {

namespace {

// Reads the first five columns every sums query selects: rows, sales, margin, ad cost, revenue.
bool step_common(SQLite::Statement& q, DashboardSums& s) {
  // An aggregate without GROUP BY gives one row even when nothing matches, so an account without
  // data shows up as rows 0, not as false here.
  if (!q.executeStep()) return false;
  s.rows = q.getColumn(0).getInt64();
  s.sales = q.getColumn(1).getDouble();
  s.margin = q.getColumn(2).getDouble();
  // Cost comes before revenue; a query selecting them the other way round would swap the two
  // without an error.
  s.adscost = q.getColumn(3).getDouble();
  s.adsrev = q.getColumn(4).getDouble();
  return true;
}

}  // namespace

DashboardSums day_sums(SQLite::Database& db, const std::string& account, const std::string& first,
                       const std::string& last) {
  // Two TOTALs are added instead of totalling a sum per row: 1,000 plus a NULL shipping fee would
  // be NULL, and the 1,000 would be lost.
  SQLite::Statement q(db,
                      "SELECT COUNT(*), TOTAL(orderamount) + TOTAL(shipamount), TOTAL(margin), "
                      "TOTAL(adscost), TOTAL(adsorderamount), MIN(orderdate), MAX(orderdate) "
                      "FROM total WHERE orderdate BETWEEN ?1 AND ?2" +
                          account_filter(account, "account", 3));
  q.bind(1, first);
  q.bind(2, last);
  bind_account(q, 3, account);
  DashboardSums s;
  if (!step_common(q, s)) return s;
  // Over no rows MIN and MAX are NULL, so the days stay empty.
  if (s.rows > 0) {
    s.min_day = q.getColumn(5).getString();
    s.max_day = q.getColumn(6).getString();
  }
  return s;
}

namespace {

// Month and year figures read the month rollup of total (store/schema.h), a few thousand rows
// where total holds millions.
DashboardSums month_range_sums(SQLite::Database& db, const std::string& account,
                               const std::string& first_month, const std::string& last_month) {
  // A rollup row can stand for several rows of total, so its `rows` are summed, not counted. SUM
  // over nothing is NULL, hence the COALESCE.
  SQLite::Statement q(db,
                      "SELECT COALESCE(SUM(rows), 0), TOTAL(orderamount) + TOTAL(shipamount), "
                      "TOTAL(margin), TOTAL(adscost), TOTAL(adsorderamount), TOTAL(sellfee), "
                      "TOTAL(jetcost), TOTAL(storagefee), TOTAL(returnfee), TOTAL(compensation) "
                      "FROM total_month WHERE month BETWEEN ?1 AND ?2" +
                          account_filter(account, "account", 3));
  q.bind(1, first_month);
  q.bind(2, last_month);
  bind_account(q, 3, account);
  DashboardSums s;
  if (!step_common(q, s)) return s;
  s.sellfee = q.getColumn(5).getDouble();
  s.jetcost = q.getColumn(6).getDouble();
  s.storagefee = q.getColumn(7).getDouble();
  s.returnfee = q.getColumn(8).getDouble();
  s.compensation = q.getColumn(9).getDouble();
  return s;
}

}  // namespace

DashboardSums month_sums(SQLite::Database& db, const std::string& account,
                         const std::string& month) {
  return month_range_sums(db, account, month, month);
}

DashboardSums year_sums(SQLite::Database& db, const std::string& account, const std::string& year) {
  // "2024" becomes the range "2024-01" to "2024-12".
  return month_range_sums(db, account, year + "-01", year + "-12");
}

}  // namespace plumaro::reports
