/*
 * Answers the ad-group report: the header figures of a group, its period summary, its keyword,
 * option and placement tables, and the operations that expose them. Each reader first loads the
 * group through read_group, so an empty or unknown code ends in a failure before any report query
 * runs. The period tables then sum adsreport rows in SQL and compute ratios from those sums, and
 * margins come from expected rates per bought option. Some tables send numbers as formatted text
 * and others as plain numbers, so the cell types are part of what a consumer relies on.
 */
#include "ads/group_report.h"

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "ads/ad_figures.h"
#include "ads/period_table.h"
#include "common/numfmt.h"
#include "reports/rates.h"
#include "reports/series.h"
#include "store/db.h"
#include "store/lookups.h"
#include "store/margin_rate.h"

namespace plumaro::ads {

using nlohmann::ordered_json;
using numfmt::F;
using reports::per;
using reports::rate;

namespace {

struct GroupRow {
  std::string groupcode, groupname, campaigncode, bidtype, keywordtargeting, account;
  int64_t roastarget = 0, pricing = 0, smarttargetingpricing = 0, isactive = 0, isai = 0;
};

Result<GroupRow> read_group(SQLite::Database& db, const std::string& groupcode) {
  if (groupcode.empty()) return fail("no ad group chosen: give a group code (groupcode)");
  SQLite::Statement q(db,
                      "SELECT groupcode, groupname, campaigncode, bidtype, keywordtargeting,"
                      " account, roastarget, pricing, smarttargetingpricing, isactive, isai"
                      " FROM adsgroup WHERE groupcode = ?");
  q.bind(1, groupcode);
  if (!q.executeStep()) return fail("there is no ad group " + groupcode + " in the store");
  GroupRow g;
  g.groupcode = text_of(q.getColumn(0));
  g.groupname = text_of(q.getColumn(1));
  g.campaigncode = text_of(q.getColumn(2));
  g.bidtype = text_of(q.getColumn(3));
  g.keywordtargeting = text_of(q.getColumn(4));
  g.account = text_of(q.getColumn(5));
  g.roastarget = whole_of(q.getColumn(6));
  g.pricing = whole_of(q.getColumn(7));
  g.smarttargetingpricing = whole_of(q.getColumn(8));
  g.isactive = whole_of(q.getColumn(9));
  g.isai = whole_of(q.getColumn(10));
  return g;
}

std::string on_off(bool on) { return on ? "On" : "Off"; }

// Labels the group's own bidtype. targettype_label uses the same words for the campaign's
// targettype, whose codes are spelled differently, so the two cannot stand in for each other:
// "AUTO_BID" passed there gives 미분류.
std::string group_bidtype_label(const std::string& bidtype) {
  if (bidtype == "AUTO_BID") return "자동";
  if (bidtype == "MANUAL_BID") return "수동";
  if (bidtype == "TARGET_SPEND") return "매출스타트";
  return "미분류";
}

std::string targettype_label(const std::string& targettype) {
  if (targettype == "roas") return "자동";
  if (targettype == "cpc") return "수동";
  if (targettype == "targetSpend") return "매출스타트";
  return "미분류";
}

// Binds the group and the period's first and last day from index 1; returns the next index.
int bind_group_period(SQLite::Statement& q, const std::string& groupcode,
                      const reports::Period& period) {
  q.bind(1, groupcode);
  q.bind(2, period.first_day());
  q.bind(3, period.last_day());
  return 4;
}

// The distinct bought options of the group's rows (of a date range, or of every date).
std::vector<std::string> bought_options(SQLite::Database& db, const std::string& groupcode,
                                        const std::string& first = "",
                                        const std::string& last = "") {
  const bool ranged = !first.empty();
  SQLite::Statement q(
      db, std::string("SELECT DISTINCT soldoptcode FROM adsreport WHERE groupcode = ?") +
              (ranged ? " AND adsdate BETWEEN ? AND ?" : ""));
  q.bind(1, groupcode);
  if (ranged) {
    q.bind(2, first);
    q.bind(3, last);
  }
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(text_of(q.getColumn(0)));
  return out;
}

// Figures of a point of the group's series or of the whole period.
struct GroupSums : AdSums {
  // Revenue times the expected margin rate, before the ad cost is taken off.
  double margin_before_ads = 0;
};

struct GroupRates {
  int64_t ads_margin = 0, roas = 0, roas_zero = 0, cpc = 0, cps = 0;
  double ctr = 0, cvr = 0;
};

// Serves one point and the whole period alike, so the period's ratios come from summed figures and
// not from averaging points. Points with revenue 400 at cost 100 and revenue 300 at cost 300 have
// a ROAS of 400 and 100; together they give 700 / 400, or 175, not 250.
GroupRates group_rates(const GroupSums& s) {
  GroupRates r;
  r.ads_margin = truncated(s.margin_before_ads - s.cost);
  r.roas = truncated(rate(s.revenue, s.cost));
  // The ROAS at which ads eat up the margin exactly. With revenue 1000 and a margin of 250 it is
  // 400: a cost of 250 would give that ROAS and an ads margin of 0. Without a positive margin
  // there is no such point, and 0 is sent.
  r.roas_zero = s.margin_before_ads > 0 ? truncated(rate(s.revenue, s.margin_before_ads)) : 0;
  r.ctr = s.ctr();
  r.cpc = truncated(per(s.cost, s.clicks));
  r.cvr = s.cvr();
  r.cps = truncated(per(s.cost, s.quantity));
  return r;
}

// A keyword's cost per click before VAT.
double before_vat(double v) { return v * 10.0 / 11.0; }

}  // namespace

Result<ordered_json> group_info(const std::string& groupcode) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  // The bid for smart targeting counts as On only if targeting is AUTOMATIC and the group bids by
  // hand. An AUTO_BID group with AUTOMATIC targeting shows keywordtargeting On but
  // smarttargetingpricingtype Off.
  return ordered_json{{"groupcode", g->groupcode},
                      {"groupname", g->groupname},
                      {"bidtype", group_bidtype_label(g->bidtype)},
                      {"roastarget", g->roastarget},
                      {"pricing", g->pricing},
                      {"smarttargetingpricingtype",
                       on_off(g->keywordtargeting == "AUTOMATIC" && g->bidtype == "MANUAL_BID")},
                      {"keywordtargeting", on_off(g->keywordtargeting == "AUTOMATIC")},
                      {"smarttargetingpricing", g->smarttargetingpricing},
                      {"isactive", on_off(g->isactive == 1)},
                      {"isai", g->isai}};
}

Result<ordered_json> campaign_info(const std::string& groupcode) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  SQLite::Statement q(db,
                      "SELECT campaignname, campaigncode, isactive, startdate, targettype, budget"
                      " FROM campaign WHERE campaigncode = ?");
  q.bind(1, g->campaigncode);
  if (!q.executeStep())
    return fail("the campaign " + g->campaigncode + " of ad group " + groupcode +
                " is not in the store");
  return ordered_json{{"campaignname", text_of(q.getColumn(0))},
                      {"campaigncode", text_of(q.getColumn(1))},
                      {"isactive", on_off(whole_of(q.getColumn(2)) == 1)},
                      {"startdate", text_of(q.getColumn(3))},
                      {"targettype", targettype_label(text_of(q.getColumn(4)))},
                      {"budget", whole_of(q.getColumn(5))}};
}

Result<ordered_json> keyword_cnt(const std::string& groupcode) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  // Each comparison yields 1 or 0, so the sums count matches. SUM over no rows is null, which
  // IFNULL turns into 0. A keyword with a null type counts in neither column.
  SQLite::Statement q(db,
                      "SELECT IFNULL(SUM(type = 'manual'), 0), IFNULL(SUM(type = 'blacklist'), 0)"
                      " FROM keyword WHERE groupcode = ?");
  q.bind(1, groupcode);
  (void)q.executeStep();
  return ordered_json{{"search_cnt", q.getColumn(0).getInt64()},
                      {"black_cnt", q.getColumn(1).getInt64()}};
}

Result<ordered_json> group_summary(const std::string& groupcode, const reports::Period& period) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  // The grouping gives both the SQL expression for a point and the days to read. The bought
  // options below use the same days as the query, so rates are fetched for the options it can
  // meet.
  const auto grouping = reports::period_grouping(period, "adsdate");
  auto rates = store::pure_margin_rate_opt(
      bought_options(db, groupcode, grouping.first_day, grouping.last_day));
  if (!rates) return rates.failure();
  // The rates travel into the query as bound pairs so that the margin before ads is summed per
  // point and bought option in one pass.
  std::string rates_sql = "SELECT '' AS opt, 0.0 AS rate";
  for (size_t i = 0; i < rates->size(); ++i) rates_sql += " UNION ALL SELECT ?, ?";
  // s sums per point and bought option, so that each of its rows needs a single rate; the outer
  // query then sums over the options of a point. An option without a rate keeps its cost and
  // revenue but adds 0 to the margin: revenue 1000 at 0.3 and 500 without a rate give 300.
  // group_option_table counts such an option at half its revenue instead, so the two margins can
  // differ.
  SQLite::Statement q(
      db, "WITH r AS (" + rates_sql + "), s AS (SELECT " + grouping.key_sql +
              " AS k, soldoptcode, SUM(adscost) AS cost, SUM(adsorderq) AS q,"
              " SUM(adsorderamount) AS rev, SUM(impressioncnt) AS imp, SUM(clickcnt) AS clk"
              " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ? GROUP BY 1, 2)"
              " SELECT s.k, SUM(cost), SUM(q), SUM(rev), SUM(imp), SUM(clk),"
              " SUM(IFNULL(rev, 0) * IFNULL(r.rate, 0)) FROM s"
              " LEFT JOIN r ON r.opt = s.soldoptcode GROUP BY s.k");
  // The order follows the SQL text: the rates come first because WITH precedes WHERE. With 3 rates
  // they take 1 to 6, the group 7 and the days 8 and 9.
  int i = 1;
  for (const auto& [opt, value] : *rates) {
    q.bind(i++, opt);
    q.bind(i++, value);
  }
  q.bind(i++, groupcode);
  q.bind(i++, grouping.first_day);
  q.bind(i++, grouping.last_day);
  // The names are matched to the columns after the key by position, so this list and the outer
  // SELECT must change together.
  const auto series = reports::period_series(
      period, {"adscost", "adsorderq", "adsorderamount", "impressioncnt", "clickcnt", "margin"}, q);

  PeriodTable out({"adsdate", "adscost", "adsorderamount", "adsorderq", "ads_margin", "roas",
                   "roas_zero", "impressioncnt", "clickcnt", "ctr", "cpc", "cvr", "cps"});
  GroupSums total;
  const auto labels = series.labels();
  for (size_t p = 0; p < series.size(); ++p) {
    // The braces fill the AdSums base by position and then the margin, so this order is the
    // struct's and not the query's.
    const GroupSums s{{series["impressioncnt"][p], series["clickcnt"][p], series["adscost"][p],
                       series["adsorderq"][p], series["adsorderamount"][p]},
                      series["margin"][p]};
    total.add(s);
    // add covers only the AdSums part; without this line the totals would report a margin of minus
    // the ad cost.
    total.margin_before_ads += s.margin_before_ads;
    const auto r = group_rates(s);
    out.add({labels[p], truncated(s.cost), truncated(s.revenue), truncated(s.quantity),
             r.ads_margin, r.roas, r.roas_zero, truncated(s.impressions), truncated(s.clicks),
             r.ctr, r.cpc, r.cvr, r.cps});
  }

  const auto r = group_rates(total);
  // Averages divide by the days of the period, not by the number of points or of days with data. A
  // cost of 10000 over 14 days gives 714, the fraction being cut. The order quantity alone is
  // rounded to one decimal, so 3 orders in 7 days show 0.4 instead of 0.
  const double days = static_cast<double>(period.days());
  auto avg = [&](double v) { return F(truncated(per(v, days))); };
  ordered_json totals = {{"adscost", F(truncated(total.cost))},
                         {"adscost_avg", avg(total.cost)},
                         {"adsorderamount", F(truncated(total.revenue))},
                         {"adsorderamount_avg", avg(total.revenue)},
                         {"adsorderq", F(truncated(total.quantity))},
                         {"adsorderq_avg", rounded(per(total.quantity, days), 1)},
                         {"ads_margin", F(r.ads_margin)},
                         {"ads_margin_avg", avg(static_cast<double>(r.ads_margin))},
                         {"roas", F(r.roas)},
                         {"roas_zero", F(r.roas_zero)},
                         {"impressioncnt", F(truncated(total.impressions))},
                         {"impressioncnt_avg", avg(total.impressions)},
                         {"clickcnt", F(truncated(total.clicks))},
                         {"clickcnt_avg", avg(total.clicks)},
                         {"ctr", F(r.ctr)},
                         {"cpc", F(r.cpc)},
                         {"cvr", F(r.cvr)},
                         {"cps", F(r.cps)}};
  return std::move(out).with_totals(std::move(totals));
}

Result<ordered_json> table_groupreport_keyword(const std::string& groupcode,
                                               const reports::Period& period) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  // Three views of the keyword table, filled in one pass: this group's bids, its negative
  // keywords, and the manual keywords of every group. The last is needed to tell whether another
  // group bids on the same keyword.
  std::map<std::string, int64_t> search_bid;
  std::set<std::string> negatives;
  std::set<std::pair<std::string, std::string>> manual_anywhere;
  {
    SQLite::Statement q(db, "SELECT groupcode, keyword, type, pricing FROM keyword");
    while (q.executeStep()) {
      const auto group = text_of(q.getColumn(0));
      const auto keyword = text_of(q.getColumn(1));
      const auto type = text_of(q.getColumn(2));
      // Must come before the group test below, or the set would hold this group's keywords only
      // and no duplicate would be found in another group.
      if (type == "manual") manual_anywhere.insert({group, keyword});
      if (group != groupcode) continue;
      if (type == "blacklist")
        negatives.insert(keyword);
      else
        search_bid[keyword] = whole_of(q.getColumn(3));
    }
  }
  const auto others = store::manual_gcode_exept_me_by_prdcode(groupcode);
  const auto thumbs = store::thumbByPrd("all");
  // One row per keyword and product, search placement only, so the costs here can add up to less
  // than the group's total. The lowest and highest click costs come from single report rows in
  // whole-number division: 1000 over 3 clicks is 333. A row without clicks gives null, which MIN
  // and MAX pass over, and the result is null if no row had clicks. Equal costs are ordered by
  // keyword and product to keep the order stable.
  SQLite::Statement q(
      db, std::string("SELECT trimkeyword, prdcode, ") + kAdSumsSql +
              ", MIN(CASE WHEN clickcnt > 0"
              " THEN CAST(adscost AS INTEGER) / CAST(clickcnt AS INTEGER) END),"
              " MAX(CASE WHEN clickcnt > 0"
              " THEN CAST(adscost AS INTEGER) / CAST(clickcnt AS INTEGER) END)"
              " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ? AND dispchannel = ?"
              " AND trimkeyword <> '0' AND trimkeyword <> '' AND prdcode <> ?"
              " GROUP BY 1, 2 ORDER BY SUM(adscost) DESC, 1, 2");
  const int next = bind_group_period(q, groupcode, period);
  q.bind(next, kSearchPlacement);
  q.bind(next + 1, kUnknownCode);
  const std::string bidtype = g->bidtype == "MANUAL_BID" ? "manual" : "auto";
  const std::string smart = g->keywordtargeting == "MANUAL" ? "manual" : "auto";
  // A null click cost stays null, so no clicks can be told from a cost of 0. A cost of 333 is sent
  // as 302, the VAT share taken off and the rest cut.
  auto cpc_cell = [](const SQLite::Column& c) {
    return c.isNull() ? ordered_json(nullptr)
                      : ordered_json(F(truncated(before_vat(static_cast<double>(c.getInt64())))));
  };
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto keyword = text_of(q.getColumn(0));
    const auto prdcode = text_of(q.getColumn(1));
    const AdSums s = read_ad_sums(q, 2);
    const auto bid = search_bid.find(keyword);
    const auto other = others.find(prdcode);
    const bool has_other = other != others.end() && !other->second.empty();
    // has_other also guards front() against an empty list. Only the first other group of the
    // product is looked at: the keyword is a duplicate if that group has it as a manual keyword.
    const bool dup = has_other && manual_anywhere.count({other->second.front(), keyword}) != 0;
    const auto thumb = thumbs.find(prdcode);
    // cpc is rounded to one decimal before it is cut, so 299.96 is sent as 300 and 299.94 as 299;
    // a bare cut would give 299 for both. ac-or is revenue minus cost and, unlike the money cells
    // around it, goes out as a plain number.
    out.push_back({{"thumb", thumb == thumbs.end() ? std::string() : thumb->second},
                   {"prdcode", prdcode},
                   {"campaigncode", g->campaigncode},
                   {"groupcode", groupcode},
                   {"bidtype", bidtype},
                   {"smart", smart},
                   {"is_dup_keyword", dup ? "true" : "false"},
                   {"is_black", negatives.count(keyword) ? "true" : "false"},
                   {"another_ads", has_other ? ordered_json(other->second) : ordered_json("")},
                   {"keyword", keyword},
                   {"search_keyword", bid != search_bid.end() ? "on" : "off"},
                   {"manual_cpc", bid != search_bid.end() ? bid->second : 0},
                   {"cpc", F(truncated(rounded(before_vat(per(s.cost, s.clicks)), 1)))},
                   {"min_cpc", cpc_cell(q.getColumn(7))},
                   {"max_cpc", cpc_cell(q.getColumn(8))},
                   {"adscost", F(truncated(s.cost))},
                   {"roas", F(rounded_whole(rate(s.revenue, s.cost)))},
                   {"orderamount", F(truncated(s.revenue))},
                   {"ac-or", truncated(s.revenue - s.cost)},
                   {"orderq", F(truncated(s.quantity))},
                   {"cvr", s.cvr()},
                   {"impressioncnt", F(truncated(s.impressions))},
                   {"clickcnt", F(truncated(s.clicks))},
                   {"ctr", s.ctr()}});
  }
  return out;
}

Result<ordered_json> table_groupreport_mannual_keyword(const std::string& groupcode,
                                                       const reports::Period& period) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  // The list starts from the stored keywords and keeps their order, so a keyword without a single
  // ad row still appears, with zeros. Terms found only in the report are left out;
  // table_groupreport_keyword shows those.
  std::vector<std::pair<std::string, int64_t>> keywords;
  {
    // IFNULL matters: null <> 'blacklist' is null, not true, and would drop keywords without a
    // type.
    SQLite::Statement q(db,
                        "SELECT keyword, pricing FROM keyword WHERE groupcode = ?"
                        " AND IFNULL(type, '') <> 'blacklist' ORDER BY rowid");
    q.bind(1, groupcode);
    while (q.executeStep())
      keywords.emplace_back(text_of(q.getColumn(0)), whole_of(q.getColumn(1)));
  }
  // No keywords answers JSON false rather than an empty array, so a consumer has to handle both
  // shapes.
  if (keywords.empty()) return ordered_json(false);
  std::map<std::string, AdSums> sums;
  SQLite::Statement q(db, std::string("SELECT trimkeyword, ") + kAdSumsSql +
                              " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ?"
                              " AND dispchannel = ? AND trimkeyword <> '0' GROUP BY 1");
  q.bind(bind_group_period(q, groupcode, period), kSearchPlacement);
  while (q.executeStep()) sums[text_of(q.getColumn(0))] = read_ad_sums(q, 1);
  ordered_json out = ordered_json::array();
  for (const auto& [keyword, bid] : keywords) {
    const auto it = sums.find(keyword);
    const AdSums s = it == sums.end() ? AdSums{} : it->second;
    // cpc is the stored bid, real_cpc what a click cost before VAT: 1100 over 5 clicks is 220,
    // sent as 200. These cells are plain numbers, not formatted text.
    out.push_back({{"keyword", keyword},
                   {"cpc", bid},
                   {"real_cpc", rounded_whole(before_vat(per(s.cost, s.clicks)))},
                   {"adscost", truncated(s.cost)},
                   {"cvr", s.cvr()},
                   {"roas", rounded_whole(rate(s.revenue, s.cost))},
                   {"orderamount", truncated(s.revenue)},
                   {"ac-or", truncated(s.revenue - s.cost)},
                   {"orderq", truncated(s.quantity)},
                   {"impressioncnt", truncated(s.impressions)},
                   {"clickcnt", truncated(s.clicks)},
                   {"ctr", s.ctr()}});
  }
  return out;
}

Result<ordered_json> table_groupreport_black_keyword(const std::string& groupcode) {
  auto db = store::db_conn();
  // Checking the group first keeps an unknown code, which fails, apart from a group without
  // negative keywords, which gives an empty array.
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  SQLite::Statement q(db,
                      "SELECT keyword FROM keyword WHERE groupcode = ? AND type = 'blacklist'"
                      " ORDER BY rowid");
  q.bind(1, groupcode);
  ordered_json out = ordered_json::array();
  while (q.executeStep()) out.push_back({{"black_keyword", text_of(q.getColumn(0))}});
  return out;
}

Result<ordered_json> group_option_table(const std::string& groupcode,
                                        const reports::Period& period) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  auto rates = store::pure_margin_rate_opt(bought_options(db, groupcode));
  if (!rates) return rates.failure();
  // Figures of one advertised option. this_q counts sales of that same option and other_q sales of
  // different ones, so together they make up quantity.
  struct OptionSums : AdSums {
    double margin = 0, this_q = 0, other_q = 0;
  };
  std::map<std::string, OptionSums> by_option;
  {
    // Grouped by advertised and bought option: the figures belong to the advertised one, but the
    // margin rate depends on what was bought. If ads for A sold A for 1000 at rate 0.3 and B for
    // 400 without a rate, A gets a margin of 300 + 200 = 500.
    SQLite::Statement q(db, std::string("SELECT exeoptcode, soldoptcode, ") + kAdSumsSql +
                                " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ?"
                                " GROUP BY 1, 2");
    bind_group_period(q, groupcode, period);
    while (q.executeStep()) {
      const auto exe = text_of(q.getColumn(0));
      const auto sold = text_of(q.getColumn(1));
      const AdSums row = read_ad_sums(q, 2);
      auto& s = by_option[exe];
      s.add(row);
      const auto r = rates->find(sold);
      // A bought option without an expected margin is counted at half its revenue.
      s.margin += row.revenue * (r == rates->end() ? 0.5 : r->second);
      (sold == exe ? s.this_q : s.other_q) += row.quantity;
    }
  }
  const auto thumbs = store::thumbByPrd("all");
  const auto names = store::prdNameByPrd("all");
  const auto optnames = store::optNameByOpt();
  const auto deltypes = store::delTypeByOpt("all");
  auto value = [](const store::TextByKey& m, const std::string& key) {
    auto it = m.find(key);
    return it != m.end() && it->second ? ordered_json(*it->second) : ordered_json(nullptr);
  };
  // The rows come from the group's product list, so a listed option without ad rows shows zeros
  // and ad rows of an option outside the list do not appear.
  SQLite::Statement q(db,
                      "SELECT prdcode, optcode FROM groupprdlist WHERE groupcode = ?"
                      " AND prdcode <> ? ORDER BY rowid");
  q.bind(1, groupcode);
  q.bind(2, kUnknownCode);
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto prdcode = text_of(q.getColumn(0));
    const auto optcode = text_of(q.getColumn(1));
    const auto it = by_option.find(optcode);
    const OptionSums s = it == by_option.end() ? OptionSums{} : it->second;
    const auto thumb = thumbs.find(prdcode);
    out.push_back({{"thumb", thumb == thumbs.end() ? std::string() : thumb->second},
                   {"prdcode", prdcode},
                   {"prdname", value(names, prdcode)},
                   {"optname", value(optnames, optcode)},
                   {"deltype", value(deltypes, optcode)},
                   {"ctr", s.ctr()},
                   {"cvr", s.cvr()},
                   {"adscost", F(truncated(s.cost))},
                   {"adsorderamount", F(truncated(s.revenue))},
                   {"ads_margin", F(truncated(s.margin - s.cost))},
                   {"roas", F(truncated(rate(s.revenue, s.cost)))},
                   {"impressioncnt", F(truncated(s.impressions))},
                   {"clickcnt", F(truncated(s.clicks))},
                   {"cpc", F(truncated(per(s.cost, s.clicks)))},
                   {"adsorderq", F(truncated(s.quantity))},
                   {"this_opt_q", F(truncated(s.this_q))},
                   {"other_opt_q", F(truncated(s.other_q))},
                   {"cps", F(truncated(per(s.cost, s.quantity)))}});
  }
  return out;
}

Result<ordered_json> group_channel(const std::string& groupcode, const reports::Period& period) {
  auto db = store::db_conn();
  auto g = read_group(db, groupcode);
  if (!g) return g.failure();
  using Placement = AdSums;
  std::vector<std::pair<std::string, Placement>> placements;
  Placement total;
  SQLite::Statement q(db, std::string("SELECT dispchannel, ") + kAdSumsSql +
                              " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ?"
                              " GROUP BY 1 ORDER BY LENGTH(dispchannel), dispchannel");
  bind_group_period(q, groupcode, period);
  while (q.executeStep()) {
    const auto raw = text_of(q.getColumn(0));
    const Placement p = read_ad_sums(q, 1);
    // The cells take their shares from total by reference, so the loop has to finish before the
    // first cell is made.
    total.add(p);
    // Channels other than the two known placements share one heading but are not merged: each
    // keeps its own column.
    placements.emplace_back(
        raw == kSearchPlacement || raw == kNonSearchPlacement ? raw : "리타켓팅 등", p);
  }
  auto share = [](double part, double whole) { return F(rounded(rate(part, whole), 1)); };
  auto won = [](double v) { return F(truncated(v)); };
  ordered_json header = ordered_json::array({"항목"});
  for (const auto& p : placements) header.push_back(p.first);
  header.push_back("종합");
  // cell fills a placement's column and total_cell the last one. The total carries no share, and
  // its ratios are cut where a placement's are rounded: 200 over 3 clicks is 67 in a column but 66
  // in the total. The rates from ctr and cvr are shown alike in both.
  struct Row {
    std::string name;
    std::function<std::string(const Placement&)> cell;
    std::function<std::string(const Placement&)> total_cell;
  };
  const std::vector<Row> rows = {
      {"광고비",
       [&](const Placement& p) { return won(p.cost) + "원 (" + share(p.cost, total.cost) + " %)"; },
       [&](const Placement& p) { return won(p.cost) + "원"; }},
      {"광고매출",
       [&](const Placement& p) {
         return won(p.revenue) + "원 (" + share(p.revenue, total.revenue) + " %)";
       },
       [&](const Placement& p) { return won(p.revenue) + "원"; }},
      {"광고효율",
       [&](const Placement& p) { return F(rounded_whole(rate(p.revenue, p.cost))) + "%"; },
       [&](const Placement& p) { return F(truncated(rate(p.revenue, p.cost))) + "%"; }},
      {"노출수",
       [&](const Placement& p) {
         return won(p.impressions) + "(" + share(p.impressions, total.impressions) + " %)";
       },
       [&](const Placement& p) { return won(p.impressions); }},
      {"클릭수",
       [&](const Placement& p) {
         return won(p.clicks) + "(" + share(p.clicks, total.clicks) + " %)";
       },
       [&](const Placement& p) { return won(p.clicks); }},
      {"클릭율", [&](const Placement& p) { return F(p.ctr()) + "%"; },
       [&](const Placement& p) { return F(p.ctr()) + "%"; }},
      {"클릭단가",
       [&](const Placement& p) { return F(rounded_whole(per(p.cost, p.clicks))) + "원"; },
       [&](const Placement& p) { return F(truncated(per(p.cost, p.clicks))) + "원"; }},
      {"광고판매수량",
       [&](const Placement& p) {
         return won(p.quantity) + "개 (" + share(p.quantity, total.quantity) + " %)";
       },
       [&](const Placement& p) { return won(p.quantity) + "개"; }},
      {"전환율", [&](const Placement& p) { return F(p.cvr()) + "%"; },
       [&](const Placement& p) { return F(p.cvr()) + "%"; }},
      {"전환단가",
       [&](const Placement& p) { return F(rounded_whole(per(p.cost, p.quantity))) + "원"; },
       [&](const Placement& p) { return F(truncated(per(p.cost, p.quantity))) + "원"; }},
  };
  // The answer is an array of arrays, headings first. Each line has a name, one cell per placement
  // and the total, so a group without ad rows still gets two columns.
  ordered_json out = ordered_json::array({header});
  for (const auto& row : rows) {
    ordered_json cells = ordered_json::array({row.name});
    for (const auto& p : placements) cells.push_back(row.cell(p.second));
    cells.push_back(row.total_cell(total));
    out.push_back(std::move(cells));
  }
  return out;
}

std::vector<Operation> group_report_operations() {
  const OperationArg group{"groupcode", ""};
  const OperationArg start{"start", "7"};
  const OperationArg end{"end", "1"};
  const OperationArg type{"type", "simple"};
  using Reader = Result<ordered_json> (*)(const std::string&);
  using PeriodReader = Result<ordered_json> (*)(const std::string&, const reports::Period&);
  // Wraps a reader that needs only the group. f is captured by value because the operation runs
  // after this function has returned; group is only copied while the operation is built.
  auto header = [&](const char* name, Reader f) {
    return Operation{name, {group}, [f](const OperationArgs& a) { return f(a.text("groupcode")); }};
  };
  // Same for readers over a period: period_arg builds the period from start, end and type, so
  // these must be declared with the operation.
  auto ranged = [&](const char* name, PeriodReader f) {
    return Operation{name, {group, start, end, type}, [f](const OperationArgs& a) {
                       return f(a.text("groupcode"), reports::period_arg(a));
                     }};
  };
  return {
      header("group_info", &group_info),
      header("campaign_info", &campaign_info),
      header("keyword_cnt", &keyword_cnt),
      {"group_summary",
       {group, start, end, type},
       [](const OperationArgs& a) {
         return group_summary(a.text("groupcode"), reports::period_arg(a));
       }},
      ranged("table_groupreport_keyword", &table_groupreport_keyword),
      ranged("table_groupreport_mannual_keyword", &table_groupreport_mannual_keyword),
      header("table_groupreport_black_keyword", &table_groupreport_black_keyword),
      ranged("group_option_table", &group_option_table),
      ranged("group_channel", &group_channel),
  };
}

}  // namespace plumaro::ads
