#include "importers/totals.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/numfmt.h"
#include "importers/import_support.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::importers {
namespace {

// Orders of jet items reach the order table too; their number begins with "jet" (case matters,
// so no LIKE) and the jet sums come from jet_order instead.
constexpr const char* kSellerShipped = "(ordernum IS NULL OR substr(ordernum, 1, 3) <> 'jet')";

// The window's order rows lie scattered over the whole order tables (they are stored in key
// order, not by day), so a small page cache reads the same pages again and again. The recompute's
// connections get a page cache large enough for the tables of a big account.
SQLite::Database connection() {
  auto db = store::db_conn();
  db.exec("PRAGMA cache_size = -131072");  // KiB
  db.exec("PRAGMA mmap_size = 268435456");
  return db;
}

// The product code of a day and option as the order rows give it: the smallest real code, else
// the placeholder (or the empty code) when no row has a real one. Takes ?1 as the placeholder.
constexpr const char* kRowsProduct =
    "COALESCE(MIN(CASE WHEN prdcode <> '' AND prdcode <> ?1 THEN prdcode END), MAX(prdcode))";

// An option can reach the order tables under more than one product code: the placeholder of an
// order line that came without one, or a product the option was listed under before. The row of
// total is filed under the catalogue's product of the option when the catalogue names a real one,
// else under what the order rows give (kRowsProduct); never under a placeholder because it
// happens to sort last.
class ProductOf {
 public:
  explicit ProductOf(const std::string& account) : catalogue_(store::prdCodeByOpt(account)) {}
  std::optional<std::string> operator()(const std::string& opt, const SQLite::Column& rows) const {
    if (const auto it = catalogue_.find(opt);
        it != catalogue_.end() && it->second && !it->second->empty() && *it->second != kUnknownCode)
      return it->second;
    if (rows.isNull()) return std::nullopt;
    return rows.getString();
  }

 private:
  store::TextByKey catalogue_;
};

void bind_text_or_null(SQLite::Statement& s, int i, const std::optional<std::string>& v) {
  if (v) {
    s.bind(i, *v);
  } else {
    s.bind(i);
  }
}

// Steps 1 and 2: sales of seller-shipped options, their returned units (negative), fee and real
// shipping cost, per day and option. One scan of the order table gives both the returned units
// and the sums.
void seller_shipped_sums(const std::string& account, const std::string& from,
                         const store::DefaultCostFactor& df) {
  const auto deltype = store::delTypeByOpt(account);
  const auto shipcost = store::realShipCostByOpt(account);
  const auto feerate = store::sellFeeByPrd(account);
  const ProductOf product_of(account);

  auto db = connection();
  SQLite::Transaction tx(db);
  SQLite::Statement q(
      db, std::string("SELECT orderdate, optcode, ") + kRowsProduct +
              ", COALESCE(SUM(orderq), 0), "
              "COALESCE(SUM(orderamount), 0), COALESCE(SUM(shipamount), 0), "
              "COALESCE(SUM(shipcostfactor), 0), "
              "COALESCE(SUM(CASE WHEN status = 'return' THEN orderq END), 0) FROM \"order\" "
              "WHERE account = ?2 AND orderdate >= ?3 AND " +
              kSellerShipped +
              " AND optcode IS NOT NULL AND orderdate IS NOT NULL "
              "GROUP BY orderdate, optcode");
  q.bind(1, std::string(kUnknownCode));
  q.bind(2, account);
  q.bind(3, from);
  SQLite::Statement up(
      db,
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
      "shipamount, realshipcost, sellfee, returncnt) VALUES (?,?,?,?,?,?,?,?,?,?,?) "
      "ON CONFLICT (orderdate, optcode) DO UPDATE SET prdcode = excluded.prdcode, "
      "deltype = excluded.deltype, orderq = excluded.orderq, orderamount = excluded.orderamount, "
      "shipamount = excluded.shipamount, realshipcost = excluded.realshipcost, "
      "sellfee = excluded.sellfee, returncnt = excluded.returncnt");
  while (q.executeStep()) {
    const std::string day = q.getColumn(0).getString();
    const std::string opt = q.getColumn(1).getString();
    const std::optional<std::string> prd = product_of(opt, q.getColumn(2));
    const int64_t orderq = q.getColumn(3).getInt64();
    const int64_t amount = q.getColumn(4).getInt64();
    const int64_t ship = q.getColumn(5).getInt64();
    const double shares = q.getColumn(6).getDouble();

    std::optional<std::string> type = std::string("분류불가");
    if (auto it = deltype.find(opt); it != deltype.end()) type = it->second;

    int64_t parcel = 0;
    if (auto it = shipcost.find(opt); it != shipcost.end()) parcel = it->second;
    if (parcel == 0) parcel = df.realshipcost;
    const auto realship =
        static_cast<int64_t>(numfmt::round_half_even(static_cast<double>(parcel) * shares));

    double rate = 0;
    if (prd) {
      if (auto it = feerate.find(*prd); it != feerate.end()) rate = it->second;
    }
    if (rate == 0) rate = static_cast<double>(df.sellfee);
    const auto sellfee = static_cast<int64_t>(
        numfmt::truncate(numfmt::round_half_even(static_cast<double>(amount) * rate / 100) +
                         static_cast<double>(ship) * 0.033));

    const int64_t returncnt = q.getColumn(7).getInt64();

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
  auto db = connection();
  std::string start;
  {
    SQLite::Statement q(db, "SELECT MIN(orderdate) FROM jet_order WHERE account = ?");
    q.bind(1, account);
    if (!q.executeStep() || q.getColumn(0).isNull()) return;
    start = q.getColumn(0).getString();
  }
  if (start < from) start = from;
  const ProductOf product_of(account);

  SQLite::Transaction tx(db);
  {
    SQLite::Statement clear(
        db,
        "UPDATE total SET orderq = NULL, orderamount = NULL, sellfee = NULL, jetcost = NULL, "
        "returncnt = NULL WHERE account = ? AND deltype = 'jet' AND orderdate >= ?");
    clear.bind(1, account);
    clear.bind(2, start);
    clear.exec();
  }
  {
    SQLite::Statement q(
        db,
        std::string("SELECT orderdate, optcode, ") + kRowsProduct +
            ", COALESCE(SUM(orderq), 0), "
            "COALESCE(SUM(orderamount), 0), COALESCE(SUM(sellfee), 0), COALESCE(SUM(jetcost), 0) "
            "FROM jet_order WHERE account = ?2 AND orderdate >= ?3 AND optcode IS NOT NULL "
            "GROUP BY orderdate, optcode");
    q.bind(1, std::string(kUnknownCode));
    q.bind(2, account);
    q.bind(3, start);
    SQLite::Statement up(
        db,
        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
        "shipamount, sellfee, jetcost) VALUES (?,?,?,?,'jet',?,?,0,?,?) "
        "ON CONFLICT (orderdate, optcode) DO UPDATE SET orderq = excluded.orderq, "
        "orderamount = excluded.orderamount, shipamount = 0, sellfee = excluded.sellfee, "
        "jetcost = excluded.jetcost");
    while (q.executeStep()) {
      const std::string opt = q.getColumn(1).getString();
      up.bind(1, account);
      up.bind(2, q.getColumn(0).getString());
      up.bind(3, opt);
      bind_text_or_null(up, 4, product_of(opt, q.getColumn(2)));
      up.bind(5, q.getColumn(3).getInt64());
      up.bind(6, q.getColumn(4).getInt64());
      up.bind(7, q.getColumn(5).getInt64());
      up.bind(8, q.getColumn(6).getInt64());
      up.exec();
      up.reset();
    }
  }
  {
    SQLite::Statement q(
        db,
        std::string("SELECT orderdate, optcode, ") + kRowsProduct +
            ", COALESCE(SUM(orderq), 0) FROM jet_order "
            "WHERE account = ?2 AND orderdate >= ?3 AND status = 'return' AND optcode IS NOT NULL "
            "GROUP BY orderdate, optcode");
    q.bind(1, std::string(kUnknownCode));
    q.bind(2, account);
    q.bind(3, start);
    SQLite::Statement up(
        db,
        "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, returncnt) "
        "VALUES (?,?,?,?,'jet',?) "
        "ON CONFLICT (orderdate, optcode) DO UPDATE SET returncnt = excluded.returncnt");
    while (q.executeStep()) {
      const std::string opt = q.getColumn(1).getString();
      up.bind(1, account);
      up.bind(2, q.getColumn(0).getString());
      up.bind(3, opt);
      bind_text_or_null(up, 4, product_of(opt, q.getColumn(2)));
      up.bind(5, q.getColumn(3).getInt64());
      up.exec();
      up.reset();
    }
  }
  tx.commit();
}

// Step 4: product cost of the net units: the option's cost (of the account's catalogue, missing
// or empty as 0) times the net units, or when that gives 0 the default percent of the net amount,
// truncated toward zero (integer division does). A row whose net units are 0 keeps its previous
// cost. One statement: a per-row round trip costs more than the whole update.
void product_cost(const std::string& account, const std::string& from,
                  const store::DefaultCostFactor& df) {
  auto db = connection();
  SQLite::Statement set(
      db,
      "UPDATE total SET prdcost = CASE WHEN unit.cost * total.orderq <> 0 "
      "THEN unit.cost * total.orderq "
      "ELSE CAST(COALESCE(total.orderamount, 0) * ? / 100 AS INTEGER) END "
      "FROM (SELECT total.optcode AS optcode, "
      "  COALESCE((SELECT CAST(COALESCE(NULLIF(o.prdcost, ''), 0) AS INTEGER) FROM optlist o "
      "            WHERE o.optcode = total.optcode AND o.account = ?), 0) AS cost "
      "  FROM total WHERE total.account = ? AND total.orderdate >= ? GROUP BY total.optcode) AS "
      "unit "
      "WHERE unit.optcode = total.optcode AND total.account = ? AND total.orderdate >= ? "
      "AND total.orderq IS NOT NULL AND total.orderq <> 0");
  set.bind(1, df.prdcost);
  set.bind(2, account);
  set.bind(3, account);
  set.bind(4, from);
  set.bind(5, account);
  set.bind(6, from);
  set.exec();
}

// Step 5: the margin of every row of the window, whatever its account.
void margin(const std::string& from) {
  auto db = connection();
  SQLite::Statement set(
      db,
      "UPDATE total SET margin = COALESCE(orderamount, 0) + COALESCE(shipamount, 0) "
      "+ COALESCE(compensation, 0) - COALESCE(sellfee, 0) - COALESCE(adscost, 0) "
      "- COALESCE(prdcost, 0) - COALESCE(realshipcost, 0) - COALESCE(jetcost, 0) "
      "- COALESCE(returnfee, 0) - COALESCE(storagefee, 0) - COALESCE(loss_prdcost, 0) "
      "WHERE orderdate >= ?");
  set.bind(1, from);
  set.exec();
}

}  // namespace

Status totalUpdate(const std::string& account) {
  try {
    const std::string from = clock::days_before_today(kTotalWindowDays);
    const auto df = store::default_cost_factor();
    seller_shipped_sums(account, from, df);
    jet_sums(account, from);
    product_cost(account, from, df);
    margin(from);
    return ok();
  } catch (const std::exception& e) {
    return fail("일별 합계를 다시 계산하지 못했습니다.",
                {"recompute of " + account + ": " + e.what()});
  }
}

}  // namespace plumaro::importers
