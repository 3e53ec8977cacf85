#include "importers/totals.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/clock.h"
#include "common/numfmt.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::importers {
namespace {

// Orders of jet items reach the order table too; their number begins with "jet" (case matters,
// so no LIKE) and the jet sums come from jet_order instead.
constexpr const char* kSellerShipped = "(ordernum IS NULL OR substr(ordernum, 1, 3) <> 'jet')";

std::string day_option(const std::string& day, const std::string& optcode) { return day + '\x1f' + optcode; }

void bind_text_or_null(SQLite::Statement& s, int i, const std::optional<std::string>& v) {
  if (v) {
    s.bind(i, *v);
  } else {
    s.bind(i);
  }
}

// Step 1: returned units (negative) of seller-shipped options per day and option.
std::unordered_map<std::string, int64_t> returned_units(const std::string& account, const std::string& from) {
  auto db = store::db_conn();
  SQLite::Statement q(db, std::string("SELECT orderdate, optcode, COALESCE(SUM(orderq), 0) FROM \"order\" "
                                      "WHERE account = ? AND orderdate >= ? AND status = 'return' AND ") +
                              kSellerShipped + " AND optcode IS NOT NULL GROUP BY orderdate, optcode");
  q.bind(1, account);
  q.bind(2, from);
  std::unordered_map<std::string, int64_t> out;
  while (q.executeStep()) out[day_option(q.getColumn(0).getString(), q.getColumn(1).getString())] = q.getColumn(2).getInt64();
  return out;
}

// Step 2: sales of seller-shipped options, their fee and real shipping cost.
void seller_shipped_sums(const std::string& account, const std::string& from, const store::DefaultCostFactor& df) {
  const auto returned = returned_units(account, from);
  const auto deltype = store::delTypeByOpt(account);
  const auto shipcost = store::realShipCostByOpt(account);
  const auto feerate = store::sellFeeByPrd(account);

  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  SQLite::Statement q(db, std::string("SELECT orderdate, optcode, MAX(prdcode), COALESCE(SUM(orderq), 0), "
                                      "COALESCE(SUM(orderamount), 0), COALESCE(SUM(shipamount), 0), "
                                      "COALESCE(SUM(shipcostfactor), 0) FROM \"order\" "
                                      "WHERE account = ? AND orderdate >= ? AND ") +
                              kSellerShipped + " AND optcode IS NOT NULL AND orderdate IS NOT NULL "
                              "GROUP BY orderdate, optcode");
  q.bind(1, account);
  q.bind(2, from);
  SQLite::Statement up(db,
                       "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
                       "shipamount, realshipcost, sellfee, returncnt) VALUES (?,?,?,?,?,?,?,?,?,?,?) "
                       "ON CONFLICT (orderdate, optcode) DO UPDATE SET prdcode = excluded.prdcode, "
                       "deltype = excluded.deltype, orderq = excluded.orderq, orderamount = excluded.orderamount, "
                       "shipamount = excluded.shipamount, realshipcost = excluded.realshipcost, "
                       "sellfee = excluded.sellfee, returncnt = excluded.returncnt");
  while (q.executeStep()) {
    const std::string day = q.getColumn(0).getString();
    const std::string opt = q.getColumn(1).getString();
    std::optional<std::string> prd;
    if (!q.getColumn(2).isNull()) prd = q.getColumn(2).getString();
    const int64_t orderq = q.getColumn(3).getInt64();
    const int64_t amount = q.getColumn(4).getInt64();
    const int64_t ship = q.getColumn(5).getInt64();
    const double shares = q.getColumn(6).getDouble();

    std::optional<std::string> type = std::string("분류불가");
    if (auto it = deltype.find(opt); it != deltype.end()) type = it->second;

    int64_t parcel = 0;
    if (auto it = shipcost.find(opt); it != shipcost.end()) parcel = it->second;
    if (parcel == 0) parcel = df.realshipcost;
    const auto realship = static_cast<int64_t>(numfmt::round_half_even(static_cast<double>(parcel) * shares));

    double rate = 0;
    if (prd) {
      if (auto it = feerate.find(*prd); it != feerate.end()) rate = it->second;
    }
    if (rate == 0) rate = static_cast<double>(df.sellfee);
    const auto sellfee = static_cast<int64_t>(numfmt::truncate(
        numfmt::round_half_even(static_cast<double>(amount) * rate / 100) + static_cast<double>(ship) * 0.033));

    int64_t returncnt = 0;
    if (auto it = returned.find(day_option(day, opt)); it != returned.end()) returncnt = it->second;

    up.bind(1, account);
    up.bind(2, day);
    up.bind(3, opt);
    bind_text_or_null(up, 4, prd);
    bind_text_or_null(up, 5, type);
    up.bind(6, orderq);
    up.bind(7, amount);
    up.bind(8, ship);
    up.bind(9, realship);
    up.bind(10, sellfee);
    up.bind(11, returncnt);
    up.exec();
    up.reset();
  }
  tx.commit();
}

// Step 3: sales, fees and fulfilment costs of jet options, from the settled jet orders.
void jet_sums(const std::string& account, const std::string& from) {
  auto db = store::db_conn();
  std::string start;
  {
    SQLite::Statement q(db, "SELECT MIN(orderdate) FROM jet_order WHERE account = ?");
    q.bind(1, account);
    if (!q.executeStep() || q.getColumn(0).isNull()) return;
    start = q.getColumn(0).getString();
  }
  if (start < from) start = from;

  SQLite::Transaction tx(db);
  {
    SQLite::Statement clear(db,
                            "UPDATE total SET orderq = NULL, orderamount = NULL, sellfee = NULL, jetcost = NULL, "
                            "returncnt = NULL WHERE account = ? AND deltype = 'jet' AND orderdate >= ?");
    clear.bind(1, account);
    clear.bind(2, start);
    clear.exec();
  }
  {
    SQLite::Statement q(db,
                        "SELECT orderdate, optcode, MAX(prdcode), COALESCE(SUM(orderq), 0), "
                        "COALESCE(SUM(orderamount), 0), COALESCE(SUM(sellfee), 0), COALESCE(SUM(jetcost), 0) "
                        "FROM jet_order WHERE account = ? AND orderdate >= ? AND optcode IS NOT NULL "
                        "GROUP BY orderdate, optcode");
    q.bind(1, account);
    q.bind(2, start);
    SQLite::Statement up(db,
                         "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
                         "shipamount, sellfee, jetcost) VALUES (?,?,?,?,'jet',?,?,0,?,?) "
                         "ON CONFLICT (orderdate, optcode) DO UPDATE SET orderq = excluded.orderq, "
                         "orderamount = excluded.orderamount, shipamount = 0, sellfee = excluded.sellfee, "
                         "jetcost = excluded.jetcost");
    while (q.executeStep()) {
      up.bind(1, account);
      up.bind(2, q.getColumn(0).getString());
      up.bind(3, q.getColumn(1).getString());
      if (q.getColumn(2).isNull()) {
        up.bind(4);
      } else {
        up.bind(4, q.getColumn(2).getString());
      }
      up.bind(5, q.getColumn(3).getInt64());
      up.bind(6, q.getColumn(4).getInt64());
      up.bind(7, q.getColumn(5).getInt64());
      up.bind(8, q.getColumn(6).getInt64());
      up.exec();
      up.reset();
    }
  }
  {
    SQLite::Statement q(db,
                        "SELECT orderdate, optcode, MAX(prdcode), COALESCE(SUM(orderq), 0) FROM jet_order "
                        "WHERE account = ? AND orderdate >= ? AND status = 'return' AND optcode IS NOT NULL "
                        "GROUP BY orderdate, optcode");
    q.bind(1, account);
    q.bind(2, start);
    SQLite::Statement up(db,
                         "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, returncnt) "
                         "VALUES (?,?,?,?,'jet',?) "
                         "ON CONFLICT (orderdate, optcode) DO UPDATE SET returncnt = excluded.returncnt");
    while (q.executeStep()) {
      up.bind(1, account);
      up.bind(2, q.getColumn(0).getString());
      up.bind(3, q.getColumn(1).getString());
      if (q.getColumn(2).isNull()) {
        up.bind(4);
      } else {
        up.bind(4, q.getColumn(2).getString());
      }
      up.bind(5, q.getColumn(3).getInt64());
      up.exec();
      up.reset();
    }
  }
  tx.commit();
}

// Step 4: product cost of the net units; a row whose net units are 0 keeps its previous cost.
void product_cost(const std::string& account, const std::string& from, const store::DefaultCostFactor& df) {
  const auto cost = store::prdCostByOpt(account);
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  SQLite::Statement q(db,
                      "SELECT orderdate, optcode, orderq, COALESCE(orderamount, 0) FROM total "
                      "WHERE account = ? AND orderdate >= ? AND orderq IS NOT NULL AND optcode IS NOT NULL");
  q.bind(1, account);
  q.bind(2, from);
  SQLite::Statement set(db, "UPDATE total SET prdcost = ? WHERE orderdate = ? AND optcode = ?");
  while (q.executeStep()) {
    const int64_t orderq = q.getColumn(2).getInt64();
    if (orderq == 0) continue;
    const std::string opt = q.getColumn(1).getString();
    int64_t unit = 0;
    if (auto it = cost.find(opt); it != cost.end()) unit = it->second;
    int64_t prdcost = unit * orderq;
    // Integer division truncates toward zero, as the cost of returned units must.
    if (prdcost == 0) prdcost = q.getColumn(3).getInt64() * df.prdcost / 100;
    set.bind(1, prdcost);
    set.bind(2, q.getColumn(0).getString());
    set.bind(3, opt);
    set.exec();
    set.reset();
  }
  tx.commit();
}

// Step 5: the margin of every row of the window, whatever its account.
void margin(const std::string& from) {
  auto db = store::db_conn();
  SQLite::Statement set(db,
                        "UPDATE total SET margin = COALESCE(orderamount, 0) + COALESCE(shipamount, 0) "
                        "+ COALESCE(compensation, 0) - COALESCE(sellfee, 0) - COALESCE(adscost, 0) "
                        "- COALESCE(prdcost, 0) - COALESCE(realshipcost, 0) - COALESCE(jetcost, 0) "
                        "- COALESCE(returnfee, 0) - COALESCE(storagefee, 0) - COALESCE(loss_prdcost, 0) "
                        "WHERE orderdate >= ?");
  set.bind(1, from);
  set.exec();
}

}  // namespace

bool totalUpdate(const std::string& account) {
  try {
    const std::string from = clock::days_before_today(kTotalWindowDays);
    const auto df = store::default_cost_factor();
    seller_shipped_sums(account, from, df);
    jet_sums(account, from);
    product_cost(account, from, df);
    margin(from);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace plumaro::importers
