/*
 * Imports the settlement workbooks for sales fees, billed costs, storage, returns and compensation
 * into the store. Each public function runs its reader through `guarded`, which turns a thrown
 * error into a failure with a message for the seller. A reader goes through the whole workbook
 * first and opens its transaction afterwards, so an unreadable cell ends the import before a row
 * is written, and the settlement log entry is committed together with the figures. Sales fees and
 * billed costs meet in jet_order in either order of arrival, joined by settle_billed_costs; the
 * other three write day and option rows of total.
 */
#include "importers/jet_fees.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <cctype>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "importers/import_support.h"
#include "importers/jet_util.h"
#include "importers/maker_report.h"
#include "store/db.h"
#include "store/lookups.h"
#include "workbook/reader.h"
#include "workbook/table.h"

namespace plumaro::importers {
namespace {

constexpr const char* kSellfeeFailed = "제트 판매수수료 정산 파일을 가져오지 못했습니다.";

using jetutil::code_text;
using jetutil::day_text;

// Estimated fulfilment cost per unit of an option that the catalogue does not know.
constexpr int64_t kUnknownJetCost = 4500;

// Tests the shape alone. Digits in fixed places are what make text order equal day order when
// orderdate is later compared with start and end.
void check_period(const std::string& start, const std::string& end) {
  auto is_day = [](const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
  };
  if (!is_day(start) || !is_day(end))
    throw std::invalid_argument("the period must be two days YYYY-MM-DD");
}

// Product code of an option: the catalogue's for the account, else the report's own.
std::string product_of(const store::TextByKey& prd_by_opt, const std::string& opt,
                       const std::string& fallback) {
  // An option can be in the map without a product code; the report's code is used then as well.
  if (auto it = prd_by_opt.find(opt); it != prd_by_opt.end() && it->second) return *it->second;
  return fallback;
}

// ---- sales fee report ------------------------------------------------------------------------

struct SellfeeRow {
  std::string day, ordernum, type, prd, opt;
  // Empty when column P is blank; such a row leaves the catalogue price alone, where a 0 would
  // overwrite it.
  std::optional<int64_t> price;
  int64_t qty = 0;
  double amount = 0, discount = 0, rate = 0, fee = 0, vat = 0;
};

// Column letters of the sales fee report and the label each must contain in the sheet's second
// row (the normal unit price in P is not checked).
struct Labelled {
  const char* letters;
  const char* label;
};
constexpr std::array<Labelled, 11> kSellfeeLabels = {{{"E", "매출인식일"},
                                                      {"F", "주문ID"},
                                                      {"G", "거래유형"},
                                                      {"K", "등록상품"},
                                                      {"L", "옵션"},
                                                      {"Q", "수량"},
                                                      {"R", "판매액"},
                                                      {"W", "판매자할인"},
                                                      {"Y", "수수료율"},
                                                      {"AA", "수수료"},
                                                      {"AB", "VAT"}}};

uint32_t col(const char* letters) { return xlsx::column_index(letters); }

// Billed warehousing and shipping costs that arrived before their sale was settled wait in
// jet_order rows without a date (which no sum over days reads). Once the sale's row exists they
// are moved onto it, and every row whose two billed parts are known gets their sum as jetcost,
// replacing the estimate.
void settle_billed_costs(SQLite::Database& db, const std::string& account) {
  // Finds the waiting row of the same sale. Status is part of the match, so the cost of a return
  // does not land on the sale it reverses.
  const char* waiting =
      "FROM jet_order p WHERE p.orderdate IS NULL AND p.account = jet_order.account AND p.ordernum "
      "= "
      "jet_order.ordernum AND p.optcode = jet_order.optcode AND p.status = jet_order.status";
  // COALESCE keeps the dated row's own figure for a part that is not waiting: with jetinoutcost
  // 1100 and jetshipcost NULL waiting, 1100 is moved and the dated row's jetshipcost stays.
  SQLite::Statement move(
      db, std::string("UPDATE jet_order SET jetinoutcost = COALESCE((SELECT p.jetinoutcost ") +
              waiting + "), jetinoutcost), jetshipcost = COALESCE((SELECT p.jetshipcost " +
              waiting +
              "), jetshipcost) WHERE account = ? AND orderdate IS NOT NULL AND EXISTS (SELECT 1 " +
              waiting + ")");
  move.bind(1, account);
  move.exec();
  // Has to follow the move, since it deletes the waiting rows that now have a dated partner; run
  // first, it would lose their costs. Waiting rows without a partner stay for a later import.
  SQLite::Statement drop(
      db,
      "DELETE FROM jet_order WHERE account = ? AND orderdate IS NULL AND EXISTS (SELECT 1 FROM "
      "jet_order d WHERE d.orderdate IS NOT NULL AND d.account = jet_order.account AND "
      "d.ordernum = jet_order.ordernum AND d.optcode = jet_order.optcode AND d.status = "
      "jet_order.status)");
  drop.bind(1, account);
  drop.exec();
  // NULL plus a number is NULL in SQL, so without the two NULL tests a half-billed row would lose
  // its estimate. With 1100 and 2200 known, jetcost becomes 3300; jetcost_est is left as it was.
  SQLite::Statement billed(
      db,
      "UPDATE jet_order SET jetcost = jetinoutcost + jetshipcost WHERE account = ? "
      "AND orderdate IS NOT NULL AND jetinoutcost IS NOT NULL AND jetshipcost IS NOT NULL");
  billed.bind(1, account);
  billed.exec();
}

Status sellfee(const std::string& start, const std::string& end, const std::filesystem::path& file,
               const std::string& account) {
  check_period(start, end);
  xlsx::Workbook wb(file);
  xlsx::Table t(wb, size_t{0});
  const std::string today = clock::today();

  std::vector<SellfeeRow> rows;
  if (t.next()) {
    for (const auto& l : kSellfeeLabels) {
      // Columns are read by fixed letters below, so a shifted column would be booked as another
      // figure; the labels catch that before a data row is read. The label may be part of a longer
      // heading.
      if (t.text(col(l.letters)).find(l.label) == std::string::npos) {
        report_to_maker(kSellfeeLayoutChanged, account);
        return fail(kSellfeeFailed,
                    {file.filename().string() +
                     ": the labels of the sheet's second row have changed: column " + l.letters +
                     " should contain '" + l.label + "'"});
      }
    }
    const uint32_t E = col("E"), F = col("F"), G = col("G"), K = col("K"), L = col("L"),
                   P = col("P"), Q = col("Q"), R = col("R"), W = col("W"), Y = col("Y"),
                   AA = col("AA"), AB = col("AB");
    while (t.next()) {
      // Blank rows go first, or the test for an empty option would refuse the whole file over
      // them.
      if (t.row().empty()) continue;
      SellfeeRow r;
      r.day = day_text(t, E);
      r.ordernum = code_text(t, F);
      r.type = t.text(G);
      r.prd = code_text(t, K);
      r.opt = code_text(t, L);
      if (r.opt.empty()) throw xlsx::Error(t.where(L) + ": the option ID is empty");
      if (!t.empty(P)) {
        std::string p = t.text(P), digits;
        // Thousands commas are dropped: "12,000" gives 12000. `used` shows where stod stopped, so
        // trailing text is refused, and the cast comparison refuses a fraction such as 12000.5.
        for (char c : p)
          if (c != ',') digits += c;
        int64_t v = 0;
        try {
          size_t used = 0;
          double d = std::stod(digits, &used);
          if (used != digits.size() || d != static_cast<double>(static_cast<int64_t>(d)))
            throw std::invalid_argument(p);
          v = static_cast<int64_t>(d);
        } catch (const std::exception&) {
          throw xlsx::Error(t.where(P) + ": cannot read '" + p + "' as a price");
        }
        r.price = v;
      }
      r.qty = t.whole_or(Q, 0);
      r.amount = t.decimal_or(R, 0);
      r.discount = t.decimal_or(W, 0);
      r.rate = t.decimal_or(Y, 0);
      r.fee = t.decimal_or(AA, 0);
      r.vat = t.decimal_or(AB, 0);
      rows.push_back(std::move(r));
    }
  }

  const auto prd_by_opt = store::prdCodeByOpt(account);
  const auto jetcost = store::jetCostByOpt(account);

  auto db = store::db_conn();
  // Rolls back when it goes out of scope without commit(), so an error in a later statement undoes
  // the catalogue updates too.
  SQLite::Transaction tx(db);
  SQLite::Statement fee_rate(db, "UPDATE prdlist SET sellfee = ? WHERE prdcode = ?");
  SQLite::Statement price(db, "UPDATE optlist SET price = ? WHERE optcode = ?");
  // OR IGNORE leaves a stored sale as it is when the new row would break a unique key, so a
  // repeated import does not put the estimate back over a billed cost.
  SQLite::Statement order(
      db,
      "INSERT OR IGNORE INTO jet_order (account, orderdate, ordernum, status, prdcode, optcode, "
      "orderq, orderamount, sellfee, jetcost, jetcost_est) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
  std::unordered_set<std::string> rated;
  std::map<std::string, int64_t> prices;  // the last row of an option wins
  for (const auto& r : rows) {
    const std::string prd = product_of(prd_by_opt, r.opt, r.prd);
    // The first row of a product sets its rate and later ones are passed over, unlike prices,
    // where the last row counts.
    if (rated.insert(prd).second) {
      fee_rate.bind(1, money::rate_with_vat(r.rate));
      fee_rate.bind(2, prd);
      fee_rate.exec();
      fee_rate.reset();
    }
    if (r.price) prices[r.opt] = *r.price;
  }
  for (const auto& [opt, p] : prices) {
    price.bind(1, p);
    price.bind(2, opt);
    price.exec();
    price.reset();
  }
  for (const auto& r : rows) {
    // Today's rows have already given their rate and price above; what they do not get is a
    // jet_order row.
    if (r.day == today) continue;
    // "sold" and "return" have to be the same words that billed_costs gives, because billed costs
    // find their sale by status. Other types are stored as the report writes them.
    std::string status = r.type;
    if (r.type == "주문 정산")
      status = "sold";
    else if (r.type == "주문 정산취소")
      status = "return";
    int64_t unit = kUnknownJetCost;
    if (auto it = jetcost.find(r.opt); it != jetcost.end()) unit = it->second;
    order.bind(1, account);
    order.bind(2, r.day);
    order.bind(3, r.ordernum);
    order.bind(4, status);
    order.bind(5, product_of(prd_by_opt, r.opt, r.prd));
    order.bind(6, r.opt);
    order.bind(7, r.qty);
    order.bind(8, static_cast<int64_t>(numfmt::round_half_even(r.amount - r.discount)));
    // Rounded once, after adding: 100.4 + 10.4 = 110.8 gives 111, while rounding the parts first
    // would give 110.
    order.bind(9, static_cast<int64_t>(numfmt::round_half_even(r.fee + r.vat)));
    order.bind(10, unit * r.qty);
    // The estimate stays beside the billed cost that later replaces jetcost, so the two can be
    // compared per settlement period.
    order.bind(11, unit * r.qty);
    order.exec();
    order.reset();
  }
  settle_billed_costs(db, account);
  jetutil::log_settlement(db, account, start, end, "sellfee");
  tx.commit();
  return ok();
}

// ---- warehousing and shipping ----------------------------------------------------------------

constexpr xlsx::TableOptions kSettlementHeader{.header_row = 7, .two_row_header = true};

struct BilledCost {
  std::string ordernum, opt, status;
  int64_t cost = 0;
};

std::vector<BilledCost> billed_costs(const xlsx::Workbook& wb, const char* sheet,
                                     const char* cost_word) {
  xlsx::Table t(wb, sheet, kSettlementHeader);
  const uint32_t cost = t.column_containing(cost_word);
  const uint32_t type = t.column("거래유형"), order = t.column("주문ID"), opt = t.column("옵션ID");
  std::vector<BilledCost> out;
  while (t.next()) {
    BilledCost b;
    b.status = t.text(type).find("취소") != std::string::npos ? "return" : "sold";
    b.ordernum = code_text(t, order);
    b.opt = code_text(t, opt);
    // VAT is added and the fraction cut off: 1007 x 1.1 = 1107.7 gives 1107. write_period_fees
    // rounds half to even and would give 1108.
    b.cost = money::with_vat(t.decimal_or(cost, 0), money::Rounding::kTowardZero);
    out.push_back(std::move(b));
  }
  return out;
}

// Each billed line is tried against the dated sale, then against a row already waiting, and is
// inserted as a new waiting row when neither exists. Figures are set, not added, so the same file
// imported twice gives the same result.
Status cost(const std::string& start, const std::string& end, const std::filesystem::path& file,
            const std::string& account) {
  check_period(start, end);
  xlsx::Workbook wb(file);
  const auto inout = billed_costs(wb, "입출고비", "할인적용가");
  const auto ship = billed_costs(wb, "배송비", "최종비용");

  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  for (const auto& [rows, column] :
       {std::pair{&inout, "jetinoutcost"}, std::pair{&ship, "jetshipcost"}}) {
    // A column name cannot be a bound parameter, so it is put into the SQL text; it comes from the
    // two constants above.
    const std::string col = column;
    SQLite::Statement set(
        db, "UPDATE jet_order SET " + col +
                " = ? WHERE account = ? AND ordernum = ? AND optcode = ? AND status = ? "
                "AND orderdate IS NOT NULL");
    SQLite::Statement keep(
        db, "UPDATE jet_order SET " + col +
                " = ? WHERE account = ? AND ordernum = ? AND optcode = ? AND status = ? "
                "AND orderdate IS NULL");
    SQLite::Statement note(
        db, "INSERT INTO jet_order (account, orderdate, ordernum, status, optcode, " + col +
                ") VALUES (?, NULL, ?, ?, ?, ?)");
    for (const auto& b : *rows) {
      if (b.ordernum.empty() || b.opt.empty()) continue;
      for (auto* q : {&set, &keep}) {
        q->bind(1, b.cost);
        q->bind(2, account);
        q->bind(3, b.ordernum);
        q->bind(4, b.opt);
        q->bind(5, b.status);
      }
      // SQLite counts a matched row as changed even when the value is the same, so 0 means that no
      // dated row exists.
      const int settled = set.exec();
      set.reset();
      if (settled > 0) continue;
      // The sale is not settled yet (it may fall into the next period's sales fee report): keep
      // the billed part until it is.
      const int kept = keep.exec();
      keep.reset();
      if (kept > 0) continue;
      // When the shipping sheet, handled second, has a line for the same sale, `keep` finds this
      // row, so both parts wait in one row.
      note.bind(1, account);
      note.bind(2, b.ordernum);
      note.bind(3, b.status);
      note.bind(4, b.opt);
      note.bind(5, b.cost);
      note.exec();
      note.reset();
    }
  }
  settle_billed_costs(db, account);
  jetutil::log_settlement(db, account, start, end, "jetcost");
  tx.commit();
  return ok();
}

// ---- storage and return fees -----------------------------------------------------------------

// Sums of a cost per (day, product ID, option ID), in the order the keys first appear.
struct Sums {
  std::vector<std::tuple<std::string, std::string, std::string>> keys;
  std::map<std::tuple<std::string, std::string, std::string>, double> sum;
  void add(const std::string& day, const std::string& prd, const std::string& opt, double v) {
    auto key = std::make_tuple(day, prd, opt);
    // emplace leaves an existing sum alone and reports fresh as false, so 100 and then 50 under
    // one key give one entry in `keys` and the sum 150.
    auto [it, fresh] = sum.emplace(key, 0.0);
    if (fresh) keys.push_back(key);
    it->second += v;
  }
};

Sums sum_sheet(const xlsx::Workbook& wb, const char* sheet, const char* cost_word,
               const char* day_column) {
  xlsx::Table t(wb, sheet, kSettlementHeader);
  const uint32_t cost = t.column_containing(cost_word);
  const uint32_t day = t.column(day_column), prd = t.column("등록상품 ID"),
                 opt = t.column("옵션ID");
  Sums s;
  while (t.next()) {
    const std::string o = code_text(t, opt);
    if (o.empty()) throw xlsx::Error(t.where(opt) + ": the option ID is empty");
    s.add(day_text(t, day), code_text(t, prd), o, t.decimal_or(cost, 0));
  }
  return s;
}

// Clears `column` on the account's jet rows of the period, then writes each fee (sum x 1.1,
// rounded half to even) onto its day and option, and logs the report as `kind`, in one
// transaction. Without any fee only the log entry is written.
void write_period_fees(const Sums& sums, const char* column, bool skip_zero,
                       const std::string& start, const std::string& end, const std::string& account,
                       const char* kind) {
  const std::string today = clock::today();
  const auto prd_by_opt = store::prdCodeByOpt(account);
  struct Fee {
    std::string day, opt, prd;
    int64_t fee;
  };
  std::vector<Fee> fees;
  for (const auto& key : sums.keys) {
    const auto& [day, prd, opt] = key;
    const double v = sums.sum.at(key);
    // With skip_zero false a sum of 0 is written as 0, which stays distinct from the NULL of a day
    // without a fee. Today's sums are left out.
    if ((skip_zero && v == 0) || day == today) continue;
    fees.push_back({day, opt, product_of(prd_by_opt, opt, prd),
                    money::with_vat(v, money::Rounding::kHalfEven)});
  }
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  // Leaves before the clearing below, so figures stored by an earlier import stay.
  if (fees.empty()) {
    jetutil::log_settlement(db, account, start, end, kind);
    tx.commit();
    return;
  }
  // Without this an option that is absent from a newer report would keep its old fee. Both end
  // days belong to the period, and the other columns of the rows are untouched.
  SQLite::Statement clear(
      db,
      std::string("UPDATE total SET ") + column +
          " = NULL WHERE account = ? AND deltype = 'jet' AND orderdate >= ? AND orderdate <= ?");
  clear.bind(1, account);
  clear.bind(2, start);
  clear.bind(3, end);
  clear.exec();
  // Where the day and option already have a row, only the fee column changes; its account and
  // product code stay. `excluded` is the row that was to be inserted.
  SQLite::Statement up(
      db, std::string("INSERT INTO total (account, orderdate, optcode, prdcode, deltype, ") +
              column +
              ") VALUES (?,?,?,?,'jet',?) ON CONFLICT (orderdate, optcode) DO UPDATE SET " +
              column + " = excluded." + column);
  for (const auto& f : fees) {
    up.bind(1, account);
    up.bind(2, f.day);
    up.bind(3, f.opt);
    up.bind(4, f.prd);
    up.bind(5, f.fee);
    up.exec();
    up.reset();
  }
  jetutil::log_settlement(db, account, start, end, kind);
  tx.commit();
}

Status storage(const std::string& start, const std::string& end, const std::filesystem::path& file,
               const std::string& account) {
  check_period(start, end);
  xlsx::Workbook wb(file);
  const Sums sums = sum_sheet(wb, "보관비", "할인적용가", "발생일");
  write_period_fees(sums, "storagefee", true, start, end, account, "storagefee");
  return ok();
}

Status returns(const std::string& start, const std::string& end, const std::filesystem::path& file,
               const std::string& account) {
  check_period(start, end);
  xlsx::Workbook wb(file);
  const Sums pickup = sum_sheet(wb, "반품회수비", "최종비용", "매출인식일");
  const Sums restock = sum_sheet(wb, "반품재입고비", "최종비용", "매출인식일");
  Sums both;
  // Both sheets are merged first because write_period_fees clears its column before writing: a
  // second call would wipe the first sheet's fees. 1000 for pickup and 500 for restocking make
  // 1500, written as 1650 with VAT.
  for (const Sums* s : {&pickup, &restock})
    for (const auto& key : s->keys)
      both.add(std::get<0>(key), std::get<1>(key), std::get<2>(key), s->sum.at(key));
  write_period_fees(both, "returnfee", false, start, end, account, "returnfee");
  return ok();
}

// ---- compensation ----------------------------------------------------------------------------

// Share of the price taken as the cost of a lost unit when the option has no product cost.
constexpr double kLossPriceShare = 0.4;
constexpr double kLossRate = 50;

Status compensation(const std::string& start, const std::string& end,
                    const std::filesystem::path& file, const std::string& account) {
  check_period(start, end);
  xlsx::Workbook wb(file);
  xlsx::Table t(wb, size_t{0}, {.header_row = 2, .two_row_header = true});
  const uint32_t day_c = t.column("발생일");
  (void)t.column("파손/분실");
  const uint32_t opt_c = t.column("옵션ID"), qty_c = t.column("판매수량(B)"),
                 amount_c = t.column("보상 금액"), rate_c = t.column("보상률");
  const std::string today = clock::today();

  using Key = std::pair<std::string, std::string>;  // day, option
  std::vector<Key> order;
  std::map<Key, double> paid;
  std::map<Key, int64_t> lost;
  while (t.next()) {
    const std::string day = day_text(t, day_c);
    // Later days are dropped along with today, and before the option is tested, so an empty option
    // in such a row raises no error.
    if (day >= today) continue;
    const std::string opt = code_text(t, opt_c);
    if (opt.empty()) throw xlsx::Error(t.where(opt_c) + ": the option ID is empty");
    Key key{day, opt};
    // `order` gets each key once, at its first row. 3000 at rate 100 for 2 units and 1000 at rate
    // 30 for 1 unit on the same day and option make paid 4000 and lost 2.
    if (paid.emplace(key, 0.0).second) order.push_back(key);
    paid[key] += t.decimal_or(amount_c, 0);
    if (t.decimal_or(rate_c, 0) >= kLossRate) lost[key] += t.whole_or(qty_c, 0);
  }

  const auto prd_by_opt = store::prdCodeByOpt(account);
  const auto prdcost = store::prdCostByOpt(account);
  const auto price = store::priceByOpt();
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  for (const char* column : {"compensation", "loss"}) {
    SQLite::Statement up(
        db, std::string("INSERT INTO total (account, orderdate, optcode, prdcode, deltype, ") +
                column +
                ") VALUES (?,?,?,?,'jet',?) ON CONFLICT (orderdate, optcode) DO UPDATE SET " +
                column + " = excluded." + column);
    const bool is_loss = std::string(column) == "loss";
    for (const auto& key : order) {
      // A key without lost units is skipped here, so a stored loss is neither set to 0 nor
      // replaced.
      if (is_loss && !lost.count(key)) continue;
      up.bind(1, account);
      up.bind(2, key.first);
      up.bind(3, key.second);
      up.bind(4, product_of(prd_by_opt, key.second, "99999999"));
      if (is_loss) {
        up.bind(5, lost.at(key));
      } else {
        up.bind(5, static_cast<int64_t>(numfmt::round_half_even(paid.at(key))));
      }
      up.exec();
      up.reset();
    }
  }

  // Reads the losses back from total, inside the transaction, so it sees the rows just written and
  // also those of earlier imports since the bound day, whose cost is worked out again from the
  // current catalogue.
  SQLite::Statement q(
      db,
      "SELECT optcode, orderdate, SUM(loss) FROM total WHERE account = ? AND orderdate >= ? "
      "AND loss IS NOT NULL GROUP BY optcode, orderdate");
  q.bind(1, account);
  q.bind(2, clock::days_before_today(14));
  // Collected first, so that the updates below do not change the table while the query is still
  // stepping through it.
  std::vector<std::tuple<std::string, std::string, int64_t>> losses;
  while (q.executeStep())
    losses.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString(),
                        q.getColumn(2).getInt64());
  SQLite::Statement set(db,
                        "UPDATE total SET loss_prdcost = ? WHERE optcode = ? AND orderdate = ?");
  for (const auto& [opt, day, units] : losses) {
    if (units == 0) continue;
    double unit = 0;
    if (auto it = prdcost.find(opt); it != prdcost.end()) unit = static_cast<double>(it->second);
    // A cost of 0 is treated like a missing one. At a price of 10000 a unit then counts 4000, and
    // 3 lost units 12000; with neither cost nor price the row is left alone.
    if (unit == 0) {
      if (auto it = price.find(opt); it != price.end() && it->second)
        unit = static_cast<double>(*it->second) * kLossPriceShare;
    }
    if (unit == 0) continue;
    set.bind(1, static_cast<int64_t>(numfmt::round_half_even(unit * static_cast<double>(units))));
    set.bind(2, opt);
    set.bind(3, day);
    set.exec();
    set.reset();
  }
  jetutil::log_settlement(db, account, start, end, "compensation");
  tx.commit();
  return ok();
}

// The reader's transaction has been unwound by the time the catch runs, so the failure is returned
// after the rollback. A failure that the reader returns itself passes through as it is.
template <class F>
Status guarded(F f, const char* message, const std::string& start, const std::string& end,
               const std::filesystem::path& file, const std::string& account) {
  try {
    return f(start, end, file, account);
  } catch (const std::exception& e) {
    return file_failure(message, file, e);
  }
}

}  // namespace

// The period is checked and logged but does not filter: the rows taken depend on the workbook and
// on today's date.
Status jet_sellfee_update(const std::string& start_date, const std::string& end_date,
                          const std::filesystem::path& file, const std::string& account) {
  return guarded(sellfee, kSellfeeFailed, start_date, end_date, file, account);
}

Status jet_cost_update(const std::string& start_date, const std::string& end_date,
                       const std::filesystem::path& file, const std::string& account) {
  return guarded(cost, "제트 입출고비·배송비 정산 파일을 가져오지 못했습니다.", start_date,
                 end_date, file, account);
}

Status storagefee_update(const std::string& start_date, const std::string& end_date,
                         const std::filesystem::path& file, const std::string& account) {
  return guarded(storage, "제트 보관료 정산 파일을 가져오지 못했습니다.", start_date, end_date,
                 file, account);
}

Status returnfee_update(const std::string& start_date, const std::string& end_date,
                        const std::filesystem::path& file, const std::string& account) {
  return guarded(returns, "제트 반품 회수·재입고 정산 파일을 가져오지 못했습니다.", start_date,
                 end_date, file, account);
}

// Replaces the figures of the days and options in the file; unlike the two fee imports above it
// clears nothing else in the period.
Status compensation_update(const std::string& start_date, const std::string& end_date,
                           const std::filesystem::path& file, const std::string& account) {
  return guarded(compensation, "제트 재고 보상 정산 파일을 가져오지 못했습니다.", start_date,
                 end_date, file, account);
}

}  // namespace plumaro::importers
