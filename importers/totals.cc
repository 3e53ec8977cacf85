#include "importers/totals.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "importers/import_support.h"
#include "store/bind.h"
#include "store/db.h"
#include "store/lookups.h"
#include "store/rollup_batch.h"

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

// Steps 1 and 2: sales of seller-shipped options, their returned units (negative), fee and real
// shipping cost, per day and option. One scan of the order table gives both the returned units
// and the sums.
// What the recompute looks up in the catalogue, read before its transaction begins (the lookups
// open connections of their own).
struct Catalogue {
  explicit Catalogue(const std::string& account)
      : deltype(store::delTypeByOpt(account)),
        shipcost(store::realShipCostByOpt(account)),
        feerate(store::sellFeeByPrd(account)),
        product_of(account) {}
  store::TextByKey deltype;
  store::WonByKey shipcost;
  store::RateByKey feerate;
  ProductOf product_of;
};

void seller_shipped_sums(SQLite::Database& db, const std::string& account, const std::string& from,
                         const store::DefaultCostFactor& df, const Catalogue& cat) {
  const auto& deltype = cat.deltype;
  const auto& shipcost = cat.shipcost;
  const auto& feerate = cat.feerate;
  const ProductOf& product_of = cat.product_of;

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
      "sellfee = excluded.sellfee, returncnt = excluded.returncnt "
      // A row that stays as it was is not written again (most of them, in a recompute after a
      // day's import).
      "WHERE prdcode IS NOT excluded.prdcode OR deltype IS NOT excluded.deltype "
      "OR orderq IS NOT excluded.orderq OR orderamount IS NOT excluded.orderamount "
      "OR shipamount IS NOT excluded.shipamount OR realshipcost IS NOT excluded.realshipcost "
      "OR sellfee IS NOT excluded.sellfee OR returncnt IS NOT excluded.returncnt");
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
                         static_cast<double>(ship) * money::kShippingChargeFeeRate));

    const int64_t returncnt = q.getColumn(7).getInt64();

    up.bind(1, account);
    up.bind(2, day);
    up.bind(3, opt);
    store::bind_text_or_null(up, 4, prd);
    store::bind_text_or_null(up, 5, type);
    up.bind(6, orderq);
    up.bind(7, amount);
    up.bind(8, ship);
    up.bind(9, realship);
    up.bind(10, sellfee);
    up.bind(11, returncnt);
    up.exec();
    up.reset();
  }
}

// Step 3: sales, fees and fulfilment costs of jet options, from the settled jet orders.
void jet_sums(SQLite::Database& db, const std::string& account, const std::string& from,
              const ProductOf& product_of) {
  std::string start;
  {
    SQLite::Statement q(db, "SELECT MIN(orderdate) FROM jet_order WHERE account = ?");
    q.bind(1, account);
    if (!q.executeStep() || q.getColumn(0).isNull()) return;
    start = q.getColumn(0).getString();
  }
  if (start < from) start = from;

  // The jet rows of the window: those the settled orders no longer name are cleared below.
  std::unordered_map<std::string, int64_t> unseen;  // day + option -> rowid
  {
    SQLite::Statement q(db,
                        "SELECT orderdate || ' ' || optcode, rowid FROM total "
                        "WHERE account = ? AND deltype = 'jet' AND orderdate >= ?");
    q.bind(1, account);
    q.bind(2, start);
    while (q.executeStep()) unseen.emplace(q.getColumn(0).getString(), q.getColumn(1).getInt64());
  }
  // One scan gives the sums and the returned units. A row without returns keeps its returned
  // units unless it is a jet row, whose figures all come from here.
  SQLite::Statement q(
      db,
      std::string("SELECT orderdate, optcode, ") + kRowsProduct +
          ", COALESCE(SUM(orderq), 0), "
          "COALESCE(SUM(orderamount), 0), COALESCE(SUM(sellfee), 0), COALESCE(SUM(jetcost), 0), "
          "CASE WHEN COUNT(CASE WHEN status = 'return' THEN 1 END) > 0 "
          "THEN COALESCE(SUM(CASE WHEN status = 'return' THEN orderq END), 0) END "
          "FROM jet_order WHERE account = ?2 AND orderdate >= ?3 AND optcode IS NOT NULL "
          "GROUP BY orderdate, optcode");
  q.bind(1, std::string(kUnknownCode));
  q.bind(2, account);
  q.bind(3, start);
  SQLite::Statement up(
      db,
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
      "shipamount, sellfee, jetcost, returncnt) VALUES (?,?,?,?,'jet',?,?,0,?,?,?) "
      "ON CONFLICT (orderdate, optcode) DO UPDATE SET orderq = excluded.orderq, "
      "orderamount = excluded.orderamount, shipamount = 0, sellfee = excluded.sellfee, "
      "jetcost = excluded.jetcost, returncnt = CASE WHEN excluded.returncnt IS NOT NULL "
      "THEN excluded.returncnt WHEN deltype = 'jet' THEN NULL ELSE returncnt END "
      "WHERE orderq IS NOT excluded.orderq OR orderamount IS NOT excluded.orderamount "
      "OR shipamount IS NOT 0 OR sellfee IS NOT excluded.sellfee "
      "OR jetcost IS NOT excluded.jetcost OR returncnt IS NOT CASE WHEN excluded.returncnt IS "
      "NOT NULL THEN excluded.returncnt WHEN deltype = 'jet' THEN NULL ELSE returncnt END");
  while (q.executeStep()) {
    const std::string day = q.getColumn(0).getString();
    const std::string opt = q.getColumn(1).getString();
    unseen.erase(day + ' ' + opt);
    up.bind(1, account);
    up.bind(2, day);
    up.bind(3, opt);
    store::bind_text_or_null(up, 4, product_of(opt, q.getColumn(2)));
    up.bind(5, q.getColumn(3).getInt64());
    up.bind(6, q.getColumn(4).getInt64());
    up.bind(7, q.getColumn(5).getInt64());
    up.bind(8, q.getColumn(6).getInt64());
    if (q.getColumn(7).isNull()) {
      up.bind(9);
    } else {
      up.bind(9, q.getColumn(7).getInt64());
    }
    up.exec();
    up.reset();
  }
  SQLite::Statement clear(db,
                          "UPDATE total SET orderq = NULL, orderamount = NULL, sellfee = NULL, "
                          "jetcost = NULL, returncnt = NULL WHERE rowid = ?");
  for (const auto& [key, rowid] : unseen) {
    clear.bind(1, rowid);
    clear.exec();
    clear.reset();
  }
}

// Step 4: product cost of the net units: the option's cost (of the account's catalogue, missing
// or empty as 0) times the net units, or when that gives 0 the default percent of the net amount,
// truncated toward zero (integer division does). A row whose net units are 0 keeps its previous
// cost, and so does a row whose cost comes out the same (it is not written again). One
// statement: a per-row round trip costs more than the whole update.
void product_cost(SQLite::Database& db, const std::string& account, const std::string& from,
                  const store::DefaultCostFactor& df) {
  SQLite::Statement set(
      db,
      "UPDATE total SET prdcost = fresh.cost FROM ("
      "SELECT t.rowid AS id, CASE WHEN unit.cost * t.orderq <> 0 THEN unit.cost * t.orderq "
      "ELSE CAST(COALESCE(t.orderamount, 0) * ?1 / 100 AS INTEGER) END AS cost "
      "FROM total t JOIN (SELECT total.optcode AS optcode, "
      "  COALESCE((SELECT CAST(COALESCE(NULLIF(o.prdcost, ''), 0) AS INTEGER) FROM optlist o "
      "            WHERE o.optcode = total.optcode AND o.account = ?2), 0) AS cost "
      "  FROM total WHERE total.account = ?2 AND total.orderdate >= ?3 GROUP BY total.optcode) "
      "AS unit ON unit.optcode = t.optcode "
      "WHERE t.account = ?2 AND t.orderdate >= ?3 AND t.orderq IS NOT NULL AND t.orderq <> 0"
      ") AS fresh WHERE total.rowid = fresh.id AND total.prdcost IS NOT fresh.cost");
  set.bind(1, df.prdcost);
  set.bind(2, account);
  set.bind(3, from);
  set.exec();
}

// Step 5: the margin of every row of the window, whatever its account; a row whose margin stays
// is not written again.
void margin(SQLite::Database& db, const std::string& from) {
  const std::string margin =
      "COALESCE(orderamount, 0) + COALESCE(shipamount, 0) "
      "+ COALESCE(compensation, 0) - COALESCE(sellfee, 0) - COALESCE(adscost, 0) "
      "- COALESCE(prdcost, 0) - COALESCE(realshipcost, 0) - COALESCE(jetcost, 0) "
      "- COALESCE(returnfee, 0) - COALESCE(storagefee, 0) - COALESCE(loss_prdcost, 0)";
  SQLite::Statement set(db, "UPDATE total SET margin = " + margin +
                                " WHERE orderdate >= ? AND margin IS NOT (" + margin + ")");
  set.bind(1, from);
  set.exec();
}

}  // namespace

Status totalUpdate(const std::string& account) {
  try {
    const std::string from = clock::days_before_today(kTotalWindowDays);
    const auto df = store::default_cost_factor();
    const Catalogue cat(account);
    auto db = connection();
    // One transaction: a recompute that fails part way leaves the totals as they were.
    store::TotalBatch batch(db, from);
    seller_shipped_sums(db, account, from, df, cat);
    jet_sums(db, account, from, cat.product_of);
    product_cost(db, account, from, df);
    margin(db, from);
    batch.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("일별 합계를 다시 계산하지 못했습니다.",
                {"recompute of " + account + ": " + e.what()});
  }
}

}  // namespace plumaro::importers
