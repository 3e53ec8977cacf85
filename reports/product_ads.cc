/*
 * Turns one product's advertising rows into JSON for four reports and registers them as named
 * operations. A report first refuses a missing product code, then builds its period where it takes
 * one, and only then opens the database, so a refusal costs no query. SQL does the summing; the
 * ratios are worked out afterwards in C++ from whole-number sums, through rate or per, then
 * truncated or rounded, and mostly written as display text by F. The group report reads adsreport
 * over a fixed week, while the other three read the total table over the requested days.
 */
#include "reports/product_ads.h"

#include "common/numfmt.h"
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

// ROAS over an ad cost below 1 won is the plain number 0, not a display text.
ordered_json roas_or_zero(int64_t dividend, int64_t adscost) {
  // The two exits give different JSON types: a cost of 0 or less yields the number 0, while 20,000
  // over 6,800 yields the text "294". A caller that compares or formats the value has to accept
  // both.
  if (adscost < 1) return 0;
  return F(truncated(rate(dividend, adscost)));
}

}  // namespace

// Starts from the product's distinct groups and attaches campaign and sums with left joins, so a
// group without report rows stays in the list with zeros. The join to adsgroup relies on one row
// per group code there; a second row would list the group twice with the same sums.
Result<ordered_json> rel_ads_info(const std::string& prdcode) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto db = store::db_conn();
  // The report rows are summed per group inside the subquery, before the join, so the join cannot
  // multiply cost or revenue. Sorting by the numeric value first puts "999" before "1001"; the
  // text order only breaks ties.
  SQLite::Statement q(
      db,
      "SELECT g.groupcode, a.campaigncode, IFNULL(r.adscost, 0), IFNULL(r.adsrevenue, 0) FROM"
      " (SELECT DISTINCT groupcode FROM groupprdlist"
      "   WHERE prdcode = ?1 AND groupcode IS NOT NULL AND groupcode <> ?2) g"
      " LEFT JOIN adsgroup a ON a.groupcode = g.groupcode"
      " LEFT JOIN (SELECT groupcode, SUM(adscost) AS adscost, SUM(adsorderamount) AS adsrevenue"
      "   FROM adsreport WHERE prdcode = ?1 AND adsdate >= ?3 GROUP BY groupcode) r"
      " ON r.groupcode = g.groupcode"
      " ORDER BY CAST(g.groupcode AS INTEGER), g.groupcode");
  // Parameter 1 stands in both subqueries, so this one bind limits the group list and the sums to
  // the same product.
  q.bind(1, prdcode);
  q.bind(2, kUnknownCode);
  // This is only a lower bound: report rows from that day onward count, with no last day set.
  q.bind(3, store::cal_date(7));
  const auto groupnames = store::groupnameByGroupCode();
  const auto campnames = store::campnameByCampCode();
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto groupcode = q.getColumn(0).getString();
    // The campaign code is NULL when no adsgroup row matched, hence text_of; the group code was
    // already filtered to be non-NULL.
    const auto campaigncode = text_of(q.getColumn(1));
    const int64_t adscost = q.getColumn(2).getInt64();
    const int64_t adsrevenue = q.getColumn(3).getInt64();
    // A code without a name keeps its record: the campaign name falls back to an empty text, the
    // group name to a fixed label. ROAS here is display text even without cost, "0", unlike in the
    // summary.
    out.push_back({{"campaigncode", campaigncode},
                   {"campaignname", value_or(campnames, campaigncode, "")},
                   {"groupcode", groupcode},
                   {"groupname", value_or(groupnames, groupcode, "미상")},
                   {"roas", F(truncated(rate(adsrevenue, adscost)))},
                   {"adscost", F(adscost)},
                   {"adsorderamount", F(adsrevenue)}});
  }
  return out;
}

// Queries per option rather than for the whole product, because each option has its own unit cost;
// the loop then adds the options up into product figures.
Result<ordered_json> prd_ads_summary(const std::string& prdcode, int64_t start, int64_t end) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  auto db = store::db_conn();
  // The columns are read by position below, so kAmountSql has to remain a single expression: it is
  // column 6 and the margin is column 7.
  SQLite::Statement q(db,
                      "SELECT optcode, SUM(adsorderamount), SUM(adsorderq), SUM(adscost),"
                      " SUM(impressioncnt), SUM(clickcnt), " +
                          std::string(kAmountSql) +
                          ", SUM(margin) FROM total"
                          " WHERE prdcode = ? AND orderdate BETWEEN ? AND ?"
                          " GROUP BY optcode");
  q.bind(1, prdcode);
  q.bind(2, period->first_day());
  q.bind(3, period->last_day());
  const auto unit_cost = store::costexcepadscostbyopt();
  int64_t adsrevenue = 0, adsq = 0, adscost = 0, impressions = 0, clicks = 0, amount = 0,
          margin = 0, basic = 0, options = 0;
  while (q.executeStep()) {
    // A SUM over nothing but NULLs is NULL, which SQLite hands out as 0 when read as an integer,
    // so the additions need no check.
    const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
    // Rows without an option code form one group of their own. Their sums enter the totals, but
    // the group is not counted as an option. An option counts even if it had no ads.
    if (!q.getColumn(0).isNull()) ++options;
    adsrevenue += col(1);
    adsq += col(2);
    adscost += col(3);
    impressions += col(4);
    clicks += col(5);
    amount += col(6);
    margin += col(7);
    auto cost = unit_cost.find(text_of(q.getColumn(0)));
    // Ad revenue less unit cost times ad quantity: 20,000 - 2 x 6,080 = 7,840. Taking off the ad
    // cost of 6,800 leaves the ads_margin of 1,040, and 20,000 over 7,840 gives the roas_zero of
    // 255. The sum can be negative, and then roas_zero is negative too.
    if (cost != unit_cost.end()) basic += col(1) - cost->second * col(2);
  }
  // As a double it keeps the averages out of integer division until truncated is applied: 6,800
  // over 7 days is 971.4, sent as "971".
  const auto days = static_cast<double>(period->days());
  // Shares, ctr, cvr, adsorderq_avg and the option count are plain numbers, the other figures
  // texts, apart from the zero case of the two ROAS values. The impression total is in whole
  // thousands while its average is in single impressions, so 1,800 over 7 days reads "1" and
  // "257". The ad revenue share uses kShareOfPositive, which gives 100 when there is ad revenue
  // but no amount.
  return ordered_json{
      {"amount", F(amount)},
      {"adscost", F(adscost)},
      {"adscost_avg", F(truncated(per(adscost, days)))},
      {"adscost_rate", truncated(rate(adscost, amount, kShare))},
      {"adsorderamount", F(adsrevenue)},
      {"adsorderamount_avg", F(truncated(per(adsrevenue, days)))},
      {"adsorderamount_rate", truncated(rate(adsrevenue, amount, kShareOfPositive))},
      {"margin", F(margin)},
      {"ads_margin", F(basic - adscost)},
      {"roas", roas_or_zero(adsrevenue, adscost)},
      {"roas_total", roas_or_zero(amount, adscost)},
      {"roas_zero", F(truncated(rate(adsrevenue, basic)))},
      {"impressioncnt", F(truncated(impressions / 1000.0))},
      {"impressioncnt_avg", F(truncated(per(impressions, days)))},
      {"clickcnt", F(clicks)},
      {"clickcnt_avg", F(truncated(per(clicks, days)))},
      {"adsorderq", F(adsq)},
      {"adsorderq_avg", truncated(per(adsq, days))},
      {"ctr", rounded(rate(clicks, impressions), 2)},
      {"cvr", rounded(rate(adsq, clicks), 2)},
      {"cps", F(truncated(per(adscost, adsq)))},
      {"valid_opt_cnt", options},
  };
}

// Builds one series of raw sums per point, then derives each ratio once and writes it both to the
// table, as text, and to the chart lists, as a number, so the two cannot disagree.
Result<ordered_json> daily_ads(const std::string& prdcode, int64_t start, int64_t end,
                               const std::string& type) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto period = make_period(start, end, type);
  if (!period) return period.failure();
  auto db = store::db_conn();
  // The grouping supplies the key expression and its own first and last day. The binds below take
  // those days, not the period's, so that key and range belong together.
  const auto g = period_grouping(*period, "orderdate");
  SQLite::Statement q(db, "SELECT " + g.key_sql +
                              ", SUM(adsorderamount), SUM(adsorderq), SUM(adscost),"
                              " SUM(impressioncnt), SUM(clickcnt), " +
                              kAmountSql +
                              " FROM total WHERE prdcode = ? AND orderdate BETWEEN ? AND ?" +
                              kGroupByDay);
  q.bind(1, prdcode);
  q.bind(2, g.first_day);
  q.bind(3, g.last_day);
  // The names follow the order of the sums in the SELECT after the key. Reordering one side alone
  // would file figures under the wrong name without an error.
  const Series s = period_series(
      *period, {"adsrevenue", "adsq", "adscost", "impressions", "clicks", "amount"}, q);

  ordered_json table = ordered_json::array();
  std::vector<int64_t> adscost_c, adsorderamount_c, adsorderamount_rate_c, roas_c, roas_total_c,
      impressioncnt_c, clickcnt_c, adsorderq_c, cps_c;
  std::vector<double> ctr_c, cvr_c;
  for (size_t i = 0; i < s.size(); ++i) {
    // Figures are made whole before any ratio is taken, so the ratios rest on the same values the
    // table shows.
    const auto v = [&](const char* figure) { return truncated(s[figure][i]); };
    const int64_t adsrevenue = v("adsrevenue"), adsq = v("adsq"), adscost = v("adscost"),
                  impressions = v("impressions"), clicks = v("clicks"), amount = v("amount");
    // Truncated, not rounded: a cost of 5,000 on an amount of 30,000 is 16.67 percent and shows as
    // 16.
    const int64_t adscost_rate = truncated(rate(adscost, amount, kShare));
    const int64_t ad_share = truncated(rate(adsrevenue, amount, kShareOfPositive));
    const int64_t roas = truncated(rate(adsrevenue, adscost));
    const int64_t roas_total = truncated(rate(amount, adscost));
    const double ctr = rounded(rate(clicks, impressions), 2);
    const double cvr = rounded(rate(adsq, clicks), 2);
    // Ad cost per ad order: 5,000 over 2 orders is 2,500. With no ad orders the figure is 0, even
    // if money was spent.
    const int64_t cps = truncated(per(adscost, adsq));
    table.push_back({{"orderdate", s.points()[i].label},
                     {"amount", F(amount)},
                     {"adscost", F(adscost)},
                     {"adscost_rate", F(adscost_rate)},
                     {"adsorderamount", F(adsrevenue)},
                     {"adsorderamount_rate", F(ad_share)},
                     {"roas", F(roas)},
                     {"roas_total", F(roas_total)},
                     {"impressioncnt", F(impressions)},
                     {"clickcnt", F(clicks)},
                     {"ctr", F(ctr)},
                     {"adsorderq", F(adsq)},
                     {"cvr", F(cvr)},
                     {"cps", F(cps)}});
    // Each list gets exactly one value per point, in point order, so index i means the same day or
    // month in all of them and in the labels. A new list has to be filled here without a
    // condition.
    adscost_c.push_back(adscost);
    adsorderamount_c.push_back(adsrevenue);
    adsorderamount_rate_c.push_back(ad_share);
    roas_c.push_back(roas);
    roas_total_c.push_back(roas_total);
    impressioncnt_c.push_back(impressions);
    clickcnt_c.push_back(clicks);
    ctr_c.push_back(ctr);
    adsorderq_c.push_back(adsq);
    cvr_c.push_back(cvr);
    cps_c.push_back(cps);
  }
  return ordered_json{{"table_datas", table},
                      {"orderdate_c", s.labels()},
                      {"adscost_c", adscost_c},
                      {"adsorderamount_c", adsorderamount_c},
                      {"adsorderamount_rate_c", adsorderamount_rate_c},
                      {"roas_c", roas_c},
                      {"roas_total_c", roas_total_c},
                      {"impressioncnt_c", impressioncnt_c},
                      {"clickcnt_c", clickcnt_c},
                      {"ctr_c", ctr_c},
                      {"adsorderq_c", adsorderq_c},
                      {"cvr_c", cvr_c},
                      {"cps_c", cps_c}};
}

Result<ordered_json> option_ads_performance(const std::string& prdcode, int64_t start,
                                            int64_t end) {
  if (auto s = need_product(prdcode); !s) return s.failure();
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  auto db = store::db_conn();
  // Rows of one option may carry different delivery types; MAX settles on a single one, the last
  // in text order, and ignores NULL.
  SQLite::Statement q(db,
                      "SELECT optcode, MAX(deltype), SUM(adscost), SUM(adsorderamount),"
                      " SUM(adsorderq), SUM(impressioncnt), SUM(clickcnt) FROM total"
                      " WHERE prdcode = ? AND orderdate BETWEEN ? AND ? AND optcode IS NOT NULL"
                      " GROUP BY optcode ORDER BY CAST(optcode AS INTEGER), optcode");
  q.bind(1, prdcode);
  q.bind(2, period->first_day());
  q.bind(3, period->last_day());
  const auto names = store::optNameByOpt();
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto optcode = q.getColumn(0).getString();
    const auto optname = value_or(names, optcode, "");
    const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
    const int64_t adscost = col(2), adsrevenue = col(3), adsq = col(4), impressions = col(5),
                  clicks = col(6);
    // The name comes from the lookup and not from the query, so this filter runs here. An option
    // missing from the lookup has an empty name and stays. One with ad revenue but a cost of 0 is
    // dropped.
    if (adscost == 0 || optname.find("(자동생성)") != std::string::npos) continue;
    out.push_back({{"optname", optname},
                   {"deltype", text_of(q.getColumn(1))},
                   {"optcode", optcode},
                   {"adscost", F(adscost)},
                   {"adsorderamount", F(adsrevenue)},
                   {"roas", F(truncated(rate(adsrevenue, adscost)))},
                   {"impressioncnt", F(impressions)},
                   {"clickcnt", F(clicks)},
                   {"ctr", rounded(rate(clicks, impressions), 2)},
                   {"adsorderq", F(adsq)},
                   {"cvr", rounded(rate(adsq, clicks), 2)},
                   {"cps", F(truncated(per(adscost, adsq)))}});
  }
  return out;
}

// The defaults are texts, as arguments arrive that way, and match the defaults in the header. The
// three period reports accept a type, but only daily_ads passes it on; the others work on a simple
// period.
std::vector<Operation> product_ads_operations() {
  const OperationArg prdcode{"prdcode", ""};
  const OperationArg start{"start", "7"};
  const OperationArg end{"end", "1"};
  const OperationArg type{"type", "simple"};
  return {
      {"rel_ads_info",
       {prdcode},
       [](const OperationArgs& a) { return rel_ads_info(a.text("prdcode")); }},
      {"prd_ads_summary",
       {prdcode, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return prd_ads_summary(a.text("prdcode"), p.start, p.end);
       }},
      {"daily_ads",
       {prdcode, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return daily_ads(a.text("prdcode"), p.start, p.end, p.type);
       }},
      {"option_ads_performance",
       {prdcode, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return option_ads_performance(a.text("prdcode"), p.start, p.end);
       }},
  };
}

}  // namespace plumaro::reports
