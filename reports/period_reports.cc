/*
 * Builds the period summary, the series per point, the product table and the combined period page
 * from sums over the table total. The page and the product table first add whole-number sums here,
 * read in two halves side by side for longer periods. When a value has an unexpected type or an
 * addition overflows, that route answers none and the caller falls back to sums made by SQL. Both
 * routes feed the same record code, so their keys and rounding agree. Sums travel by position, so
 * column lists, structs and initialisers must be changed together.
 */
#include "reports/period_reports.h"

#include <algorithm>
#include <array>
#include <future>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "common/clock.h"
#include "common/numfmt.h"
#include "reports/figures.h"
#include "reports/margin_model.h"
#include "reports/period.h"
#include "reports/rates.h"
#include "reports/series.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using nlohmann::ordered_json;
using numfmt::F;

namespace {

// The sums the period summary reads (missing values as 0).
struct SummarySums {
  // Filled by position from the query of term_sales_summary and from the day sums of
  // term_report_from_days. The members are all int64_t, so a changed order would compile and swap
  // figures silently.
  int64_t amount = 0, margin = 0, net = 0, adscost = 0, adsrevenue = 0, sellfee = 0, jetcost = 0,
          storagefee = 0, returnfee = 0, compensation = 0;
};

// Shared by the summary's own query and the combined page, so both give the same texts. The period
// is used only for its number of days.
ordered_json summary_record(const std::string& account, const Period& period,
                            const SummarySums& s) {
  // Product cost, shipping cost and lost units are not part of this figure. With an amount of
  // 153,000, compensation of 2,000, ad cost 5,000, sales fee 16,500, jet cost 4,500, storage 1,000
  // and returns 500, it is 155,000 - 27,500 = 127,500.
  const int64_t settlement =
      s.amount + s.compensation - (s.adscost + s.sellfee + s.jetcost + s.storagefee + s.returnfee);
  // At least 1, because make_period refuses a start below the end. As a double it keeps the
  // fraction of an average until the figure is truncated or rounded.
  const auto days = static_cast<double>(period.days());
  const int64_t amount = s.amount, margin = s.margin, net = s.net, adscost = s.adscost,
                adsrevenue = s.adsrevenue;
  // Keys keep this order in the output. adscost_rate goes out as a number while the other figures
  // are display texts, so a reader of the record must not treat them alike.
  return ordered_json{
      {"account", account},
      {"amount", F(amount)},
      {"margin", F(margin)},
      {"orderq", F(net)},
      {"margin_rate", F(truncated(rate(margin, amount)))},
      {"coupang_chumuk", F(settlement)},
      {"adscost", F(adscost)},
      {"adscost_rate", truncated(rate(adscost, amount, kShare))},
      {"adscost_avg", F(truncated(per(adscost, days)))},
      {"adsorderamount", F(adsrevenue)},
      {"adsorderamount_avg", F(truncated(per(adsrevenue, days)))},
      {"adsorderamount_rate", F(truncated(rate(adsrevenue, amount, kShare)))},
      {"roas", F(truncated(rate(adsrevenue, adscost)))},
      {"roas_total", F(truncated(rate(amount, adscost)))},
      {"orderq_avg", F(rounded(per(net, days), 1))},
      {"amount_avg", F(truncated(per(amount, days)))},
      {"margin_avg", F(truncated(per(margin, days)))},
      {"margin_per", F(truncated(per(margin, net)))},
  };
}

}  // namespace

// Sums without GROUP BY give exactly one row, even when no day matches, so the step needs no test
// and an empty period becomes a record of zeros.
Result<ordered_json> term_sales_summary(const std::string& account, int64_t start, int64_t end) {
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  auto db = store::db_conn();
  SQLite::Statement q(db, "SELECT " + std::string(kAmountSql) +
                              ", SUM(margin), SUM(orderq), SUM(adscost), SUM(adsorderamount),"
                              " SUM(sellfee), SUM(jetcost), SUM(storagefee), SUM(returnfee),"
                              " SUM(compensation) FROM total WHERE orderdate BETWEEN ? AND ?" +
                              account_filter(account));
  q.bind(1, period->first_day());
  q.bind(2, period->last_day());
  bind_account(q, 3, account);
  (void)q.executeStep();
  // SQLite reads a NULL sum as 0 through getInt64 and cuts the decimals off a real one, so the
  // columns need no IFNULL here.
  const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
  return summary_record(
      account, *period,
      {col(0), col(1), col(2), col(3), col(4), col(5), col(6), col(7), col(8), col(9)});
}

namespace {

// The figures of the period series, in the order its query selects them.
const std::vector<std::string> kDailyFigures = {"orderq",  "amount",     "margin",
                                                "adscost", "adsrevenue", "fees"};

// Gives each point twice: as a table row of display texts and as entries in parallel columns of
// plain numbers. Entry i of every column belongs to label i, so each pass of the loop must push
// exactly one value to each.
ordered_json daily_record(const Series& s) {
  ordered_json table = ordered_json::array();
  std::vector<int64_t> amount_c, orderq_c, margin_c, margin_rate_c, coupang_chumuk_c, adscost_c,
      adsorderamount_c, adsorderamount_rate_c, roas_c, roas_total_c;
  for (size_t i = 0; i < s.size(); ++i) {
    // The series holds doubles; truncating them first means that rates, texts and columns all
    // start from the same whole numbers.
    const auto v = [&](const char* figure) { return truncated(s[figure][i]); };
    const int64_t net = v("orderq"), amount = v("amount"), margin = v("margin"),
                  adscost = v("adscost"), adsrevenue = v("adsrevenue");
    // "fees" is sales fee plus jet cost. Storage, return fees and compensation do not enter here
    // as they do in the summary: 153,000 - 21,000 - 5,000 is 127,000, where the summary's sums
    // give 127,500.
    const int64_t settlement = amount - v("fees") - adscost;
    const int64_t margin_rate = truncated(rate(margin, amount, kOverAbs));
    const int64_t adscost_rate = truncated(rate(adscost, amount, kShare));
    const int64_t ad_share = truncated(rate(adsrevenue, amount, kShare));
    const int64_t roas = truncated(rate(adsrevenue, adscost));
    const int64_t roas_total = truncated(rate(amount, adscost));
    table.push_back({{"orderdate", s.points()[i].label},
                     {"amount", F(amount)},
                     {"orderq", F(net)},
                     {"margin", F(margin)},
                     {"margin_rate", F(margin_rate)},
                     {"coupang_chumuk", F(settlement)},
                     {"adscost", F(adscost)},
                     {"adscost_rate", F(adscost_rate)},
                     {"adsorderamount", F(adsrevenue)},
                     {"adsorderamount_rate", F(ad_share)},
                     {"roas", F(roas)},
                     {"roas_total", F(roas_total)}});
    amount_c.push_back(amount);
    orderq_c.push_back(net);
    margin_c.push_back(margin);
    margin_rate_c.push_back(margin_rate);
    coupang_chumuk_c.push_back(settlement);
    adscost_c.push_back(adscost);
    adsorderamount_c.push_back(adsrevenue);
    adsorderamount_rate_c.push_back(ad_share);
    roas_c.push_back(roas);
    roas_total_c.push_back(roas_total);
  }
  return ordered_json{{"table_datas", table},
                      {"orderdate_c", s.labels()},
                      {"amount_c", amount_c},
                      {"orderq_c", orderq_c},
                      {"margin_c", margin_c},
                      {"margin_rate_c", margin_rate_c},
                      {"coupang_chumuk_c", coupang_chumuk_c},
                      {"adscost_c", adscost_c},
                      {"adsorderamount_c", adsorderamount_c},
                      {"adsorderamount_rate_c", adsorderamount_rate_c},
                      {"roas_c", roas_c},
                      {"roas_total_c", roas_total_c}};
}

}  // namespace

// Unlike the summary, the kind matters here: it decides the key of each point and the span of days
// that is read.
Result<ordered_json> term_daily_sales(const std::string& account, int64_t start, int64_t end,
                                      const std::string& type) {
  auto period = make_period(start, end, type);
  if (!period) return period.failure();
  auto db = store::db_conn();
  // Supplies the key expression and the days to read, which are bound below in place of the
  // period's own. After the key, the query must select its sums in the order of kDailyFigures.
  const auto g = period_grouping(*period, "orderdate");
  // Settlement per point: a sum without values counts as 0, so a seller without jet rows still
  // gets amount - sales fee - ad cost.
  SQLite::Statement q(db, "SELECT " + g.key_sql + ", SUM(orderq), " + kAmountSql +
                              ", SUM(margin), SUM(adscost), SUM(adsorderamount),"
                              " IFNULL(SUM(sellfee), 0) + IFNULL(SUM(jetcost), 0)"
                              " FROM total WHERE orderdate BETWEEN ? AND ?" +
                              account_filter(account) + kGroupByDay);
  q.bind(1, g.first_day);
  q.bind(2, g.last_day);
  bind_account(q, 3, account);
  return daily_record(period_series(*period, kDailyFigures, q));
}

namespace {

// a + b, or none when it leaves the whole numbers (SQL would give a decimal there).
std::optional<int64_t> plus(int64_t a, int64_t b) {
  int64_t sum = 0;
  // Plain signed addition that overflows is undefined in C++; the builtin reports it instead, and
  // callers take none as the sign to let SQL do the sums.
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

// Days of the period as a condition on orderdate: from `first` to `last`, or to just before `last`
// (every text below it) when `last_included` is false.
struct Days {
  std::string first, last;
  // An open end lets two neighbouring ranges share one boundary text. A stored day with a time
  // after it, such as "2024-01-04 10:00", then falls into one range only, where closing the first
  // at "2024-01-04" would lose it.
  bool last_included = true;
  std::string sql() const {
    // The two marks take parameters 1 and 2, which is why the account is bound at 3 by the queries
    // that use this condition.
    return std::string("orderdate >= ? AND orderdate ") + (last_included ? "<=" : "<") + " ?";
  }
  void bind(SQLite::Statement& q) const {
    q.bind(1, first);
    q.bind(2, last);
  }
};

// `read` over the days from `first` to `last` in two halves read side by side, each on a
// connection of its own: the period pages' cost is summing the rows' figures (450,000 rows for 90
// days of 5,000 options), and a desktop has a core for each half. Together the halves hold the
// rows of orderdate BETWEEN first AND last exactly once. A short period is read whole (the second
// result is then empty).
template <class Read>
auto in_halves(const std::string& first, const std::string& last, Read read)
    -> std::pair<decltype(read(Days{})), decltype(read(Days{}))> {
  using Result = decltype(read(Days{}));
  const int days = clock::days_between(first, last);
  if (days < 14) return {read(Days{first, last}), Result(typename Result::value_type{})};
  const std::string middle = clock::add_days(first, days / 2 + 1);
  auto later = std::async(std::launch::async, [&] { return read(Days{middle, last}); });
  auto earlier = read(Days{first, middle, false});
  return {std::move(earlier), later.get()};
}

}  // namespace

namespace {

// A product's row of the product table, as its query gives it: the code (none for NULL) and the
// figures, missing values as 0.
struct ProductRow {
  // None and an empty text stay apart, because a NULL code is left out of the table later while
  // its sums still count in the totals.
  std::optional<std::string> prdcode;
  int64_t amount, net, returns, margin, adscost, adsrevenue, adsq, clicks, impressions, pageview,
      visitor, cart;
};

// The columns of total the product table sums, in ProductSums order.
constexpr std::array<const char*, 13> kProductColumns = {
    "orderamount", "shipamount",     "orderq",    "returncnt", "margin",
    "adscost",     "adsorderamount", "adsorderq", "clickcnt",  "impressioncnt",
    "pageview",    "visitor",        "cart"};
using ProductSums = std::array<std::optional<int64_t>, kProductColumns.size()>;
using ProductsSums = std::map<std::optional<std::string>, ProductSums>;

// Each product's sums over `days`; none when a sum is not a whole number or a code not a text.
std::optional<ProductsSums> read_product_sums(const std::string& account, const Days& days) {
  // The code is column 0 and sum f is column f + 1. Building the list from kProductColumns keeps
  // the query and the array of sums the same length.
  std::string sql = "SELECT prdcode";
  for (const char* c : kProductColumns) sql += std::string(", SUM(") + c + ")";
  sql += " FROM total WHERE " + days.sql() + account_filter(account) + " GROUP BY prdcode";
  auto db = store::db_conn();
  SQLite::Statement q(db, sql);
  days.bind(q);
  bind_account(q, 3, account);
  ProductsSums out;
  while (q.executeStep()) {
    const auto code = q.getColumn(0);
    // A code of another type would have to be turned into text to serve as a map key, which could
    // change grouping and order, so the whole read is given up.
    if (!code.isNull() && !code.isText()) return std::nullopt;
    auto& sums = out[code.isNull() ? std::nullopt : std::optional(code.getString())];
    for (size_t f = 0; f < sums.size(); ++f) {
      const auto c = q.getColumn(static_cast<int>(f) + 1);
      // A sum without values stays none. A real sum ends the attempt, because halves added as
      // whole numbers might not match SQL's result.
      if (c.isNull()) continue;
      if (!c.isInteger()) return std::nullopt;
      sums[f] = c.getInt64();
    }
  }
  return out;
}

// The product table's rows from the two halves of the period, in its order (largest amount
// first, then by code, NULL first); none where SQL's own sums differ from adding the halves'.
std::optional<std::vector<ProductRow>> product_rows(const std::string& account,
                                                    const Period& period) {
  // The lambda may run on two threads at once, so it shares only the account, which it reads, and
  // each call opens its own connection. A 90-day period splits into 45 and 45 days; the default 7
  // to 1 is read whole, and the later map is then empty but present, so the test below still
  // passes.
  auto [earlier, later] = in_halves(period.first_day(), period.last_day(),
                                    [&](const Days& d) { return read_product_sums(account, d); });
  if (!earlier || !later) return std::nullopt;
  for (const auto& [code, sums] : *later) {
    // The lookup creates an entry for a product that sold only in the later half, so no product is
    // lost in the merge.
    auto& into = (*earlier)[code];
    for (size_t f = 0; f < sums.size(); ++f) {
      if (!sums[f]) continue;
      const auto sum = plus(into[f].value_or(0), *sums[f]);
      if (!sum) return std::nullopt;
      into[f] = sum;
    }
  }
  std::vector<ProductRow> rows;
  for (const auto& [code, sums] : *earlier) {
    const auto v = [&](size_t f) { return sums[f].value_or(0); };
    const auto amount = plus(v(0), v(1));
    // The smallest int64_t has no positive counterpart, so negating it would overflow; this case
    // is left to SQL as well.
    if (!amount || v(3) == std::numeric_limits<int64_t>::min()) return std::nullopt;
    // The initialiser follows ProductRow, not kProductColumns: the first two sums have become one
    // amount, and the return count changes its sign, so a stored total of -2 turns into 2 returns.
    rows.push_back(
        {code, *amount, v(2), -v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10), v(11), v(12)});
  }
  // The map holds the codes in SQL's order already (NULL first, texts byte by byte).
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ProductRow& a, const ProductRow& b) { return a.amount > b.amount; });
  return rows;
}

// The same rows from SQL's own sums over the whole period.
std::vector<ProductRow> product_rows_summed_in_sql(const std::string& account,
                                                   const Period& period) {
  // One query over the whole period, with the grouping, sign change and order of the other route,
  // so the caller cannot tell which of the two filled the rows.
  auto db = store::db_conn();
  SQLite::Statement q(db, "SELECT prdcode, " + std::string(kAmountSql) +
                              " AS amount, SUM(orderq), -IFNULL(SUM(returncnt), 0), SUM(margin),"
                              " SUM(adscost), SUM(adsorderamount), SUM(adsorderq), SUM(clickcnt),"
                              " SUM(impressioncnt), SUM(pageview), SUM(visitor), SUM(cart)"
                              " FROM total WHERE orderdate BETWEEN ? AND ?" +
                              account_filter(account) +
                              " GROUP BY prdcode ORDER BY amount DESC, prdcode");
  q.bind(1, period.first_day());
  q.bind(2, period.last_day());
  bind_account(q, 3, account);
  std::vector<ProductRow> rows;
  while (q.executeStep()) {
    const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
    // NULL must stay none here too; text_of alone would turn it into an empty code, which the
    // table does not skip.
    rows.push_back({q.getColumn(0).isNull() ? std::nullopt : std::optional(text_of(q.getColumn(0))),
                    col(1), col(2), col(3), col(4), col(5), col(6), col(7), col(8), col(9), col(10),
                    col(11), col(12)});
  }
  return rows;
}

}  // namespace

Result<ordered_json> term_prd_performance_table(const std::string& account, int64_t start,
                                                int64_t end) {
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  // Every product's rows, the placeholder's and the unlisted ones' too: the totals the shares
  // divide by are the account's whole period.
  auto all = product_rows(account, *period);
  // Reached when adding the halves gave none, not when the period is empty: an empty period gives
  // an empty list and needs no second read.
  if (!all) all = product_rows_summed_in_sql(account, *period);

  struct Row {
    std::string prdcode;
    int64_t amount, net, returns, margin, adscost, adsrevenue, adsq, clicks, impressions, pageview,
        visitor, cart;
  };
  std::vector<Row> rows;
  int64_t total_amount = 0, total_margin = 0;
  for (const auto& p : *all) {
    Row r{p.prdcode.value_or(""),
          p.amount,
          p.net,
          p.returns,
          p.margin,
          p.adscost,
          p.adsrevenue,
          p.adsq,
          p.clicks,
          p.impressions,
          p.pageview,
          p.visitor,
          p.cart};
    // Added before the skips below. With 60,000 of a listed product and 40,000 under the
    // placeholder code, the product's contribution is measured against 100,000, not 60,000.
    total_amount += r.amount;
    total_margin += r.margin;
    if (!p.prdcode || r.prdcode == kUnknownCode) continue;
    // A product with ad cost but no sales stays in the table, since its loss matters. One with
    // only returns or page views, and neither amount nor ad cost, drops out.
    if (r.amount == 0 && r.adscost == 0) continue;
    rows.push_back(std::move(r));
  }

  // Names and pictures are looked up across all accounts, because the rows are already limited to
  // the account asked for. A product missing from either map gets an empty text and keeps its row.
  const auto names = store::prdNameByPrd("all");
  const auto thumbs = store::thumbByPrd("all");
  ordered_json out = ordered_json::array();
  for (const auto& r : rows) {
    // orderq is net of returns, so the units ordered are both together: 8 net and 2 returned make
    // 10, and the cancel rate compares 2 with 10.
    const int64_t gross = r.net + r.returns;
    const auto thumb = thumbs.find(r.prdcode);
    // Some values are numbers and others display texts. margin_rate is rounded to one decimal
    // before it is truncated, so a computed 49.96 becomes 50.0 and then 50, where truncation alone
    // would give 49.
    out.push_back({{"thumb", thumb == thumbs.end() ? std::string() : thumb->second},
                   {"prdname", value_or(names, r.prdcode, "")},
                   {"prdcode", r.prdcode},
                   {"returncnt", r.returns},
                   {"total_cvr", rounded(rate(gross, r.pageview), 2)},
                   {"cancelrate", truncated(rate(r.returns, gross))},
                   {"ads_cvr", rounded(rate(r.adsq, r.clicks), 2)},
                   {"ctr", rounded(rate(r.clicks, r.impressions), 2)},
                   {"amount", F(r.amount)},
                   {"amount_contribute", F(truncated(rate(r.amount, total_amount, kContribution)))},
                   {"pure_orderq", F(r.net)},
                   {"total_orderq", F(gross)},
                   {"normal_orderq", F(gross - r.adsq)},
                   {"margin", F(r.margin)},
                   {"margin_contribute", F(truncated(rate(r.margin, total_margin, kContribution)))},
                   {"margin_rate", F(truncated(rounded(rate(r.margin, r.amount, kOverAbs), 1)))},
                   {"adscost", F(r.adscost)},
                   {"adsorderq", F(r.adsq)},
                   {"adscost_rate", F(truncated(rate(r.adscost, r.amount, kShare)))},
                   {"roas", F(truncated(rate(r.adsrevenue, r.adscost, kOverAbs)))},
                   {"pageview", F(r.pageview)},
                   {"visitor", F(r.visitor)},
                   {"cart", F(r.cart)}});
  }
  return out;
}

namespace {

// The columns of total that the period page sums, per stored day.
enum DayFigure {
  // Each value is the index of its column in kDayColumns and of its sum in DayRow. A new figure
  // needs an enumerator before kDayFigures, which serves as the count, and its column name at the
  // same position below.
  kOrderamount,
  kShipamount,
  kMargin,
  kOrderq,
  kAdscost,
  kAdsorderamount,
  kSellfee,
  kJetcost,
  kStoragefee,
  kReturnfee,
  kCompensation,
  kPrdcost,
  kRealshipcost,
  kLossPrdcost,
  kDayFigures
};
constexpr std::array<const char*, kDayFigures> kDayColumns = {
    "orderamount",    "shipamount", "margin",       "orderq",      "adscost",
    "adsorderamount", "sellfee",    "jetcost",      "storagefee",  "returnfee",
    "compensation",   "prdcost",    "realshipcost", "loss_prdcost"};

// One row per stored orderdate. Texts that differ only after the tenth character are separate rows
// with the same day_key, and the series then adds them to one point.
struct DayRow {
  std::string day;                                       // orderdate as stored
  std::string day_key, month_key;                        // its first 10 and 7 characters
  std::array<std::optional<int64_t>, kDayFigures> sums;  // none: no value (SQL's NULL)
};

// The account's sums per stored day in `days`, or none when a sum is not a whole number or a day
// not a text: only SQL's own sums over the rows give the same figures then.
std::optional<std::vector<DayRow>> read_day_rows(const std::string& account, const Days& days) {
  // Three text columns come first, so sum f is read from column f + 3. The full orderdate is kept
  // next to its keys because the later range checks must compare what is stored.
  std::string sql = "SELECT orderdate, substr(orderdate, 1, 10), substr(orderdate, 1, 7)";
  for (const char* c : kDayColumns) sql += std::string(", SUM(") + c + ")";
  sql += " FROM total WHERE " + days.sql() + account_filter(account) + kGroupByDay;
  auto db = store::db_conn();
  SQLite::Statement q(db, sql);
  days.bind(q);
  bind_account(q, 3, account);
  std::vector<DayRow> rows;
  while (q.executeStep()) {
    if (!q.getColumn(0).isText()) return std::nullopt;
    DayRow row{
        q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(), {}};
    for (size_t f = 0; f < kDayFigures; ++f) {
      const auto c = q.getColumn(static_cast<int>(f) + 3);
      // Kept as none rather than 0, because the series is given missing values for some figures,
      // just as its own query would pass on a NULL.
      if (c.isNull()) continue;
      if (!c.isInteger()) return std::nullopt;
      row.sums[f] = c.getInt64();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Loads every day the page needs in one go. The later half is moved behind the earlier one; for a
// short period it is present but empty, so a missing half can only mean that the read was given
// up.
std::optional<std::vector<DayRow>> day_rows(const std::string& account, const std::string& first,
                                            const std::string& last) {
  auto [rows, rest] =
      in_halves(first, last, [&](const Days& d) { return read_day_rows(account, d); });
  if (!rows || !rest) return std::nullopt;
  rows->insert(rows->end(), std::make_move_iterator(rest->begin()),
               std::make_move_iterator(rest->end()));
  return rows;
}

// Each figure's sum over the day rows from `first` to `last` (missing values as 0), or none when
// one leaves the whole numbers.
std::optional<std::array<int64_t, kDayFigures>> sums_between(const std::vector<DayRow>& rows,
                                                             const std::string& first,
                                                             const std::string& last) {
  std::array<int64_t, kDayFigures> out{};
  for (const auto& row : rows) {
    // Texts compare byte by byte, as in SQL's BETWEEN under the default collation. "2024-01-01
    // 10:00" is therefore after a last day of "2024-01-01" in both, and the two routes count the
    // same rows.
    if (row.day < first || row.day > last) continue;
    for (size_t f = 0; f < kDayFigures; ++f) {
      const auto sum = plus(out[f], row.sums[f].value_or(0));
      // One overflowing figure rejects the whole set, so a record never mixes sums from the two
      // routes.
      if (!sum) return std::nullopt;
      out[f] = *sum;
    }
  }
  return out;
}

// The page's three records from one read of the days, or none where only the three reads of
// their own give the same figures.
std::optional<ordered_json> term_report_from_days(const std::string& account, const Period& simple,
                                                  const Period& typed) {
  const auto g = period_grouping(typed, "orderdate");
  // The kind does not change a period's first or last day, so simple and typed agree here. The
  // grouping may ask for other days, and the range must cover both or one of the records would
  // miss rows.
  const std::string first = std::min({simple.first_day(), typed.first_day(), g.first_day});
  const std::string last = std::max({simple.last_day(), typed.last_day(), g.last_day});
  const auto rows = day_rows(account, first, last);
  if (!rows) return std::nullopt;

  const auto summed = sums_between(*rows, simple.first_day(), simple.last_day());
  if (!summed) return std::nullopt;
  const auto& t = *summed;
  const auto amount = plus(t[kOrderamount], t[kShipamount]);
  if (!amount) return std::nullopt;
  // The order is that of SummarySums, with storage before return fees. The margin model's struct
  // further down has these two the other way round.
  const ordered_json summary =
      summary_record(account, simple,
                     {*amount, t[kMargin], t[kOrderq], t[kAdscost], t[kAdsorderamount], t[kSellfee],
                      t[kJetcost], t[kStoragefee], t[kReturnfee], t[kCompensation]});

  std::vector<SeriesRow> series_rows;
  // A year series has one point per month, so its days carry keys like "2024-01" and period_series
  // adds them up. The other kinds keep one key per day.
  const bool by_month = typed.type == "year";
  for (const auto& row : *rows) {
    // The rows span everything the page reads, so days outside the grouping's range are left out
    // of the series.
    if (row.day < g.first_day || row.day > g.last_day) continue;
    // Order count, margin and ad figures pass a missing sum on as none. Amount and fees below take
    // it as 0, like the IFNULL in the series query: 50,000 of orders with no shipping value still
    // give 50,000.
    const auto value = [&](DayFigure f) {
      return row.sums[f] ? std::optional(static_cast<double>(*row.sums[f])) : std::nullopt;
    };
    const auto day_amount =
        plus(row.sums[kOrderamount].value_or(0), row.sums[kShipamount].value_or(0));
    const auto fees = plus(row.sums[kSellfee].value_or(0), row.sums[kJetcost].value_or(0));
    if (!day_amount || !fees) return std::nullopt;
    // The values must stand in the order of kDailyFigures, since the series finds a figure by its
    // place in that list.
    series_rows.push_back({by_month ? row.month_key : row.day_key,
                           {value(kOrderq), static_cast<double>(*day_amount), value(kMargin),
                            value(kAdscost), value(kAdsorderamount), static_cast<double>(*fees)}});
  }
  const ordered_json daily = daily_record(period_series(typed, kDailyFigures, series_rows));

  // The model covers the period's own days, not the grouping's range, as margin_model does when it
  // is given the same period.
  const auto modelled = sums_between(*rows, typed.first_day(), typed.last_day());
  if (!modelled) return std::nullopt;
  const auto& m = *modelled;
  // Follows PeriodSums, where return fee comes before storage fee. The order of DayFigure does not
  // help here, and the compiler would accept a swap.
  const ordered_json model = margin_model_of(
      {m[kOrderamount], m[kShipamount], m[kMargin], m[kPrdcost], m[kSellfee], m[kRealshipcost],
       m[kJetcost], m[kReturnfee], m[kStoragefee], m[kCompensation], m[kLossPrdcost], m[kAdscost]});
  return ordered_json{{"summary", summary}, {"daily_datas", daily}, {"model", model}};
}

}  // namespace

// Both periods are checked before any read. The summary is built for the simple kind whatever type
// says; type reaches the series and, through the typed period, the margin model.
Result<ordered_json> term_report(const std::string& account, int64_t start, int64_t end,
                                 const std::string& type) {
  auto simple = make_period(start, end, "simple");
  if (!simple) return simple.failure();
  auto typed = make_period(start, end, type);
  if (!typed) return typed.failure();
  // The single read serves the usual case. When it gives none, the three reports below run their
  // own queries and fill the same three keys, and the first failure among them is passed on.
  if (auto record = term_report_from_days(account, *simple, *typed)) return *record;
  auto summary = term_sales_summary(account, start, end);
  if (!summary) return summary.failure();
  auto daily = term_daily_sales(account, start, end, type);
  if (!daily) return daily.failure();
  // An empty product code makes the model follow the account instead of one product.
  auto model = margin_model(account, "", *typed);
  if (!model) return model.failure();
  return ordered_json{{"summary", *summary}, {"daily_datas", *daily}, {"model", *model}};
}

// The defaults 7 and 1 cover the seven days that end yesterday, for all accounts.
std::vector<Operation> period_report_operations() {
  const OperationArg account{"account", "all"};
  const OperationArg start{"start", "7"};
  const OperationArg end{"end", "1"};
  // Declared for the summary and the product table too, although neither uses the kind. period_arg
  // reads it whenever it is declared, so an unknown kind is refused there as well.
  const OperationArg type{"type", "simple"};
  return {
      {"term_sales_summary",
       {account, start, end, type},
       [](const OperationArgs& a) {
         // A refused period throws ArgumentError here, before the report runs. The report checks
         // start and end again, because it can also be called directly.
         const Period p = period_arg(a);
         return term_sales_summary(a.text("account"), p.start, p.end);
       }},
      {"term_daily_sales",
       {account, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return term_daily_sales(a.text("account"), p.start, p.end, p.type);
       }},
      {"term_report",
       {account, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return term_report(a.text("account"), p.start, p.end, p.type);
       }},
      {"term_prd_performance_table",
       {account, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return term_prd_performance_table(a.text("account"), p.start, p.end);
       }},
  };
}

}  // namespace plumaro::reports
