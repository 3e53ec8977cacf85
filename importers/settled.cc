#include "importers/settled.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>
#include <string>

#include "common/clock.h"
#include "importers/totals.h"
#include "store/db.h"

namespace plumaro::importers {

namespace {

void exec(SQLite::Database& db, const std::string& sql, const std::string& account,
          const std::string& from) {
  SQLite::Statement q(db, sql);
  q.bind(1, account);
  q.bind(2, from);
  q.exec();
}

}  // namespace

void write_settled(SQLite::Database& db, const std::string& account, const std::string& from) {
  exec(db, "DELETE FROM total_estimate WHERE account = ?1 AND orderdate >= ?2", account, from);
  // Jet: a sale line is billed once both parts of its fulfilment cost are known (then jetcost
  // holds their sum, importers/jet_fees.cc), estimated until then. The product is the one the
  // totals file the row under.
  exec(db,
       "INSERT INTO total_estimate (account, orderdate, optcode, prdcode, jetcost_est, "
       "jetcost_billed, sellfee_est) "
       "SELECT ?1, j.orderdate, j.optcode, "
       " COALESCE((SELECT t.prdcode FROM total t WHERE t.orderdate = j.orderdate "
       "  AND t.optcode = j.optcode), MAX(j.prdcode)), "
       " CAST(TOTAL(CASE WHEN j.jetinoutcost IS NULL OR j.jetshipcost IS NULL "
       "  THEN j.jetcost END) AS INTEGER), "
       " CAST(TOTAL(CASE WHEN j.jetinoutcost IS NOT NULL AND j.jetshipcost IS NOT NULL "
       "  THEN j.jetcost END) AS INTEGER), 0 "
       "FROM jet_order j WHERE j.account = ?1 AND j.orderdate >= ?2 AND j.optcode IS NOT NULL "
       "GROUP BY j.orderdate, j.optcode",
       account, from);
  // Seller-shipped: the whole sales fee is computed.
  exec(db,
       "INSERT INTO total_estimate (account, orderdate, optcode, prdcode, jetcost_est, "
       "jetcost_billed, sellfee_est) "
       "SELECT ?1, orderdate, optcode, prdcode, 0, 0, sellfee FROM total "
       "WHERE account = ?1 AND orderdate >= ?2 AND deltype IS NOT 'jet' "
       "AND COALESCE(sellfee, 0) <> 0 AND optcode IS NOT NULL "
       "ON CONFLICT (orderdate, optcode) DO UPDATE SET sellfee_est = excluded.sellfee_est",
       account, from);
  // The account's days, for the dashboard: the totals' margin, the marketplace's charges and
  // the ad revenue beside the estimated parts, so that its reads take a row per day.
  exec(db, "DELETE FROM total_estimate_day WHERE account = ?1 AND orderdate >= ?2", account, from);
  exec(db,
       "INSERT INTO total_estimate_day (account, orderdate, margin, charges, adsorderamount, "
       "jetcost_est, jetcost_billed, sellfee_est) "
       "SELECT ?1, orderdate, TOTAL(margin), TOTAL(sellfee) + TOTAL(adscost) + TOTAL(jetcost) + "
       "TOTAL(storagefee) + TOTAL(returnfee), TOTAL(adsorderamount), 0, 0, 0 FROM total "
       "WHERE account = ?1 AND orderdate >= ?2 AND orderdate IS NOT NULL GROUP BY orderdate",
       account, from);
  exec(db,
       "INSERT INTO total_estimate_day (account, orderdate, margin, charges, adsorderamount, "
       "jetcost_est, jetcost_billed, sellfee_est) "
       "SELECT * FROM (SELECT ?1, orderdate, 0, 0, 0, TOTAL(jetcost_est), "
       "TOTAL(jetcost_billed), TOTAL(sellfee_est) FROM total_estimate WHERE account = ?1 "
       "AND orderdate >= ?2 GROUP BY orderdate) WHERE true "
       "ON CONFLICT (account, orderdate) DO UPDATE SET "
       "jetcost_est = excluded.jetcost_est, jetcost_billed = excluded.jetcost_billed, "
       "sellfee_est = excluded.sellfee_est",
       account, from);
}

Status settledUpdate(const std::string& account) {
  try {
    const std::string from = clock::days_before_today(kTotalWindowDays);
    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    write_settled(db, account, from);
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("확정·추정 구분을 다시 계산하지 못했습니다.",
                {"estimate split of " + account + ": " + e.what()});
  }
}

}  // namespace plumaro::importers
