/*
 * Produces the product lists and the detail reports of a single product as JSON, and registers
 * them as named operations. The two lists filter by account; the other reports require a product
 * code and read its options, sales, stock and margins. The sales reports share one reckoning:
 * orderq is the net quantity, the negated returncnt the returns, their sum the gross quantity, and
 * gross less ad orders the natural orders. The sales summary and the daily series also look up the
 * selling account, whose totals over the same days are the divisors of the product's
 * contributions.
 */
#include "reports/product_detail.h"

#include <optional>

#include "common/http.h"
#include "common/numfmt.h"
#include "common/settings.h"
#include "reports/figures.h"
#include "reports/period.h"
#include "reports/rates.h"
#include "reports/series.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using nlohmann::ordered_json;
using numfmt::F;

namespace {

// Shown by api_option_performance for an option without a picture; the path is relative.
constexpr const char* kDefaultOptionThumb = "static/assets/img/direct_product.png";

// The account that sells the product, from the catalogue.
Result<std::string> product_account(SQLite::Database& db, const std::string& prdcode) {
  // Works on the caller's open connection, so a report can look up the account without opening a
  // second one.
  SQLite::Statement q(db, "SELECT account FROM prdlist WHERE prdcode = ?");
  q.bind(1, prdcode);
  // Only a missing catalogue row is a failure. A row whose account is NULL still succeeds, with
  // whatever text_of makes of NULL.
  if (!q.executeStep()) return fail("product " + prdcode + " is not in the catalogue");
  return text_of(q.getColumn(0));
}

// A base address from the settings without its closing slash, so paths can be appended.
std::string base_address(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  // An address made of slashes alone ends up empty, which prdinfo treats like one that is not set.
  return base;
}

// An empty text, or a NULL, is sent as the number 0 in the product table.
ordered_json text_or_zero(const SQLite::Column& c) {
  // The result is either a number or a text. A stored numeric 0 is not empty, so it is sent as the
  // text "0", while NULL and '' give the number 0.
  if (c.isNull()) return 0;
  auto s = c.getString();
  if (s.empty()) return 0;
  return s;
}

}  // namespace

// Ranks products by their order amount from 30 days ago to yesterday and keeps the first eleven.
// The amount is the sum of orderamount alone, not kAmountSql as in the other reports. Products
// without rows in those days do not appear.
Result<ordered_json> prdlist(const std::string& account) {
  auto db = store::db_conn();
  // The product code breaks ties in the amount; without it, which of two equal products survives
  // the LIMIT could change between runs.
  SQLite::Statement q(db,
                      "SELECT prdcode, IFNULL(SUM(orderamount), 0) AS amount FROM total"
                      " WHERE orderdate BETWEEN ? AND ? AND prdcode IS NOT NULL AND prdcode <> ?" +
                          account_filter(account) +
                          " GROUP BY prdcode ORDER BY amount DESC, prdcode LIMIT 11");
  q.bind(1, store::cal_date(30));
  q.bind(2, store::cal_date(1));
  q.bind(3, kUnknownCode);
  // The account condition comes last in the WHERE text, so its parameter, if the filter adds one,
  // is number 4. Moving the filter means renumbering the binds.
  bind_account(q, 4, account);
  const auto names = store::prdNameByPrd(account);
  const auto thumbs = store::thumbByPrd(account);
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto prdcode = q.getColumn(0).getString();
    const auto thumb = thumbs.find(prdcode);
    // Names and pictures come from the lookups, so a product that has sales but no entry there is
    // still listed, with empty texts.
    out.push_back({{"prdcode", prdcode},
                   {"amount", F(q.getColumn(1).getInt64())},
                   {"prdname", value_or(names, prdcode, "")},
                   {"thumb", thumb == thumbs.end() ? std::string() : thumb->second}});
  }
  return out;
}

// Starts from the catalogue and not from the sales, so a product without sales is listed with
// zeros. It must have at least one option with a display code; newest products come first.
Result<ordered_json> table_prdlist(const std::string& account) {
  auto db = store::db_conn();
  // The sales are summed per product before the join, and the options are only tested with EXISTS,
  // so neither can repeat a product or inflate its sums. The account condition stands twice, once
  // on the sales rows and once on the catalogue row.
  SQLite::Statement q(
      db,
      "SELECT p.prdcode, p.prdname, p.thumb, p.onsale, p.createat, IFNULL(f.orderq, 0),"
      " IFNULL(f.amount, 0), IFNULL(f.margin, 0), IFNULL(f.adscost, 0), IFNULL(f.adsrevenue, 0)"
      " FROM prdlist p LEFT JOIN ("
      "   SELECT prdcode, SUM(orderq) AS orderq, " +
          std::string(kAmountSql) +
          " AS amount, SUM(margin) AS margin,"
          "   SUM(adscost) AS adscost, SUM(adsorderamount) AS adsrevenue FROM total"
          "   WHERE orderdate BETWEEN ? AND ?" +
          account_filter(account) +
          "   GROUP BY prdcode) f ON f.prdcode = p.prdcode"
          " WHERE p.prdcode <> ?" +
          account_filter(account, "p.account") +
          " AND EXISTS (SELECT 1 FROM optlist o WHERE o.prdcode = p.prdcode"
          "   AND o.dispcode IS NOT NULL AND o.dispcode <> '')"
          " ORDER BY p.createat DESC, p.prdcode");
  // A running index is needed because the filter may or may not add a parameter. bind_account
  // returns the next free index: if it used one, the unknown code goes to 4, otherwise to 3. The
  // calls have to keep the order of the placeholders in the text.
  int i = 1;
  q.bind(i++, store::cal_date(30));
  q.bind(i++, store::cal_date(1));
  i = bind_account(q, i, account);
  q.bind(i++, kUnknownCode);
  bind_account(q, i, account);
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    // Column numbers follow the SELECT, not the JSON: the catalogue fields are 0 to 4 and the sums
    // 5 to 9. A column added in the middle shifts the reads after it.
    const int64_t adscost = q.getColumn(8).getInt64();
    const int64_t roas = truncated(rate(q.getColumn(9).getDouble(), adscost));
    out.push_back({{"prdcode", q.getColumn(0).getString()},
                   {"prdname", text_or_zero(q.getColumn(1))},
                   {"thumb", text_or_zero(q.getColumn(2))},
                   {"orderq", F(q.getColumn(5).getInt64())},
                   {"amount", F(q.getColumn(6).getInt64())},
                   {"margin", F(q.getColumn(7).getInt64())},
                   {"adscost", F(adscost)},
                   {"roas", F(roas)},
                   {"onsale", text_or_zero(q.getColumn(3))},
                   {"createat", text_or_zero(q.getColumn(4))}});
  }
  return out;
}

// For callers without a connection: opens one and applies the same catalogue lookup and the same
// failure as the overload above.
Result<std::string> product_account(const std::string& prdcode) {
  auto db = store::db_conn();
  return product_account(db, prdcode);
}

// Runs three queries on one connection: the catalogue row, the option counts with a display code,
// and the recent sales. Only the first can refuse the product; one without options or sales still
// gets its record, with zeros and possibly an empty storefront link.
Result<ordered_json> prdinfo(const std::string& prdcode) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto db = store::db_conn();
  SQLite::Statement p(db, "SELECT prdname, thumb, createat FROM prdlist WHERE prdcode = ?");
  p.bind(1, prdcode);
  if (!p.executeStep()) return fail("product " + prdcode + " is not in the catalogue");
  ordered_json out = {{"prdcode", prdcode},
                      {"prdname", text_of(p.getColumn(0))},
                      {"thumb", text_of(p.getColumn(1))},
                      {"create_at", text_of(p.getColumn(2))}};

  // Options in table order: the first one's display code makes the storefront link.
  SQLite::Statement o(db,
                      "SELECT COUNT(*), IFNULL(SUM(instr(IFNULL(optname, ''), ?) = 0), 0),"
                      " (SELECT dispcode FROM optlist WHERE prdcode = ?2 ORDER BY rowid LIMIT 1)"
                      " FROM optlist WHERE prdcode = ?2");
  o.bind(1, "(자동생성)");
  o.bind(2, prdcode);
  (void)o.executeStep();
  out["optcnt"] = o.getColumn(1).getInt64();
  out["optcnt_with_auto"] = o.getColumn(0).getInt64();
  const std::string dispcode = text_of(o.getColumn(2));

  // Daily averages of the last 21 and the last 3 days, each truncated before the difference.
  SQLite::Statement t(db, "SELECT " + std::string(kAmountSql) +
                              ", IFNULL(SUM(margin), 0),"
                              " IFNULL(SUM(CASE WHEN orderdate >= ?3 THEN orderamount END), 0)"
                              "   + IFNULL(SUM(CASE WHEN orderdate >= ?3 THEN shipamount END), 0),"
                              " IFNULL(SUM(CASE WHEN orderdate >= ?3 THEN margin END), 0)"
                              " FROM total WHERE prdcode = ?1 AND orderdate >= ?2");
  t.bind(1, prdcode);
  t.bind(2, store::cal_date(21));
  t.bind(3, store::cal_date(3));
  (void)t.executeStep();
  // With 10,000 in 3 days and 50,000 in 21, the averages are 3,333 and 2,380 and the difference is
  // 953. Truncating only the difference would give 952, so the order of the steps shows in the
  // result.
  const auto avg = [&](int col, double days) {
    return truncated(t.getColumn(col).getDouble() / days);
  };
  // Short span less long span: a positive value means the last 3 days ran above the three-week
  // average.
  const int64_t delta_amount = avg(2, 3) - avg(0, 21);
  const int64_t delta_margin = avg(3, 3) - avg(1, 21);
  // The keys ending in _i carry the numbers, for comparing or checking the sign; the ones without
  // it carry the same values as display text.
  out["delta_amount_i"] = delta_amount;
  out["delta_margin_i"] = delta_margin;
  out["delta_amount"] = F(delta_amount);
  out["delta_margin"] = F(delta_margin);

  const auto& cfg = settings();
  const auto storefront = base_address(cfg.storefront_base_url);
  const auto wing = base_address(cfg.wing_base_url);
  // Needs both the base address and a display code; if either is missing the link is an empty
  // text, not a broken address.
  out["prd_coupang_link"] = storefront.empty() || dispcode.empty()
                                ? std::string()
                                : storefront + "/vp/products/" + http::url_encode(dispcode);
  // Depends on the base address alone, as the product code is known by now. The code is encoded
  // because it stands inside a query string, where a reserved character would alter the parameters
  // after it.
  out["prd_wing_link"] =
      wing.empty() ? std::string()
                   : wing + "/tenants/seller-web/vendor-inventory/modify?vendorInventoryId=" +
                         http::url_encode(prdcode) +
                         "&searchKeywordType=ALL&searchKeywords=&salesMethod=ALL"
                         "&productStatus=ALL&stockSearchType=ALL&shippingFeeSearchType=ALL"
                         "&displayCategoryCodes=&listingStartTime=null&listingEndTime=null"
                         "&saleEndDateSearchType=ALL&bundledShippingSearchType=ALL&upBundling=ALL"
                         "&displayDeletedProduct=false&shippingMethod=ALL&exposureStatus=ALL"
                         "&locale=ko_KR&sortMethod=SORT_BY_REGISTRATION_DATE&countPerPage=50"
                         "&page=1";
  return out;
}

// Estimates for each option how many days its stock lasts at the pace of the last seven days, up
// to yesterday. Options without sales stay in the list through the left join, in table order.
Result<ordered_json> table_stock_info(const std::string& prdcode) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto db = store::db_conn();
  // Sales are read by option over the week's days, whatever product code the totals carry.
  SQLite::Statement q(
      db,
      "SELECT o.optcode, o.deltype, o.optname, o.stock, IFNULL(s.sold, 0) FROM optlist o"
      " LEFT JOIN (SELECT optcode, SUM(orderq) AS sold FROM total"
      "   WHERE orderdate BETWEEN ?2 AND ?3 AND orderq > 0"
      "   AND optcode IN (SELECT optcode FROM optlist WHERE prdcode = ?1) GROUP BY optcode) s"
      " ON s.optcode = o.optcode"
      " WHERE o.prdcode = ?1 AND instr(IFNULL(o.optname, ''), ?4) = 0 ORDER BY o.rowid");
  q.bind(1, prdcode);
  q.bind(2, store::cal_date(7));
  q.bind(3, store::cal_date(1));
  // Searched without the brackets that prdinfo uses, so this matches more names: an option with
  // the bare word in its name is left out here but still counts in optcnt.
  q.bind(4, "자동생성");
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const int64_t stock = q.getColumn(3).getInt64();  // NULL and empty read as 0
    // The two bounds include both end days, which makes seven. One piece sold in the week is 0.14
    // a day and shows as 0.1.
    const double soldperday = rounded(q.getColumn(4).getDouble() / 7.0, 1);
    ordered_json estimate;
    // The order matters: empty stock is reported as sold out even if nothing was sold, and the
    // test for a pace of 0 has to come before the division below.
    if (stock == 0) {
      estimate = "품절";
    } else if (soldperday == 0) {
      estimate = "판매기록 없음";
    } else {
      // Divides by the rounded pace, the one the record shows: 10 sold give 1.4 a day, so a stock
      // of 20 lasts 14 days. The limit is tested after rounding, so 30 is still sent as a number
      // and 31 becomes the text. The field therefore holds either type.
      const double days = rounded(static_cast<double>(stock) / soldperday, 0);
      if (days > 30)
        estimate = "1개월 이상";
      else
        estimate = static_cast<int64_t>(days);
    }
    out.push_back({{"optcode", text_of(q.getColumn(0))},
                   {"deltype", text_of(q.getColumn(1))},
                   {"optname", text_of(q.getColumn(2))},
                   {"stock", stock},
                   {"soldperday", soldperday},
                   {"estimatesoldout", estimate}});
  }
  return out;
}

// Sums the product and its account over the same days and relates the two. The account lookup
// comes before the sales queries, so a product outside the catalogue is refused even if sales rows
// exist for it.
Result<ordered_json> sales_summary(const std::string& prdcode, int64_t start, int64_t end) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  auto db = store::db_conn();
  auto account = product_account(db, prdcode);
  if (!account) return account.failure();
  const auto first = period->first_day();
  const auto last = period->last_day();

  // The account's totals only serve as divisors and as two fields of their own. An aggregate
  // without GROUP BY yields one row even for an empty period, and its NULL sums read as 0.
  SQLite::Statement a(db, "SELECT " + std::string(kAmountSql) +
                              ", SUM(margin) FROM total"
                              " WHERE account = ? AND orderdate BETWEEN ? AND ?");
  a.bind(1, *account);
  a.bind(2, first);
  a.bind(3, last);
  (void)a.executeStep();
  const int64_t account_amount = a.getColumn(0).getInt64();
  const int64_t account_margin = a.getColumn(1).getInt64();

  // The reads below follow this column order. Returns are negated, so a stored sum of -2 becomes
  // 2. COUNT(DISTINCT optcode) passes over NULL, so rows without an option do not count as one.
  SQLite::Statement p(db, "SELECT " + std::string(kAmountSql) +
                              ", SUM(margin), SUM(orderq), -IFNULL(SUM(returncnt), 0),"
                              " SUM(clickcnt), SUM(impressioncnt), SUM(adscost),"
                              " SUM(adsorderamount), SUM(adsorderq), SUM(pageview),"
                              " COUNT(DISTINCT optcode)"
                              " FROM total WHERE prdcode = ? AND orderdate BETWEEN ? AND ?");
  p.bind(1, prdcode);
  p.bind(2, first);
  p.bind(3, last);
  (void)p.executeStep();
  const auto col = [&](int i) { return p.getColumn(i).getInt64(); };
  const int64_t amount = col(0), margin = col(1), net = col(2), returns = col(3), clicks = col(4),
                impressions = col(5), adscost = col(6), adsrevenue = col(7), adsq = col(8),
                pageview = col(9), valid_opt_cnt = col(10);
  // With a net quantity of 8 and 2 returns, 10 were ordered; if ads brought 3 of them, 7 are
  // natural orders.
  const int64_t gross = net + returns;
  const int64_t natural = gross - adsq;
  const auto days = static_cast<double>(period->days());

  // The shares, the two conversion figures at the top and the option count are plain numbers;
  // everything after the account is display text. Returns and ad orders are measured against the
  // gross quantity, but margin_per divides by the net one, the pieces that stayed sold.
  return ordered_json{
      {"adscost_rate", truncated(rate(adscost, amount, kShare))},
      {"adsorderamount_rate", truncated(rate(adsrevenue, amount, kShare))},
      {"adsorderq_rate", truncated(rate(adsq, gross, kShare))},
      {"ads_cvr", rounded(rate(adsq, clicks), 2)},
      {"ctr", rounded(rate(clicks, impressions), 2)},
      {"valid_opt_cnt", valid_opt_cnt},
      {"account", *account},
      {"adsorderamount", F(adsrevenue)},
      {"adsorderq", F(adsq)},
      {"normal_orderq", F(natural)},
      {"account_amount", F(account_amount)},
      {"amount", F(amount)},
      {"amount_contribute", F(truncated(rate(amount, account_amount, kContribution)))},
      {"account_margin", F(account_margin)},
      {"margin", F(margin)},
      {"margin_contribute", F(truncated(rate(margin, account_margin, kContribution)))},
      {"total_orderq", F(gross)},
      {"pure_orderq", F(net)},
      {"total_cvr", F(rounded(rate(gross, pageview), 2))},
      {"returncnt", F(returns)},
      {"cancel_rate", F(truncated(rate(returns, gross)))},
      {"margin_rate", F(truncated(rate(margin, amount, kMarginRate)))},
      {"adscost", F(adscost)},
      {"impressioncnt", F(impressions)},
      {"clickcnt", F(clicks)},
      {"roas", F(truncated(rate(adsrevenue, adscost)))},
      {"pure_orderq_avg", F(rounded(per(net, days), 1))},
      {"amount_avg", F(truncated(per(amount, days)))},
      {"margin_avg", F(truncated(per(margin, days)))},
      {"margin_per", F(truncated(per(margin, net)))},
  };
}

// Lists the product's options with their sales and ad figures, in numeric order of the option
// code. The rows come from the totals, so an option that appears only in the ad report is not
// listed.
Result<ordered_json> api_option_performance(const std::string& prdcode, int64_t start,
                                            int64_t end) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  auto db = store::db_conn();
  // The ad quantity of an option is what the product's ads sold of it (adsreport), not the
  // option's own ad figure in the totals.
  SQLite::Statement q(
      db,
      "SELECT t.optcode, t.deltype, t.amount, t.margin, t.orderq, t.returns, t.adscost,"
      " t.adsrevenue, IFNULL(a.q, 0) FROM ("
      "   SELECT optcode, MAX(deltype) AS deltype, " +
          std::string(kAmountSql) +
          " AS amount, SUM(margin) AS margin,"
          "   SUM(orderq) AS orderq, -IFNULL(SUM(returncnt), 0) AS returns,"
          "   SUM(adscost) AS adscost, SUM(adsorderamount) AS adsrevenue FROM total"
          "   WHERE prdcode = ?1 AND orderdate BETWEEN ?2 AND ?3 AND optcode IS NOT NULL"
          "   GROUP BY optcode) t"
          " LEFT JOIN (SELECT soldoptcode, SUM(adsorderq) AS q FROM adsreport"
          "   WHERE prdcode = ?1 AND adsdate BETWEEN ?2 AND ?3 GROUP BY soldoptcode) a"
          " ON a.soldoptcode = t.optcode"
          " ORDER BY CAST(t.optcode AS INTEGER), t.optcode");
  q.bind(1, prdcode);
  q.bind(2, period->first_day());
  q.bind(3, period->last_day());
  const auto thumbs = store::dict_thumb_by_opt(prdcode);
  const auto names = store::optNameByOpt();
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto optcode = q.getColumn(0).getString();
    const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
    const int64_t amount = col(2), margin = col(3), net = col(4), returns = col(5),
                  adscost = col(6), adsrevenue = col(7), adsq = col(8);
    const int64_t gross = net + returns;
    auto thumb = value_or(thumbs, optcode, "");
    // Covers an option missing from the lookup as well as one stored with an empty picture, since
    // both arrive here as an empty text.
    if (thumb.empty()) thumb = kDefaultOptionThumb;
    // One decimal, then whole: written 12.0; the fallback of an empty gross quantity reads 0.
    const ordered_json cancel_rate =
        gross == 0 ? ordered_json(F(int64_t{0}))
                   : ordered_json(F(rounded(rounded(rate(returns, gross), 1), 0)));
    // normal_orderq is a plain number here, while the quantities beside it are texts. It can be
    // negative, because the ad quantity and the gross quantity come from different tables.
    out.push_back({{"thumb", thumb},
                   {"optname", value_or(names, optcode, "")},
                   {"deltype", text_of(q.getColumn(1))},
                   {"optcode", optcode},
                   {"orderamount", F(amount)},
                   {"margin", F(margin)},
                   {"marginrate", F(rounded(rate(margin, amount, kMarginRate), 1))},
                   {"orderq", F(net)},
                   {"returncnt", F(returns)},
                   {"total_orderq", F(gross)},
                   {"cancel_rate", cancel_rate},
                   {"adsorderq", F(adsq)},
                   {"normal_orderq", gross - adsq},
                   {"adscost", F(adscost)},
                   {"adsorderamount", F(adsrevenue)},
                   {"roas", F(truncated(rate(adsrevenue, adscost, kOverAbs)))},
                   {"marginper", F(truncated(per(margin, net)))}});
  }
  return out;
}

// Builds the product's series first and the account's on the same points, then walks both by
// index. Rates per point go to the table, contributions only to the chart lists.
Result<ordered_json> daily_sales(const std::string& prdcode, int64_t start, int64_t end,
                                 const std::string& type) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto period = make_period(start, end, type);
  if (!period) return period.failure();
  auto db = store::db_conn();
  auto account = product_account(db, prdcode);
  if (!account) return account.failure();
  // Both queries below use this one key expression and day range; with different ones the
  // account's rows would not match the product's points.
  const auto g = period_grouping(*period, "orderdate");

  // The points (and, for a year, its months) follow the product's rows; the account's figures
  // are only the divisors of the contributions.
  SQLite::Statement p(db, "SELECT " + g.key_sql + ", SUM(orderq), -IFNULL(SUM(returncnt), 0), " +
                              kAmountSql +
                              ", SUM(margin), SUM(clickcnt), SUM(adsorderq) FROM total"
                              " WHERE prdcode = ? AND orderdate BETWEEN ? AND ?" +
                              kGroupByDay);
  p.bind(1, prdcode);
  p.bind(2, g.first_day);
  p.bind(3, g.last_day);
  // The names stand in the order of the sums after the key, so a column added to the query needs
  // its name at the same place here.
  const Series s =
      period_series(*period, {"orderq", "returns", "amount", "margin", "clicks", "adsq"}, p);

  // Created from the product's points, so that index i is the same day or month in both series
  // when the contributions divide one by the other.
  Series acc(s.points(), {"amount", "margin"});
  SQLite::Statement a(db, "SELECT " + g.key_sql + ", " + kAmountSql +
                              ", SUM(margin) FROM total"
                              " WHERE account = ? AND orderdate BETWEEN ? AND ?" +
                              kGroupByDay);
  a.bind(1, *account);
  a.bind(2, g.first_day);
  a.bind(3, g.last_day);
  // Comes after the binds, since the statement delivers its rows here.
  acc.add_rows(a);

  ordered_json table = ordered_json::array();
  std::vector<int64_t> amount_c, amount_contribute_c, orderq_c, returncnt_c, total_orderq_c,
      margin_c, margin_contribute_c, margin_rate_c, adsorderq_c, normal_orderq_c;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto v = [&](const char* figure) { return truncated(s[figure][i]); };
    // The ad quantity is the one from the totals, not from adsreport as in api_option_performance,
    // so the two reports need not add up to the same number.
    const int64_t net = v("orderq"), returns = v("returns"), amount = v("amount"),
                  margin = v("margin"), clicks = v("clicks"), adsq = v("adsq");
    const int64_t gross = net + returns;
    const int64_t natural = gross - adsq;
    // Worked out once and used for both the table and the list, so they show the same value.
    const int64_t margin_rate = truncated(rate(margin, amount, kMarginRate));
    table.push_back({{"orderdate", s.points()[i].label},
                     {"amount", F(amount)},
                     {"margin", F(margin)},
                     {"margin_rate", F(margin_rate)},
                     {"orderq", F(net)},
                     {"returncnt", F(returns)},
                     {"total_orderq", F(gross)},
                     {"return_rate", F(truncated(rate(returns, gross)))},
                     {"adsorderq", F(adsq)},
                     {"adsorderq_rate", F(truncated(rate(adsq, gross)))},
                     {"normal_orderq", F(natural)},
                     {"normal_orderq_rate", F(truncated(rate(natural, gross)))},
                     {"ads_cvr", rounded(rate(adsq, clicks), 2)}});
    amount_c.push_back(amount);
    // The divisor is the account's figure at the same point. How a zero or negative divisor is
    // answered is decided by kContribution, so no test is needed here.
    amount_contribute_c.push_back(truncated(rate(amount, acc["amount"][i], kContribution)));
    orderq_c.push_back(net);
    returncnt_c.push_back(returns);
    total_orderq_c.push_back(gross);
    margin_c.push_back(margin);
    margin_contribute_c.push_back(truncated(rate(margin, acc["margin"][i], kContribution)));
    margin_rate_c.push_back(margin_rate);
    adsorderq_c.push_back(adsq);
    normal_orderq_c.push_back(natural);
  }
  // The labels come from the same series as the values, which keeps them equal in length and order
  // to the lists.
  return ordered_json{{"table_datas", table},
                      {"orderdate_c", s.labels()},
                      {"amount_c", amount_c},
                      {"amount_contribute_c", amount_contribute_c},
                      {"orderq_c", orderq_c},
                      {"returncnt_c", returncnt_c},
                      {"total_orderq_c", total_orderq_c},
                      {"margin_c", margin_c},
                      {"margin_contribute_c", margin_contribute_c},
                      {"margin_rate_c", margin_rate_c},
                      {"adsorderq_c", adsorderq_c},
                      {"normal_orderq_c", normal_orderq_c}};
}

// The operation names are what callers use and need not match the functions: ajax_prdlist runs
// table_prdlist. The account defaults to "all", and a missing product code arrives as an empty
// text, which need_product then refuses.
std::vector<Operation> product_detail_operations() {
  const OperationArg account{"account", "all"};
  const OperationArg prdcode{"prdcode", ""};
  const OperationArg start{"start", "7"};
  const OperationArg end{"end", "1"};
  const OperationArg type{"type", "simple"};
  return {
      {"prdlist", {account}, [](const OperationArgs& a) { return prdlist(a.text("account")); }},
      {"ajax_prdlist",
       {account},
       [](const OperationArgs& a) { return table_prdlist(a.text("account")); }},
      {"prdinfo", {prdcode}, [](const OperationArgs& a) { return prdinfo(a.text("prdcode")); }},
      {"table_stock_info",
       {prdcode},
       [](const OperationArgs& a) { return table_stock_info(a.text("prdcode")); }},
      {"sales_summary",
       {prdcode, start, end, type},
       [](const OperationArgs& a) {
         // The type is accepted with the other arguments but not handed on; the summary covers the
         // days as one simple period.
         const Period p = period_arg(a);
         return sales_summary(a.text("prdcode"), p.start, p.end);
       }},
      {"api_option_performance",
       {prdcode, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return api_option_performance(a.text("prdcode"), p.start, p.end);
       }},
      {"daily_sales",
       {prdcode, start, end, type},
       [](const OperationArgs& a) {
         // Here the type does matter: it decides whether the points of the series are days or
         // months.
         const Period p = period_arg(a);
         return daily_sales(a.text("prdcode"), p.start, p.end, p.type);
       }},
  };
}

}  // namespace plumaro::reports
