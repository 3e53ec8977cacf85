#include "reports/period_reports.h"

#include "common/numfmt.h"
#include "reports/figures.h"
#include "reports/period.h"
#include "reports/rates.h"
#include "reports/series.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using nlohmann::ordered_json;
using numfmt::F;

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
  const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
  const int64_t amount = col(0), margin = col(1), net = col(2), adscost = col(3),
                adsrevenue = col(4), sellfee = col(5), jetcost = col(6), storagefee = col(7),
                returnfee = col(8), compensation = col(9);
  const int64_t settlement =
      amount + compensation - (adscost + sellfee + jetcost + storagefee + returnfee);
  const auto days = static_cast<double>(period->days());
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

Result<ordered_json> term_daily_sales(const std::string& account, int64_t start, int64_t end,
                                      const std::string& type) {
  auto period = make_period(start, end, type);
  if (!period) return period.failure();
  auto db = store::db_conn();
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
  const Series s =
      period_series(*period, {"orderq", "amount", "margin", "adscost", "adsrevenue", "fees"}, q);

  ordered_json table = ordered_json::array();
  std::vector<int64_t> amount_c, orderq_c, margin_c, margin_rate_c, coupang_chumuk_c, adscost_c,
      adsorderamount_c, adsorderamount_rate_c, roas_c, roas_total_c;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto v = [&](const char* figure) { return truncated(s[figure][i]); };
    const int64_t net = v("orderq"), amount = v("amount"), margin = v("margin"),
                  adscost = v("adscost"), adsrevenue = v("adsrevenue");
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

Result<ordered_json> term_prd_performance_table(const std::string& account, int64_t start,
                                                int64_t end) {
  auto period = make_period(start, end, "simple");
  if (!period) return period.failure();
  auto db = store::db_conn();
  // Every product's rows, the placeholder's and the unlisted ones' too: the totals the shares
  // divide by are the account's whole period.
  SQLite::Statement q(db, "SELECT prdcode, " + std::string(kAmountSql) +
                              " AS amount, SUM(orderq), -IFNULL(SUM(returncnt), 0), SUM(margin),"
                              " SUM(adscost), SUM(adsorderamount), SUM(adsorderq), SUM(clickcnt),"
                              " SUM(impressioncnt), SUM(pageview), SUM(visitor), SUM(cart)"
                              " FROM total WHERE orderdate BETWEEN ? AND ?" +
                              account_filter(account) +
                              " GROUP BY prdcode ORDER BY amount DESC, prdcode");
  q.bind(1, period->first_day());
  q.bind(2, period->last_day());
  bind_account(q, 3, account);

  struct Row {
    std::string prdcode;
    int64_t amount, net, returns, margin, adscost, adsrevenue, adsq, clicks, impressions, pageview,
        visitor, cart;
  };
  std::vector<Row> rows;
  int64_t total_amount = 0, total_margin = 0;
  while (q.executeStep()) {
    const auto col = [&](int i) { return q.getColumn(i).getInt64(); };
    Row r{text_of(q.getColumn(0)),
          col(1),
          col(2),
          col(3),
          col(4),
          col(5),
          col(6),
          col(7),
          col(8),
          col(9),
          col(10),
          col(11),
          col(12)};
    total_amount += r.amount;
    total_margin += r.margin;
    if (q.getColumn(0).isNull() || r.prdcode == kUnknownCode) continue;
    if (r.amount == 0 && r.adscost == 0) continue;
    rows.push_back(std::move(r));
  }

  const auto names = store::prdNameByPrd("all");
  const auto thumbs = store::thumbByPrd("all");
  ordered_json out = ordered_json::array();
  for (const auto& r : rows) {
    const int64_t gross = r.net + r.returns;
    const auto thumb = thumbs.find(r.prdcode);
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

std::vector<Operation> period_report_operations() {
  const OperationArg account{"account", "all"};
  const OperationArg start{"start", "7"};
  const OperationArg end{"end", "1"};
  const OperationArg type{"type", "simple"};
  return {
      {"term_sales_summary",
       {account, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return term_sales_summary(a.text("account"), p.start, p.end);
       }},
      {"term_daily_sales",
       {account, start, end, type},
       [](const OperationArgs& a) {
         const Period p = period_arg(a);
         return term_daily_sales(a.text("account"), p.start, p.end, p.type);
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
