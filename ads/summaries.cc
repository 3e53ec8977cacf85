/*
 * Turns ad report, order total, group and campaign tables into the JSON behind the ads pages. A
 * request enters through the operation table at the end, which reads its arguments into an
 * account, a period and, for wasted keywords, a filter, and passes them to one query function.
 * Those functions bind SQL parameters by position, so the order of the placeholders and of the
 * bind calls has to change together. The summary carries its figures in Sums and derives ratios
 * through rates_of for points and totals alike. Both wasted-keyword lists start from the
 * candidates query and differ in order, limit and the checks applied afterwards.
 */
#include "ads/summaries.h"

#include <map>
#include <set>
#include <unordered_map>

#include "ads/ad_figures.h"
#include "ads/period_table.h"
#include "common/numfmt.h"
#include "reports/rates.h"
#include "reports/series.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::ads {

using nlohmann::ordered_json;
using numfmt::F;
using reports::per;
using reports::rate;

namespace {

// The summary's figures of a point or of the whole period.
struct Sums : AdSums {
  // AdSums::add covers the ad figures only, so code that accumulates Sums must add these two
  // itself, as ads_summary does. Margin is held net of ad cost, which is why rates_of adds the
  // cost back for the break-even figure: amount 1000, margin 150 and cost 100 give 1000 over 250,
  // a ratio of 4.
  double amount = 0, margin = 0;
};

// The integer figures are cut to whole numbers, not rounded, while ctr and cvr stay as AdSums
// computes them.
struct Rates {
  int64_t share = 0, roas = 0, roas_total = 0, roas_zero = 0, cps = 0;
  double ctr = 0, cvr = 0;
};

// Works from sums, so a period's rates must come from its summed figures and not from averaging
// the points. Costs of 100 and 300 with revenues of 100 and 900 give 1000 over 400, a ratio of
// 2.5, where the average of the two ratios would be 2.
Rates rates_of(const Sums& s) {
  Rates r;
  r.share = truncated(rate(s.revenue, s.amount, reports::kShare));
  r.roas = truncated(rate(s.revenue, s.cost));
  r.roas_total = truncated(rate(s.amount, s.cost));
  // Break-even ROAS over the margin before ad cost, itself a whole number first.
  r.roas_zero = truncated(rate(s.amount, static_cast<double>(truncated(s.margin + s.cost))));
  r.ctr = s.ctr();
  r.cvr = s.cvr();
  r.cps = truncated(per(s.cost, s.quantity));
  return r;
}

int64_t whole(double x) { return truncated(x); }

// The summary query gives its result columns no aliases, so these names match them by position
// after the key column. Both variants of the query list their figures in this order, and a change
// to one place needs the same change in the other two.
const std::vector<std::string> kSummaryFigures = {
    "amount", "margin", "adscost", "adsorderamount", "adsorderq", "impressioncnt", "clickcnt"};

// Rows of the wasted-keyword candidates, as the query gives them.
struct Candidate {
  std::string groupcode, prdcode, keyword, campaigncode;
  int64_t impressions = 0, clicks = 0, adscost = 0;
  // Empty when there is nothing to divide by: SQLite yields NULL for a division by zero, and MAX
  // and MIN yield NULL when no row of the group had a click.
  std::optional<int64_t> cpc, max_cpc, min_cpc;
};

// Writes an explicit JSON null, so the key stays in the record when the figure is missing.
ordered_json nullable(const std::optional<int64_t>& v) {
  return v ? ordered_json(*v) : ordered_json(nullptr);
}

// Tests for NULL first because getInt64 reads NULL as 0, which would make a missing click price
// look like a free click.
std::optional<int64_t> optional_whole(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getInt64();
}

// Search-placement rows of the period grouped by (group, product, keyword), kept when they cost
// at least the minimums and brought no revenue on either attribution window. Rows without a
// keyword and the placeholder product and group are no candidates: nothing can be done with them.
std::vector<Candidate> candidates(SQLite::Database& db, const std::string& account,
                                  const WasteFilter& filter, const reports::Period& period,
                                  const std::string& order, int limit) {
  // "all" and an empty code both mean no group filter. The same flag adds the placeholder to the
  // SQL and binds its value below; if the two disagreed, the later values would land on the wrong
  // placeholders.
  const bool one_group = filter.groupcode != "all" && !filter.groupcode.empty();
  // The minimums sit in HAVING, so they test the period's sums: two rows costing 600 each pass a
  // minimum of 1000. The highest and lowest click prices are taken per report row with integer
  // division, so 500 for 3 clicks counts as 166, and rows without clicks are left out by the CASE.
  // MAX(campaigncode) settles on one code where a group's rows carry several. `order` becomes part
  // of the SQL text and must be a fixed string, as both callers pass; a limit of 0 means no limit.
  std::string sql =
      "SELECT groupcode, prdcode, trimkeyword, MAX(campaigncode), SUM(impressioncnt),"
      " SUM(clickcnt), SUM(adscost), CAST(SUM(adscost) AS INTEGER) / SUM(clickcnt),"
      " MAX(CASE WHEN clickcnt > 0 THEN CAST(adscost AS INTEGER) / CAST(clickcnt AS INTEGER) END),"
      " MIN(CASE WHEN clickcnt > 0 THEN CAST(adscost AS INTEGER) / CAST(clickcnt AS INTEGER) END)"
      " FROM adsreport WHERE adsdate BETWEEN ? AND ? AND dispchannel = ?"
      " AND trimkeyword <> '0' AND trimkeyword <> '' AND prdcode <> ? AND groupcode <> ?" +
      account_filter(account) + (one_group ? " AND groupcode = ?" : "") +
      " GROUP BY groupcode, prdcode, trimkeyword"
      " HAVING IFNULL(SUM(adsorderamount), 0) = 0 AND IFNULL(SUM(adsorderamount14), 0) = 0"
      " AND IFNULL(SUM(adscost), 0) >= ? AND IFNULL(SUM(clickcnt), 0) >= ? ORDER BY " +
      order + (limit > 0 ? " LIMIT " + std::to_string(limit) : "");
  SQLite::Statement q(db, sql);
  // A running index is needed because the group placeholder is optional and bind_account returns
  // the index to go on from. The binds follow the SQL text: dates, placement, the two placeholder
  // codes, account, group, then the two minimums from HAVING.
  int i = 1;
  q.bind(i++, period.first_day());
  q.bind(i++, period.last_day());
  q.bind(i++, kSearchPlacement);
  q.bind(i++, kUnknownCode);
  q.bind(i++, kUnknownCode);
  i = bind_account(q, i, account);
  if (one_group) q.bind(i++, filter.groupcode);
  q.bind(i++, filter.total_waste);
  q.bind(i++, filter.clickcnt);
  std::vector<Candidate> out;
  while (q.executeStep()) {
    Candidate c;
    c.groupcode = text_of(q.getColumn(0));
    c.prdcode = text_of(q.getColumn(1));
    c.keyword = text_of(q.getColumn(2));
    c.campaigncode = text_of(q.getColumn(3));
    c.impressions = whole_of(q.getColumn(4));
    c.clicks = whole_of(q.getColumn(5));
    c.adscost = whole_of(q.getColumn(6));
    c.cpc = optional_whole(q.getColumn(7));
    c.max_cpc = optional_whole(q.getColumn(8));
    c.min_cpc = optional_whole(q.getColumn(9));
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

// The grouping supplies the key expression and the date range, period_series reads the query into
// one list per figure, and the loop makes a table row per point while adding up the period. The
// totals are derived last, from the accumulated sums.
Result<ordered_json> ads_summary(const std::string& account, const reports::Period& period) {
  auto db = store::db_conn();
  const auto g = reports::period_grouping(period, "orderdate");
  // A year's months read the month rollup of total: a few thousand rows where total holds
  // millions. Months without rows have no rollup row, as they have none in total.
  const bool year = period.type == "year";
  // Holds the rest of the SELECT up to an open WHERE clause, so the account filter can be appended
  // straight after it. In the year variant the bounds are cut to their first seven characters,
  // 2024-03-15 becoming 2024-03, so the first and last months count in full.
  const std::string figures =
      year ? "TOTAL(orderamount) + TOTAL(shipamount), TOTAL(margin), TOTAL(adscost),"
             " TOTAL(adsorderamount), TOTAL(adsorderq), TOTAL(impressioncnt), TOTAL(clickcnt)"
             " FROM total_month WHERE month BETWEEN substr(?1, 1, 7) AND substr(?2, 1, 7)"
           : "IFNULL(SUM(orderamount), 0) + IFNULL(SUM(shipamount), 0), SUM(margin),"
             " SUM(adscost), SUM(adsorderamount), SUM(adsorderq), SUM(impressioncnt),"
             " SUM(clickcnt) FROM total WHERE orderdate BETWEEN ?1 AND ?2";
  // GROUP BY 1 refers to the first selected column, which lets the same ending serve the rollup's
  // month and the grouping's key expression.
  SQLite::Statement q(db, "SELECT " + (year ? std::string("month") : g.key_sql) + ", " + figures +
                              account_filter(account) + " GROUP BY 1");
  // The dates use the numbered placeholders ?1 and ?2, and SQLite counts a plain ? on from the
  // highest number so far, so the account starts at 3.
  q.bind(1, g.first_day);
  q.bind(2, g.last_day);
  bind_account(q, 3, account);
  const auto series = reports::period_series(period, kSummaryFigures, q);

  // Column names and the values given to out.add below are paired by position, so a new column
  // must be inserted at the same place in both.
  PeriodTable out({"orderdate", "adscost", "adsorderamount", "adsorderamount_rate", "adsorderq",
                   "roas", "roas_total", "roas_zero", "impressioncnt", "clickcnt", "ctr", "cvr",
                   "cps"});
  Sums total;
  const auto labels = series.labels();
  for (size_t i = 0; i < series.size(); ++i) {
    Sums s;
    // This order (impressions, clicks, cost, quantity, revenue) is the one AdSums::add is given
    // and differs from kSummaryFigures, hence the lookup by name.
    s.add({series["impressioncnt"][i], series["clickcnt"][i], series["adscost"][i],
           series["adsorderq"][i], series["adsorderamount"][i]});
    s.amount = series["amount"][i];
    s.margin = series["margin"][i];
    // Adds the uncut values. Whole numbers are made only for output, so a total can exceed the sum
    // of the displayed points: 10.6 and 10.6 show as 10 and 10 but total 21.
    total.add(s);
    total.amount += s.amount;
    total.margin += s.margin;
    const auto r = rates_of(s);
    out.add({labels[i], whole(s.cost), whole(s.revenue), r.share, whole(s.quantity), r.roas,
             r.roas_total, r.roas_zero, whole(s.impressions), whole(s.clicks), r.ctr, r.cvr,
             r.cps});
  }

  const auto r = rates_of(total);
  // Averages divide by the days of the period and not by the number of points, so they remain
  // daily averages when a point covers a month. A cost of 10000 over 7 days shows as 1428.
  const double days = static_cast<double>(period.days());
  auto avg = [&](double v) { return F(truncated(per(v, days))); };
  ordered_json totals = {{"amount", F(whole(total.amount))},
                         {"adscost", F(whole(total.cost))},
                         {"adscost_avg", avg(total.cost)},
                         {"adsorderamount", F(whole(total.revenue))},
                         {"adsorderamount_avg", avg(total.revenue)},
                         {"adsorderamount_rate", F(r.share)},
                         {"adsorderq", F(whole(total.quantity))},
                         {"adsorderq_avg", avg(total.quantity)},
                         {"roas", F(r.roas)},
                         {"roas_total", F(r.roas_total)},
                         {"roas_zero", F(r.roas_zero)},
                         {"impressioncnt", F(whole(total.impressions))},
                         {"impressioncnt_avg", avg(total.impressions)},
                         {"clickcnt", F(whole(total.clicks))},
                         {"clickcnt_avg", avg(total.clicks)},
                         {"ctr", F(r.ctr)},
                         {"cvr", F(r.cvr)},
                         {"cps", F(r.cps)}};
  // Moving the table lets with_totals take over its contents; `out` must not be used after this.
  return std::move(out).with_totals(std::move(totals));
}

// The report rows are summed per group before the join, which gives at most one report row per
// group and keeps the group from being repeated. The left joins keep groups that have no campaign
// or no ad rows in the period.
Result<ordered_json> table_grouplist(const std::string& account, const reports::Period& period) {
  auto db = store::db_conn();
  // Report rows are matched by group code alone: a group code is the portal's and unique.
  SQLite::Statement q(
      db,
      "SELECT g.groupcode, g.groupname, c.campaignname, c.campaigncode IS NOT NULL,"
      " IFNULL(g.isactive, 0) * IFNULL(c.isactive, 0), g.bidtype, g.roastarget,"
      " g.keywordtargeting, g.smarttargetingpricing, g.pricing, r.cost, r.revenue,"
      " CAST(julianday(r.last) - julianday(r.first) AS INTEGER) + 1"
      " FROM adsgroup g LEFT JOIN campaign c ON c.campaigncode = g.campaigncode"
      " LEFT JOIN (SELECT groupcode, SUM(adscost) AS cost, SUM(adsorderamount) AS revenue,"
      "   MIN(adsdate) AS first, MAX(adsdate) AS last FROM adsreport"
      "   WHERE adsdate BETWEEN ? AND ? GROUP BY groupcode) r ON r.groupcode = g.groupcode"
      " WHERE g.groupcode <> ?" +
          account_filter(account, "g.account") + " ORDER BY g.rowid");
  // The dates belong to the inner report query, which comes first in the SQL text, so they are
  // bound before the outer query's placeholder code and account.
  q.bind(1, period.first_day());
  q.bind(2, period.last_day());
  q.bind(3, kUnknownCode);
  bind_account(q, 4, account);
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const double cost = static_cast<double>(whole_of(q.getColumn(10)));
    const double revenue = static_cast<double>(whole_of(q.getColumn(11)));
    // The span runs from the first to the last ad row, both included: 1 March to 5 March is 4 + 1
    // = 5 days, even if days between them have no rows, and a cost of 1000 then averages 200. A
    // group without ad rows has a NULL span, and 1 keeps the divisor from being zero.
    const double days =
        q.getColumn(12).isNull() ? 1.0 : static_cast<double>(whole_of(q.getColumn(12)));
    // The active flag is the product of the group's and the campaign's flags, so a group that is
    // on in a campaign that is off gives 1 * 0 = 0, as does a group whose campaign is not found.
    // Cost and revenue are daily averages, but ROAS uses the undivided sums. Averages are rounded
    // here, where ads_summary cuts them.
    out.push_back({{"groupcode", text_of(q.getColumn(0))},
                   {"groupname", text_of(q.getColumn(1))},
                   {"campaign_name", text_of(q.getColumn(2))},
                   {"isactive", q.getColumn(3).getInt() == 1 ? whole_of(q.getColumn(4)) : 0},
                   {"bidtype", bidtype_label(text_of(q.getColumn(5)))},
                   {"adsorderamount", rounded_whole(per(revenue, days))},
                   {"roastarget", whole_of(q.getColumn(6))},
                   {"roas", rounded_whole(rate(revenue, cost))},
                   {"adscost", rounded_whole(per(cost, days))},
                   {"smarttargeting", text_of(q.getColumn(7)) == "AUTOMATIC" ? "on" : "off"},
                   {"smarttargetingpricing", whole_of(q.getColumn(8))},
                   {"nonkeywordpricing", whole_of(q.getColumn(9))}});
  }
  return out;
}

// Cost and revenue are averaged over the whole period, including days on which the product had no
// ads, unlike table_grouplist with its span of ad rows. Ratios and unit costs use the undivided
// sums.
Result<ordered_json> ads_prd_performance_table(const std::string& account,
                                               const reports::Period& period) {
  auto db = store::db_conn();
  SQLite::Statement q(
      db,
      std::string("SELECT prdcode, IFNULL(SUM(orderamount), 0) + IFNULL(SUM(shipamount), 0), ") +
          kAdSumsSql + " FROM total WHERE orderdate BETWEEN ? AND ? AND prdcode <> ?" +
          account_filter(account) +
          " GROUP BY prdcode HAVING IFNULL(SUM(adscost), 0) <> 0 ORDER BY prdcode");
  q.bind(1, period.first_day());
  q.bind(2, period.last_day());
  q.bind(3, kUnknownCode);
  bind_account(q, 4, account);
  // Loaded once ahead of the loop, so each product row needs only map lookups. They are fetched
  // for "all"; the account narrows the query alone.
  const auto thumbs = store::thumbByPrd("all");
  const auto names = store::prdNameByPrd("all");
  const double days = static_cast<double>(period.days());
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto prdcode = text_of(q.getColumn(0));
    const double amount = static_cast<double>(whole_of(q.getColumn(1)));
    // The ad sums start at column 2, after the product code and the order amount. A column added
    // before kAdSumsSql would shift this offset.
    const AdSums s = read_ad_sums(q, 2);
    const auto thumb = thumbs.find(prdcode);
    const auto name = names.find(prdcode);
    // A missing picture becomes an empty string, but a missing name becomes null, both when the
    // product is not in the map and when its entry holds no name.
    out.push_back(
        {{"thumb", thumb == thumbs.end() ? std::string() : thumb->second},
         {"prdname", name != names.end() && name->second ? ordered_json(*name->second)
                                                         : ordered_json(nullptr)},
         {"prdcode", prdcode},
         {"adscost", F(truncated(per(s.cost, days)))},
         {"adsorderamount", F(truncated(per(s.revenue, days)))},
         {"adsorderamount_rate",
          F(rounded_whole(rate(s.revenue, amount, {true, reports::WhenZero::kZero, {}})))},
         {"roas", F(truncated(rate(s.revenue, s.cost)))},
         {"ctr", F(s.ctr())},
         {"cpc", F(truncated(per(s.cost, s.clicks)))},
         {"cvr", F(s.cvr())},
         {"cps", F(truncated(per(s.cost, s.quantity)))}});
  }
  return out;
}

// The inner join drops groups whose campaign does not exist, whereas table_grouplist keeps them
// and shows them as inactive.
Result<ordered_json> return_grouplist(const std::string& account) {
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT g.groupcode, c.campaignname, g.groupname FROM adsgroup g"
                      " JOIN campaign c ON c.campaigncode = g.campaigncode"
                      " WHERE g.isactive = 1 AND c.isactive = 1 AND g.groupcode <> ?" +
                          account_filter(account, "g.account") + " ORDER BY g.rowid");
  q.bind(1, kUnknownCode);
  bind_account(q, 2, account);
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    out.push_back({{"groupcode", text_of(q.getColumn(0))},
                   {"groupname", "[" + text_of(q.getColumn(1)) + "]" + text_of(q.getColumn(2))}});
  }
  return out;
}

// Loads the group, keyword and campaign tables into maps first, then walks the candidates and
// enriches or skips them. The maps are not limited to the account; only the candidates query is.
// Skipping rows leaves the query's order intact.
Result<ordered_json> attention_keyword(const std::string& account, const WasteFilter& filter,
                                       const reports::Period& period) {
  auto db = store::db_conn();
  // For each product, a manual-bid group that advertises it (the last one read wins).
  std::unordered_map<std::string, std::string> manual_group_of;
  {
    // Sorting by rowid makes the choice repeatable when several manual groups advertise a product:
    // the row added last overwrites the earlier ones. The placeholder group is left out so that it
    // cannot be suggested as a target.
    SQLite::Statement q(db,
                        "SELECT gp.prdcode, g.groupcode FROM groupprdlist gp"
                        " JOIN adsgroup g ON g.groupcode = gp.groupcode"
                        " WHERE g.bidtype = 'MANUAL_BID' AND g.groupcode <> ? ORDER BY gp.rowid");
    q.bind(1, kUnknownCode);
    while (q.executeStep()) manual_group_of[text_of(q.getColumn(0))] = text_of(q.getColumn(1));
  }
  // Keywords per group: bids of search keywords and the set of negatives.
  std::map<std::pair<std::string, std::string>, int64_t> manual_bid;
  // Keyed by group and keyword together, since a keyword excluded in one group may still run in
  // another.
  std::set<std::pair<std::string, std::string>> negative;
  {
    SQLite::Statement q(db, "SELECT groupcode, keyword, type, pricing FROM keyword");
    while (q.executeStep()) {
      std::pair<std::string, std::string> key{text_of(q.getColumn(0)), text_of(q.getColumn(1))};
      const auto type = text_of(q.getColumn(2));
      // Only these two types are used; rows of other types are passed over. For a repeated manual
      // key the last row read sets the bid.
      if (type == "manual") manual_bid[key] = whole_of(q.getColumn(3));
      if (type == "blacklist") negative.insert(key);
    }
  }
  struct Group {
    std::string name, campaigncode, bidtype, keywordtargeting;
  };
  std::unordered_map<std::string, Group> groups;
  {
    SQLite::Statement q(
        db, "SELECT groupcode, groupname, campaigncode, bidtype, keywordtargeting FROM adsgroup");
    while (q.executeStep())
      groups[text_of(q.getColumn(0))] = {text_of(q.getColumn(1)), text_of(q.getColumn(2)),
                                         text_of(q.getColumn(3)), text_of(q.getColumn(4))};
  }
  struct Campaign {
    std::string name;
    // On only when the stored flag is exactly 1.
    bool on = false;
  };
  std::unordered_map<std::string, Campaign> campaigns;
  {
    SQLite::Statement q(db, "SELECT campaigncode, campaignname, isactive FROM campaign");
    while (q.executeStep())
      campaigns[text_of(q.getColumn(0))] = {text_of(q.getColumn(1)), whole_of(q.getColumn(2)) == 1};
  }
  const auto thumbs = store::thumbByPrd("all");

  ordered_json out = ordered_json::array();
  for (auto& c : candidates(db, account, filter, period,
                            "prdcode DESC, groupcode DESC, SUM(adscost) DESC", 0)) {
    const auto g = groups.find(c.groupcode);
    // The group's present campaign takes precedence over the one recorded in the report rows,
    // which serves as fallback when the group is no longer in adsgroup.
    const std::string campaigncode = g != groups.end() ? g->second.campaigncode : c.campaigncode;
    const auto camp = campaigns.find(campaigncode);
    // Must come before the record is built, which reads the campaign's name through this iterator.
    if (camp == campaigns.end() || !camp->second.on) continue;
    if (negative.count({c.groupcode, c.keyword})) continue;
    // Impressions are the divisor of the click rate below.
    if (c.impressions == 0) continue;
    const bool manual = g != groups.end() && g->second.bidtype == "MANUAL_BID";
    const auto bid = manual_bid.find({c.groupcode, c.keyword});
    // Stays empty for a keyword already in a manual group, as there is no need to point to another
    // one.
    std::string another;
    if (!manual) {
      auto m = manual_group_of.find(c.prdcode);
      if (m != manual_group_of.end()) another = m->second;
    }
    // True when the suggested manual group already bids on the keyword. If an automatic group
    // wastes money on a keyword and manual group B sells the same product, another_ads is B either
    // way, and this tells whether the keyword still has to be added there.
    const bool dup = !another.empty() && manual_bid.count({another, c.keyword}) != 0;
    const auto thumb = thumbs.find(c.prdcode);
    // is_black can be fixed at 0 because excluded keywords were skipped above. manual_cpc is the
    // bid in the keyword's own group, 0 if it has none.
    out.push_back(
        {{"prdcode", c.prdcode},
         {"thumb", thumb == thumbs.end() ? std::string() : thumb->second},
         {"groupcode", c.groupcode},
         {"groupname", g != groups.end() ? g->second.name : std::string()},
         {"campaignname", camp->second.name},
         {"campaigncode", campaigncode},
         {"bidtype", manual ? "manual" : "auto"},
         {"smart", g != groups.end() && g->second.keywordtargeting == "AUTOMATIC" ? "auto" : ""},
         {"keyword", c.keyword},
         {"impression", c.impressions},
         {"click", c.clicks},
         {"ctr",
          rounded(rate(static_cast<double>(c.clicks), static_cast<double>(c.impressions)), 2)},
         {"adscost", c.adscost},
         {"cpc", nullable(c.cpc)},
         {"max_cpc", nullable(c.max_cpc)},
         {"min_cpc", nullable(c.min_cpc)},
         {"manual_cpc", bid == manual_bid.end() ? 0 : bid->second},
         {"is_black", 0},
         {"is_dup_keyword", dup ? "true" : "false"},
         {"another_ads", another}});
  }
  return out;
}

// Takes the candidates as the query gives them, without attention_keyword's checks on campaign,
// negatives and impressions, so a keyword can appear here and be absent there.
Result<ordered_json> dashboard_attention_keyword(const std::string& account,
                                                 const WasteFilter& filter,
                                                 const reports::Period& period) {
  auto db = store::db_conn();
  ordered_json out = ordered_json::array();
  // Sorting and limiting happen in SQL, so the ten rows are the costliest of the whole period.
  for (const auto& c : candidates(db, account, filter, period, "SUM(adscost) DESC", 10))
    out.push_back({{"keyword", c.keyword}, {"click", c.clicks}, {"adscost", F(c.adscost)}});
  return out;
}

// Each entry pairs an operation name with its arguments, their default texts and a handler. The
// names a handler reads must be among those declared, and the operations that call period_arg
// declare start, end and type.
std::vector<Operation> summaries_operations() {
  const OperationArg account{"account", "all"};
  // With end at 1, the default period is the seven days from 7 days ago through yesterday.
  const OperationArg start{"start", "7"};
  const OperationArg end{"end", "1"};
  const OperationArg type{"type", "simple"};
  // The values fill WasteFilter by position, so they must follow its field order. Handlers capture
  // this lambda by copy because they are called after this function has returned.
  auto waste = [](const OperationArgs& a) {
    return WasteFilter{a.text("groupcode"), a.whole("total_waste"), a.whole("clickcnt")};
  };
  return {
      {"ads_summary",
       {account, start, end, type},
       [](const OperationArgs& a) {
         return ads_summary(a.text("account"), reports::period_arg(a));
       }},
      {"table_grouplist",
       {account, start, end, type},
       [](const OperationArgs& a) {
         return table_grouplist(a.text("account"), reports::period_arg(a));
       }},
      {"ads_prd_performance_table",
       {account, start, end, type},
       [](const OperationArgs& a) {
         return ads_prd_performance_table(a.text("account"), reports::period_arg(a));
       }},
      {"return_grouplist",
       {account},
       [](const OperationArgs& a) { return return_grouplist(a.text("account")); }},
      {"attention_keyword",
       {account,
        {"groupcode", "all"},
        {"total_waste", "1000"},
        {"clickcnt", "2"},
        start,
        end,
        type},
       [waste](const OperationArgs& a) {
         return attention_keyword(a.text("account"), waste(a), reports::period_arg(a));
       }},
      {"dashboard_attention_keyword",
       {account,
        {"groupcode", "all"},
        {"total_waste", "1000"},
        {"clickcnt", "1"},
        {"start", "15"},
        end,
        type},
       [waste](const OperationArgs& a) {
         // The defaults declared above are wider than those of attention_keyword: 15 days back
         // instead of 7, and one click is enough instead of two.
         return dashboard_attention_keyword(a.text("account"), waste(a), reports::period_arg(a));
       }},
  };
}

}  // namespace plumaro::ads
