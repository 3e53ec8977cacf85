#include "importers/totals.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "importers/import_support.h"
#include "importers/settled.h"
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

// The delivery type of a seller-shipped option that the catalogue does not list.
constexpr const char* kUnclassified = "분류불가";

// The margin of a row, every missing figure as 0:
//
//   margin = orderamount + shipamount + compensation - sellfee - adscost - prdcost
//            - realshipcost - jetcost - returnfee - storagefee - loss_prdcost
//
// `figure` gives the SQL of each figure: the row's column, or the value an upsert is about to
// write there.
std::string margin_sql(const std::function<std::string(const std::string&)>& figure) {
  std::string sql;
  for (const char* c : {"orderamount", "shipamount", "compensation"})
    sql += std::string(sql.empty() ? "" : " + ") + "COALESCE(" + figure(c) + ", 0)";
  for (const char* c : {"sellfee", "adscost", "prdcost", "realshipcost", "jetcost", "returnfee",
                        "storagefee", "loss_prdcost"})
    sql += " - COALESCE(" + figure(c) + ", 0)";
  return sql;
}

// The margin an upsert's new figures give: `written` maps the columns it writes to their SQL; a
// new row has no other figure, an existing one keeps its other columns.
std::string margin_with(const std::unordered_map<std::string, std::string>& written,
                        bool existing_row) {
  return margin_sql([&](const std::string& c) {
    const auto it = written.find(c);
    if (it != written.end()) return it->second;
    return existing_row ? c : std::string("NULL");
  });
}

// Product cost of `q` net units of net amount `amount` (SQL expressions): the option's unit cost
// `unit` (missing as 0) times the units, or when that gives 0 the default percent (parameter
// ?5) of the net amount, truncated toward zero (integer division does).
std::string cost_sql(const std::string& q, const std::string& amount, const std::string& unit) {
  const std::string units = "COALESCE(" + unit + ", 0) * " + q;
  return "CASE WHEN " + units + " <> 0 THEN " + units + " ELSE CAST(COALESCE(" + amount +
         ", 0) * ?5 / 100 AS INTEGER) END";
}

// What an upsert writes as product cost into an existing row: the new cost unless the net units
// are 0 (the row keeps its previous cost) or the row is another account's (the product cost
// step leaves those alone).
constexpr const char* kUpsertCost =
    "CASE WHEN excluded.orderq <> 0 AND account IS excluded.account THEN excluded.prdcost "
    "ELSE prdcost END";

// What the recompute looks up in the catalogue, read before its transaction begins (the lookups
// open connections of their own).
struct Catalogue {
  explicit Catalogue(const std::string& account)
      : product(store::prdCodeByOpt(account)),
        deltype(store::delTypeByOpt(account)),
        shipcost(store::realShipCostByOpt(account)),
        feerate(store::sellFeeByPrd(account)) {}
  store::TextByKey product;
  store::TextByKey deltype;
  store::WonByKey shipcost;
  store::RateByKey feerate;
};

// The catalogue as temporary tables of the recompute's connection (the option's product, type and
// shipping cost; the product's fee rate; the option's unit cost), so that each step is one
// grouped statement instead of a read into C++ and a write back per row.
//
// An option can reach the order tables under more than one product code: the placeholder of an
// order line that came without one, or a product the option was listed under before. The row of
// total is filed under the catalogue's product of the option when the catalogue names a real one
// (recompute_option.prdcode, NULL otherwise), else under what the order rows give (kRowsProduct);
// never under a placeholder because it happens to sort last.
void load_catalogue(SQLite::Database& db, const std::string& account, const Catalogue& cat) {
  db.exec(
      "CREATE TEMP TABLE recompute_option (optcode TEXT PRIMARY KEY, prdcode TEXT, "
      "listed INTEGER NOT NULL, deltype TEXT, parcel INTEGER NOT NULL) WITHOUT ROWID");
  db.exec("CREATE TEMP TABLE recompute_fee (prdcode TEXT PRIMARY KEY, rate REAL) WITHOUT ROWID");
  std::unordered_map<std::string, std::optional<std::string>> product;
  for (const auto& [opt, prd] : cat.product) {
    if (prd && !prd->empty() && *prd != kUnknownCode) product.emplace(opt, prd);
  }
  SQLite::Statement option(db, "INSERT INTO temp.recompute_option VALUES (?, ?, ?, ?, ?)");
  auto add = [&](const std::string& opt) {
    const auto prd = product.find(opt);
    const auto type = cat.deltype.find(opt);
    const auto parcel = cat.shipcost.find(opt);
    option.bind(1, opt);
    store::bind_text_or_null(option, 2, prd == product.end() ? std::nullopt : prd->second);
    option.bind(3, type != cat.deltype.end() ? 1 : 0);
    store::bind_text_or_null(option, 4, type == cat.deltype.end() ? std::nullopt : type->second);
    option.bind(5, parcel == cat.shipcost.end() ? int64_t{0} : parcel->second);
    option.exec();
    option.reset();
  };
  for (const auto& [opt, unused] : cat.deltype) add(opt);
  for (const auto& [opt, unused] : product) {
    if (!cat.deltype.contains(opt)) add(opt);
  }
  for (const auto& [opt, unused] : cat.shipcost) {
    if (!cat.deltype.contains(opt) && !product.contains(opt)) add(opt);
  }
  SQLite::Statement fee(db, "INSERT INTO temp.recompute_fee VALUES (?, ?)");
  for (const auto& [prd, rate] : cat.feerate) {
    fee.bind(1, prd);
    fee.bind(2, rate);
    fee.exec();
    fee.reset();
  }
  // The unit cost of the account's options (missing or empty as 0).
  db.exec(
      "CREATE TEMP TABLE recompute_cost (optcode TEXT PRIMARY KEY, cost INTEGER NOT NULL) "
      "WITHOUT ROWID");
  SQLite::Statement cost(db,
                         "INSERT INTO temp.recompute_cost SELECT optcode, "
                         "CAST(COALESCE(NULLIF(prdcost, ''), 0) AS INTEGER) FROM optlist "
                         "WHERE account = ? AND optcode IS NOT NULL");
  cost.bind(1, account);
  cost.exec();
}

// The two figures of a seller-shipped row that need the rounding of money figures, as SQL
// functions of the recompute's connection (the user data is its DefaultCostFactor).
//
// recompute_realshipcost(parcel, shares): the per-parcel cost (the default when 0) times the
// shipping shares, rounded half to even.
void realshipcost_fn(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto& df = *static_cast<const store::DefaultCostFactor*>(sqlite3_user_data(ctx));
  int64_t parcel = sqlite3_value_int64(args[0]);
  if (parcel == 0) parcel = df.realshipcost;
  const double shares = sqlite3_value_double(args[1]);
  sqlite3_result_int64(
      ctx, static_cast<int64_t>(numfmt::round_half_even(static_cast<double>(parcel) * shares)));
}

// recompute_sellfee(amount, rate, ship): the product's fee rate (the default when missing or 0)
// on the net amount, rounded half to even, plus the fee on the shipping charges, truncated.
void sellfee_fn(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto& df = *static_cast<const store::DefaultCostFactor*>(sqlite3_user_data(ctx));
  const int64_t amount = sqlite3_value_int64(args[0]);
  double rate = sqlite3_value_double(args[1]);  // NULL reads as 0
  if (rate == 0) rate = static_cast<double>(df.sellfee);
  const int64_t ship = sqlite3_value_int64(args[2]);
  sqlite3_result_int64(ctx, static_cast<int64_t>(numfmt::truncate(
                                numfmt::round_half_even(static_cast<double>(amount) * rate / 100) +
                                static_cast<double>(ship) * money::kShippingChargeFeeRate)));
}

void add_functions(SQLite::Database& db, const store::DefaultCostFactor& df) {
  void* data = const_cast<store::DefaultCostFactor*>(&df);
  db.createFunction("recompute_realshipcost", 2, true, data, realshipcost_fn);
  db.createFunction("recompute_sellfee", 3, true, data, sellfee_fn);
}

// Runs an upsert of the sums with its parameters: ?1 the placeholder product code, ?2 the
// account, ?3 the first day, ?4 the delivery type of an unlisted option, ?5 the default product
// cost percent.
void run_upsert(SQLite::Statement& up, const std::string& account, const std::string& from,
                const store::DefaultCostFactor& df) {
  up.bind(1, std::string(kUnknownCode));
  up.bind(2, account);
  up.bind(3, from);
  up.bind(4, kUnclassified);
  up.bind(5, df.prdcost);
  up.exec();
}

// Steps 1 and 2: sales of seller-shipped options, their returned units (negative), fee and real
// shipping cost, per day and option. One grouped read of the order table gives both the returned
// units and the sums; a row that stays as it was is not written again (most of them, in a
// recompute after a day's import). A row that is written gets its product cost and margin in the
// same write; steps 4 and 5 then find it up to date.
void seller_shipped_sums(SQLite::Database& db, const std::string& account, const std::string& from,
                         const store::DefaultCostFactor& df) {
  const std::unordered_map<std::string, std::string> fresh = {{"orderamount", "amount"},
                                                              {"shipamount", "ship"},
                                                              {"sellfee", "sellfee"},
                                                              {"prdcost", "cost"},
                                                              {"realshipcost", "realship"}};
  const std::unordered_map<std::string, std::string> update = {
      {"orderamount", "excluded.orderamount"},
      {"shipamount", "excluded.shipamount"},
      {"sellfee", "excluded.sellfee"},
      {"prdcost", kUpsertCost},
      {"realshipcost", "excluded.realshipcost"}};
  SQLite::Statement up(
      db,
      std::string(
          "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
          "shipamount, realshipcost, sellfee, returncnt, prdcost, margin) "
          "SELECT ?2, orderdate, optcode, prd, deltype, orderq, amount, ship, realship, sellfee, "
          "returned, cost, ") +
          margin_with(fresh, false) +
          " FROM ("
          " SELECT g.orderdate, g.optcode, g.prd, "
          "  CASE WHEN g.listed THEN g.deltype ELSE ?4 END AS deltype, g.orderq, g.amount, g.ship, "
          "  recompute_realshipcost(g.parcel, g.shares) AS realship, "
          "  recompute_sellfee(g.amount, f.rate, g.ship) AS sellfee, g.returned, "
          "  CASE WHEN g.orderq <> 0 THEN " +
          cost_sql("g.orderq", "g.amount", "g.unit") +
          " END AS cost FROM ("
          "  SELECT s.*, COALESCE(c.prdcode, s.rows_prd) AS prd, c.listed, c.deltype, c.parcel, "
          "   u.cost AS unit "
          "  FROM (SELECT orderdate, optcode, " +
          kRowsProduct +
          " AS rows_prd, "
          "    CAST(COALESCE(SUM(orderq), 0) AS INTEGER) AS orderq, "
          "    CAST(COALESCE(SUM(orderamount), 0) AS INTEGER) AS amount, "
          "    CAST(COALESCE(SUM(shipamount), 0) AS INTEGER) AS ship, "
          "    CAST(COALESCE(SUM(shipcostfactor), 0) AS REAL) AS shares, "
          "    CAST(COALESCE(SUM(CASE WHEN status = 'return' THEN orderq END), 0) AS INTEGER) "
          "      AS returned "
          "    FROM \"order\" WHERE account = ?2 AND orderdate >= ?3 AND " +
          kSellerShipped +
          " AND optcode IS NOT NULL AND orderdate IS NOT NULL GROUP BY orderdate, optcode) s "
          "  LEFT JOIN temp.recompute_option c ON c.optcode = s.optcode "
          "  LEFT JOIN temp.recompute_cost u ON u.optcode = s.optcode) g "
          " LEFT JOIN temp.recompute_fee f ON f.prdcode = g.prd) "
          // WHERE true: an upsert's SELECT needs a WHERE before ON CONFLICT.
          "WHERE true "
          "ON CONFLICT (orderdate, optcode) DO UPDATE SET prdcode = excluded.prdcode, "
          "deltype = excluded.deltype, orderq = excluded.orderq, "
          "orderamount = excluded.orderamount, shipamount = excluded.shipamount, "
          "realshipcost = excluded.realshipcost, sellfee = excluded.sellfee, "
          "returncnt = excluded.returncnt, prdcost = " +
          kUpsertCost + ", margin = " + margin_with(update, true) +
          " WHERE prdcode IS NOT excluded.prdcode OR deltype IS NOT excluded.deltype "
          "OR orderq IS NOT excluded.orderq OR orderamount IS NOT excluded.orderamount "
          "OR shipamount IS NOT excluded.shipamount OR realshipcost IS NOT excluded.realshipcost "
          "OR sellfee IS NOT excluded.sellfee OR returncnt IS NOT excluded.returncnt");
  run_upsert(up, account, from, df);
}

// Step 3: sales, fees and fulfilment costs of jet options, from the settled jet orders. As in
// step 2, a row that is written gets its product cost and margin in the same write.
void jet_sums(SQLite::Database& db, const std::string& account, const std::string& from,
              const store::DefaultCostFactor& df) {
  std::string start;
  {
    SQLite::Statement q(db, "SELECT MIN(orderdate) FROM jet_order WHERE account = ?");
    q.bind(1, account);
    if (!q.executeStep() || q.getColumn(0).isNull()) return;
    start = q.getColumn(0).getString();
  }
  if (start < from) start = from;

  const std::unordered_map<std::string, std::string> fresh = {{"orderamount", "amount"},
                                                              {"sellfee", "sellfee"},
                                                              {"jetcost", "jetcost"},
                                                              {"prdcost", "cost"}};
  const std::unordered_map<std::string, std::string> update = {
      {"orderamount", "excluded.orderamount"},
      {"shipamount", "0"},
      {"sellfee", "excluded.sellfee"},
      {"jetcost", "excluded.jetcost"},
      {"prdcost", kUpsertCost}};
  // One grouped read gives the sums and the returned units. A row without returns keeps its
  // returned units unless it is a jet row, whose figures all come from here.
  SQLite::Statement up(
      db,
      std::string(
          "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, orderq, orderamount, "
          "shipamount, sellfee, jetcost, returncnt, prdcost, margin) "
          "SELECT ?2, orderdate, optcode, prd, 'jet', orderq, amount, 0, sellfee, jetcost, "
          "returned, cost, ") +
          margin_with(fresh, false) +
          " FROM ("
          " SELECT s.*, COALESCE(c.prdcode, s.rows_prd) AS prd, "
          "  CASE WHEN s.orderq <> 0 THEN " +
          cost_sql("s.orderq", "s.amount", "u.cost") +
          " END AS cost FROM ("
          "  SELECT orderdate, optcode, " +
          kRowsProduct +
          " AS rows_prd, "
          "  CAST(COALESCE(SUM(orderq), 0) AS INTEGER) AS orderq, "
          "  CAST(COALESCE(SUM(orderamount), 0) AS INTEGER) AS amount, "
          "  CAST(COALESCE(SUM(sellfee), 0) AS INTEGER) AS sellfee, "
          "  CAST(COALESCE(SUM(jetcost), 0) AS INTEGER) AS jetcost, "
          "  CAST(CASE WHEN COUNT(CASE WHEN status = 'return' THEN 1 END) > 0 "
          "  THEN COALESCE(SUM(CASE WHEN status = 'return' THEN orderq END), 0) END AS INTEGER) "
          "    AS returned "
          "  FROM jet_order WHERE account = ?2 AND orderdate >= ?3 AND optcode IS NOT NULL "
          "  GROUP BY orderdate, optcode) s "
          " LEFT JOIN temp.recompute_option c ON c.optcode = s.optcode "
          " LEFT JOIN temp.recompute_cost u ON u.optcode = s.optcode) "
          "WHERE true "
          "ON CONFLICT (orderdate, optcode) DO UPDATE SET orderq = excluded.orderq, "
          "orderamount = excluded.orderamount, shipamount = 0, sellfee = excluded.sellfee, "
          "jetcost = excluded.jetcost, returncnt = CASE WHEN excluded.returncnt IS NOT NULL "
          "THEN excluded.returncnt WHEN deltype = 'jet' THEN NULL ELSE returncnt END, prdcost = " +
          kUpsertCost + ", margin = " + margin_with(update, true) +
          " WHERE orderq IS NOT excluded.orderq OR orderamount IS NOT excluded.orderamount "
          "OR shipamount IS NOT 0 OR sellfee IS NOT excluded.sellfee "
          "OR jetcost IS NOT excluded.jetcost OR returncnt IS NOT CASE WHEN excluded.returncnt "
          "IS NOT NULL THEN excluded.returncnt WHEN deltype = 'jet' THEN NULL ELSE returncnt END");
  run_upsert(up, account, start, df);

  // The jet rows of the window that the settled orders no longer name lose their sales figures
  // (rows already without them are not written again).
  SQLite::Statement clear(
      db,
      "UPDATE total SET orderq = NULL, orderamount = NULL, sellfee = NULL, jetcost = NULL, "
      "returncnt = NULL WHERE account = ?1 AND deltype = 'jet' AND orderdate >= ?2 "
      "AND (orderq IS NOT NULL OR orderamount IS NOT NULL OR sellfee IS NOT NULL "
      "OR jetcost IS NOT NULL OR returncnt IS NOT NULL) "
      "AND NOT EXISTS (SELECT 1 FROM jet_order j WHERE j.account = ?1 "
      "AND j.orderdate = total.orderdate AND j.optcode = total.optcode)");
  clear.bind(1, account);
  clear.bind(2, start);
  clear.exec();
}

// Step 4: product cost of the net units (cost_sql) of the account's rows of the window whose net
// units are known and not 0; a row whose net units are 0 keeps its previous cost, and so does a
// row whose cost comes out the same (it is not written again).
void product_cost(SQLite::Database& db, const std::string& account, const std::string& from,
                  const store::DefaultCostFactor& df) {
  const std::string cost =
      cost_sql("orderq", "orderamount",
               "(SELECT u.cost FROM temp.recompute_cost u WHERE u.optcode = total.optcode)");
  SQLite::Statement set(db, "UPDATE total SET prdcost = " + cost +
                                " WHERE account = ?2 AND orderdate >= ?3 AND orderq IS NOT NULL "
                                "AND orderq <> 0 AND prdcost IS NOT (" +
                                cost + ")");
  set.bind(2, account);
  set.bind(3, from);
  set.bind(5, df.prdcost);
  set.exec();
}

// Step 5: the margin of every row of the window, whatever its account; a row whose margin stays
// is not written again.
void margin(SQLite::Database& db, const std::string& from) {
  const std::string margin = margin_sql([](const std::string& c) { return c; });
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
    add_functions(db, df);
    // One transaction: a recompute that fails part way leaves the totals as they were.
    store::TotalBatch batch(db, from);
    load_catalogue(db, account, cat);
    seller_shipped_sums(db, account, from, df);
    jet_sums(db, account, from, df);
    product_cost(db, account, from, df);
    margin(db, from);
    write_settled(db, account, from);
    batch.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("일별 합계를 다시 계산하지 못했습니다.",
                {"recompute of " + account + ": " + e.what()});
  }
}

}  // namespace plumaro::importers
