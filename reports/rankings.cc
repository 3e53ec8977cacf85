/*
 * Builds ranked product lists from the total table with one query and one loop, both steered by a
 * row of kRankings. The query sums per product and sorts by the row's SQL key; the loop asks the
 * row's stop, then its skip, writes the shared fields and lets the row's figures function add the
 * rest. product_ranking and the registered operations both end in rank, so a change there reaches
 * every list.
 */
#include "reports/rankings.h"

#include <array>
#include <optional>
#include <string_view>

#include "common/numfmt.h"
#include "reports/column_values.h"
#include "reports/figures.h"
#include "reports/rates.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using nlohmann::ordered_json;

namespace {

// One product's sums over the period; none where every row summed holds no value.
struct ProductSums {
  // The order of these fields, with key last, must match the SELECT columns 1 to 7, because rank
  // fills the struct by position.
  std::optional<int64_t> orderamount, shipamount, orderq, margin, adsorderamount, adscost;
  // The sort key as the database computed it; only the margin rate and ROAS figures read it.
  int64_t key = 0;

  // Tells "no amounts recorded" from amounts that add up to 0, which amount() alone cannot do.
  [[nodiscard]] bool amount_empty() const { return !orderamount && !shipamount; }
  [[nodiscard]] int64_t amount() const { return orderamount.value_or(0) + shipamount.value_or(0); }
};

// Gives a whole percentage with the fraction cut off: 8,000 over 50,000 gives 16.
int64_t truncated_rate(int64_t a, int64_t b) {
  return static_cast<int64_t>(numfmt::truncate(rate(double(a), double(b))));
}

// One ranking as data. The rows of kRankings are filled by position, so a new field needs a value
// in each row.
struct RankingSpec {
  Ranking member;
  std::string_view name;
  // Sort key over the product's sums; the whole-number rates are computed by the database from
  // the integer sums (truncated, 0 where there is no divisor).
  const char* key_sql;
  bool descending;
  // Joined to the WHERE clause, so it drops rows before they are summed, unlike skip, which drops
  // whole products afterwards.
  const char* rows_summed;  // extra condition on the rows, or empty
  // Counts listed entries; skipped products do not use it up.
  size_t length;
  bool (*skip)(const ProductSums&);
  bool (*stop)(const ProductSums&);
  void (*figures)(const ProductSums&, ordered_json&);
};

// Each sum needs its own COALESCE, since NULL plus a number is NULL in SQL. This keeps the sort in
// step with ProductSums::amount().
constexpr const char* kAmountSql = "(COALESCE(SUM(orderamount), 0) + COALESCE(SUM(shipamount), 0))";

bool never(const ProductSums&) { return false; }

void margin_figures(const ProductSums& s, ordered_json& r) {
  r["total_margin"] = numfmt::F(s.margin.value_or(0));
  // No sales, no rate: an empty text rather than a made-up 0.
  if (s.amount() == 0)
    r["margin_rate"] = "";
  else
    r["margin_rate"] = truncated_rate(s.margin.value_or(0), s.amount());
}

// The array size must equal the number of rows: a surplus element would hold null function
// pointers.
const std::array<RankingSpec, 7> kRankings = {{
    {Ranking::rank_amount, "rank_amount", kAmountSql, true, "", 12,
     [](const ProductSums& s) { return s.amount_empty() || s.amount() < 0; }, never,
     [](const ProductSums& s, ordered_json& r) {
       r["total_amount"] = numfmt::F(s.amount());
       r["orderq"] = s.orderq.value_or(0);
     }},
    {Ranking::rank_margin, "rank_margin", "SUM(margin)", true, "", 12,
     [](const ProductSums& s) { return !s.margin || s.amount_empty() || *s.margin < 0; }, never,
     margin_figures},
    {Ranking::rank_margin_reverse, "rank_margin_reverse", "SUM(margin)", false, "", 12,
     [](const ProductSums& s) { return !s.margin || s.amount_empty() || *s.margin >= 0; }, never,
     margin_figures},
    {Ranking::rank_margin_rate, "rank_margin_rate",
     "COALESCE(CAST(SUM(margin) * 100 / (COALESCE(SUM(orderamount), 0) + "
     "COALESCE(SUM(shipamount), 0)) AS INTEGER), 0)",
     true, "orderamount <> 0", 12, never,
     [](const ProductSums& s) { return s.margin.value_or(0) <= 0; },
     [](const ProductSums& s, ordered_json& r) {
       // Shows the key itself, so the printed rate cannot disagree with the sort order.
       r["margin_rate"] = s.key;
       r["total_margin"] = numfmt::F(s.margin.value_or(0));
     }},
    {Ranking::rank_adsorderamount, "rank_adsorderamount", "SUM(adsorderamount)", true, "", 10,
     [](const ProductSums& s) {
       return s.adsorderamount.value_or(0) == 0 || s.orderamount.value_or(0) == 0;
     },
     never,
     [](const ProductSums& s, ordered_json& r) {
       const int64_t revenue = s.adsorderamount.value_or(0);
       // Order amount without shipping, so ads_rate is a share of goods sold: with 50,000 in
       // orders and 5,000 shipping, 8,000 gives 16, not 14.
       const int64_t sales = s.orderamount.value_or(0);
       r["amount"] = numfmt::F(revenue);
       r["total_amount"] = sales;
       r["adscost"] = numfmt::F(s.adscost.value_or(0));
       r["roas"] = numfmt::F(truncated_rate(revenue, s.adscost.value_or(0)));
       // The skip has removed sales of 0; negative sales get a fixed 100.
       r["ads_rate"] = sales < 0 ? 100 : truncated_rate(revenue, sales);
     }},
    {Ranking::rank_adscost, "rank_adscost", "SUM(adscost)", true, "", 12,
     [](const ProductSums& s) { return s.adscost.value_or(0) < 1; }, never,
     [](const ProductSums& s, ordered_json& r) {
       // A plain number, whereas rank_adsorderamount sends its field of the same name as formatted
       // text.
       r["amount"] = s.adsorderamount.value_or(0);
       r["adscost"] = numfmt::F(s.adscost.value_or(0));
       // Dereferencing is allowed because skip drops products whose ad cost is none or below 1.
       r["roas"] = numfmt::F(truncated_rate(s.adsorderamount.value_or(0), *s.adscost));
     }},
    {Ranking::rank_roas, "rank_roas",
     "COALESCE(CAST(SUM(adsorderamount) * 100 / SUM(adscost) AS INTEGER), 0)", true, "adscost <> 0",
     12, never, never,
     [](const ProductSums& s, ordered_json& r) {
       r["roas"] = numfmt::F(s.key);
       r["adsorderamount"] = numfmt::F(s.adsorderamount.value_or(0));
     }},
}};

Result<ordered_json> rank(const RankingSpec& spec, const Period& period,
                          const std::string& account) {
  // Both lookups are limited to the account, so a product catalogued under another account gets
  // empty texts unless "all" is asked for.
  const store::CodeByKey thumbs = store::thumbByPrd(account);
  const store::TextByKey names = store::prdNameByPrd(account);

  std::string sql =
      std::string(
          "SELECT prdcode, SUM(orderamount), SUM(shipamount), SUM(orderq), SUM(margin),"
          " SUM(adsorderamount), SUM(adscost), ") +
      spec.key_sql +
      " AS sort_key FROM total WHERE orderdate BETWEEN ?1 AND ?2"
      " AND prdcode IS NOT NULL AND prdcode <> ?3";
  // Number 4 follows ?1 to ?3 and must be the same in bind_account below.
  sql += account_filter(account, "account", 4);
  if (*spec.rows_summed != '\0') sql += std::string(" AND ") + spec.rows_summed;
  // SQLite sorts NULL first when ascending, so rank_margin_reverse meets products without a margin
  // first and relies on its skip to pass them.
  sql += std::string(" GROUP BY prdcode ORDER BY sort_key ") + (spec.descending ? "DESC" : "ASC");

  auto db = store::db_conn();
  SQLite::Statement q(db, sql);
  q.bind(1, period.first_day());
  q.bind(2, period.last_day());
  q.bind(3, kUnknownProduct);
  bind_account(q, 4, account);
  ordered_json out = ordered_json::array();
  // The length is enforced here and not by a LIMIT, which would count products that are skipped
  // afterwards.
  while (out.size() < spec.length && q.executeStep()) {
    ProductSums s{maybe_won(q.getColumn(1)), maybe_won(q.getColumn(2)), maybe_won(q.getColumn(3)),
                  maybe_won(q.getColumn(4)), maybe_won(q.getColumn(5)), maybe_won(q.getColumn(6)),
                  won(q.getColumn(7))};
    if (spec.stop(s)) break;
    if (spec.skip(s)) continue;
    const std::string prdcode = q.getColumn(0).getString();
    ordered_json r = ordered_json::object();
    // Taken from the entries already listed, so skipped products leave no gap in the ranks.
    r["rank"] = out.size() + 1;
    r["prdcode"] = prdcode;
    auto thumb = thumbs.find(prdcode);
    r["thumb"] = thumb == thumbs.end() ? "" : thumb->second;
    auto name = names.find(prdcode);
    r["prdname"] = name == names.end() ? "" : name->second.value_or("");
    spec.figures(s, r);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Result<ordered_json> product_ranking(Ranking member, const Period& period,
                                     const std::string& account) {
  for (const auto& spec : kRankings)
    if (spec.member == member) return rank(spec, period, account);
  // Reached only when a Ranking member has no row in kRankings, a programming error and therefore
  // not a Result failure.
  throw std::logic_error("a ranking without its row in the table");
}

std::vector<Operation> ranking_operations() {
  std::vector<Operation> ops;
  for (const auto& spec : kRankings) {
    // Capturing spec by reference works because kRankings lives as long as the program; a local
    // copy of the table would leave the operations dangling.
    ops.push_back(
        {std::string(spec.name),
         {{"start", "7"}, {"end", "1"}, {"type", "simple"}, {"account", "all"}},
         [&spec](const OperationArgs& a) { return rank(spec, period_arg(a), a.text("account")); }});
  }
  return ops;
}

}  // namespace plumaro::reports
