/*
 * Computes the dashboard's headline figures and its per-product table for yesterday from the daily
 * totals in the store. The dates from dashboard_days select the sums, summary_figures turns those
 * sums into one ordered list of named doubles, and dashboard_summary writes that list either as
 * plain numbers or as display texts. The product table runs its own grouped query and shares the
 * number formatting and the ROAS rule with the summary. Both are exposed as named operations,
 * joined by the list operations defined elsewhere.
 */
#include "reports/dashboard.h"

#include <cmath>
#include <string_view>

#include "common/clock.h"
#include "common/numfmt.h"
#include "reports/dashboard_lists.h"
#include "reports/dashboard_sums.h"
#include "reports/rates.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using numfmt::round_half_even;
using numfmt::truncate;

// Year and month are cut from yesterday, not today, so on 1 January they still name the year and
// December just ended. The range from seven to yesterday spans seven days and leaves today out.
// For the month's last day, the first plus 31 days always lands in the next month: 2026-02-01
// gives 2026-03-04, then 2026-03-01, then 2026-02-28.
DashboardDays dashboard_days() {
  DashboardDays d;
  d.yesterday = clock::days_before_today(1);
  d.seven = clock::days_before_today(7);
  d.year = d.yesterday.substr(0, 4);
  d.month = d.yesterday.substr(0, 7);
  d.month_first = d.month + "-01";
  // The day before the first of the next month.
  d.month_last = clock::add_days(clock::add_days(d.month_first, 31).substr(0, 7) + "-01", -1);
  return d;
}

// Whole values become JSON integers, so 12.0 is written as 12. The bound lies just under 2^53,
// where doubles still hold every integer exactly and the cast cannot overflow; larger values,
// fractions, NaN and infinity stay doubles. The cast also turns a negative zero into 0.
nlohmann::ordered_json plain_number(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9.0e15) {
    return static_cast<int64_t>(value);
  }
  return value;
}

std::string display_text(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9.0e15) {
    return numfmt::F(static_cast<int64_t>(value));
  }
  return numfmt::F(value);
}

// Both amounts lose their fraction before the rate is taken. The yesterday and seven-day ROAS in
// summary_figures use the uncut sums instead, so the two ways can differ slightly for small
// amounts.
double whole_roas(double revenue, double cost) {
  return round_half_even(rate(truncate(revenue), truncate(cost)));
}

namespace {

// The figures of the summary in the order of its record, each with its value.
using Figures = std::vector<std::pair<std::string_view, double>>;

Figures summary_figures(const DashboardSums& year, const DashboardSums& month,
                        const DashboardSums& yesterday, const DashboardSums& seven) {
  const double year_orderamount = truncate(year.sales);
  const double year_adscost = truncate(year.adscost);
  const double month_orderamount = truncate(month.sales);
  const double month_adscost = truncate(month.adscost);

  const double y_orderamount = truncate(yesterday.sales);
  const double y_adscost = truncate(yesterday.adscost);
  const double y_margin = truncate(yesterday.margin);
  const double y_margin_rate = round_half_even(rate(y_margin, y_orderamount));
  const double y_roas = round_half_even(rate(yesterday.adsrev, yesterday.adscost));

  // Averages over the days that have rows, from the first to the last of them.
  const double days = seven.rows == 0 ? 1.0 : clock::days_between(seven.min_day, seven.max_day) + 1;
  // Rows on only the 3rd and the 7th give a divisor of 5, since the gap between them counts.
  // Without rows the divisor is 1 and the first and last day are not read.
  const double s_orderamount = round_half_even(per(seven.sales, days));
  const double s_adscost = round_half_even(per(seven.adscost, days));
  const double s_margin = round_half_even(per(seven.margin, days));
  const double s_margin_rate = round_half_even(rate(s_margin, s_orderamount));
  // Without ad cost in the seven days yesterday's ROAS stands in, which makes delta_roas 0.
  const double s_roas =
      seven.adscost == 0 ? y_roas : round_half_even(rate(seven.adsrev, seven.adscost));

  // The order here becomes the key order of the JSON object. dashboard_summary looks some of these
  // up by name, so a key renamed here must be renamed there too. The deltas subtract the already
  // rounded figures, so they match the difference of the values listed above them.
  return {
      {"year_orderamount", year_orderamount},
      {"year_margin", truncate(year.margin)},
      {"year_roas", whole_roas(year.adsrev, year.adscost)},
      {"year_adscost", year_adscost},
      {"year_coupang_chumuk", year_orderamount - year.deductions() + year.compensation},
      {"month_orderamount", month_orderamount},
      {"month_margin", truncate(month.margin)},
      {"month_roas", whole_roas(month.adsrev, month.adscost)},
      {"month_coupang_chumuk",
       round_half_even(month_orderamount - month.deductions()) + month.compensation},
      {"month_adscost", month_adscost},
      {"yesterday_orderamount", y_orderamount},
      {"yesterday_adscost", y_adscost},
      {"yesterday_margin", y_margin},
      {"yesterday_margin_rate", y_margin_rate},
      {"yesterday_roas", y_roas},
      {"seven_orderamount", s_orderamount},
      {"seven_adscost", s_adscost},
      {"seven_margin", s_margin},
      {"seven_margin_rate", s_margin_rate},
      {"seven_roas", s_roas},
      {"delta_orderamount", y_orderamount - s_orderamount},
      {"delta_adscost", y_adscost - s_adscost},
      {"delta_margin", y_margin - s_margin},
      {"delta_margin_rate", y_margin_rate - s_margin_rate},
      {"delta_roas", y_roas - s_roas},
  };
}

}  // namespace

// An account without rows in yesterday's year gets the successful result "NoData", a JSON string
// rather than an object, so callers must tell the two apart. An unknown mission fails before the
// store is opened.
Result<nlohmann::ordered_json> dashboard_summary(const std::string& account,
                                                 const std::string& mission) {
  if (!mission.empty() && mission != "autotask")
    return fail("mission must be empty or autotask, not \"" + mission + "\"");
  const auto d = dashboard_days();
  auto db = store::db_conn();
  const auto year = year_sums(db, account, d.year);
  if (year.rows == 0) return nlohmann::ordered_json("NoData");
  const auto month = month_sums(db, account, d.month);
  const auto yesterday = day_sums(db, account, d.yesterday, d.yesterday);
  const auto seven = day_sums(db, account, d.seven, d.yesterday);
  const auto figures = summary_figures(year, month, yesterday, seven);

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // This mission gets the bare figures as numbers, without the flags, dates and pm_ entries added
  // below.
  if (mission == "autotask") {
    for (const auto& [key, value] : figures) out[std::string(key)] = plain_number(value);
    return out;
  }
  for (const auto& [key, value] : figures) out[std::string(key)] = display_text(value);
  // A key that is not in the list reads as 0 without any error.
  auto figure = [&](std::string_view key) {
    for (const auto& [k, v] : figures)
      if (k == key) return v;
    return 0.0;
  };
  const bool any_yesterday = figure("yesterday_orderamount") != 0 ||
                             figure("yesterday_adscost") != 0 || figure("yesterday_margin") != 0 ||
                             figure("yesterday_roas") != 0;
  out["is_yesterday"] = any_yesterday ? 1 : 0;
  // The type varies: the number 0 when the range has no rows, otherwise the day as text.
  if (seven.rows == 0) {
    out["latest_date"] = 0;
  } else {
    out["latest_date"] = seven.max_day;
  }
  // Each pm_ entry repeats as a number the delta that is already in the object as display text.
  for (const char* key : {"orderamount", "adscost", "margin", "margin_rate", "roas"})
    out[std::string("pm_") + key] = plain_number(figure(std::string("delta_") + key));
  out["year"] = d.year;
  out["month"] = d.month.substr(5, 2);
  return out;
}

Result<nlohmann::ordered_json> table_dashboard_prdreport(const std::string& account) {
  const auto names = store::prdNameByPrd(account);
  const auto thumbs = store::thumbByPrd(account);
  auto db = store::db_conn();
  // TOTAL yields 0.0 where SUM would yield NULL, so the columns can be read without a null check.
  // Parameter 1 is the day; the account filter and bind_account must both use 2.
  SQLite::Statement q(
      db,
      "SELECT prdcode, TOTAL(orderamount) + TOTAL(shipamount), TOTAL(orderq), TOTAL(returncnt), "
      "TOTAL(margin), TOTAL(adscost), TOTAL(adsorderamount), TOTAL(pageview), TOTAL(visitor), "
      "TOTAL(cart) FROM total WHERE orderdate = ?" +
          account_filter(account, "account", 2) + " GROUP BY prdcode ORDER BY prdcode");
  q.bind(1, dashboard_days().yesterday);
  bind_account(q, 2, account);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  while (q.executeStep()) {
    const std::string prdcode = q.getColumn(0).getString();
    if (prdcode == kPlaceholderProduct) continue;
    const auto name = names.find(prdcode);
    const auto thumb = thumbs.find(prdcode);
    // A product is listed only with a non-empty name and a thumbnail entry; the others are left
    // out even when they had sales.
    if (name == names.end() || !name->second || name->second->empty() || thumb == thumbs.end())
      continue;
    auto sum = [&](int column) { return q.getColumn(column).getDouble(); };
    const double pure_orderq = truncate(sum(2));
    // The sign is flipped: a stored sum of -2 with 10 ordered shows 2 returns and a total of 12.
    const double returncnt = -sum(3);
    nlohmann::ordered_json r;
    r["prdcode"] = prdcode;
    r["prdname"] = *name->second;
    r["thumb"] = thumb->second;
    r["orderamount"] = display_text(truncate(sum(1)));
    r["pure_orderq"] = plain_number(pure_orderq);
    r["returncnt"] = plain_number(returncnt);
    r["total_orderq"] = plain_number(pure_orderq + returncnt);
    r["margin"] = display_text(sum(4));
    r["adscost"] = display_text(truncate(sum(5)));
    r["roas"] = display_text(whole_roas(sum(6), sum(5)));
    r["pageview"] = display_text(truncate(sum(7)));
    r["visitor"] = display_text(truncate(sum(8)));
    r["cart"] = display_text(truncate(sum(9)));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Operation> dashboard_operations() {
  std::vector<Operation> ops = {
      {"dashboard_summary",
       {{"account", "all"}, {"mission", ""}},
       [](const OperationArgs& a) {
         return dashboard_summary(a.text("account"), a.text("mission"));
       }},
      {"table_dashboard_prdreport",
       {{"account", "all"}},
       [](const OperationArgs& a) { return table_dashboard_prdreport(a.text("account")); }},
  };
  for (auto& op : dashboard_list_operations()) ops.push_back(std::move(op));
  return ops;
}

}  // namespace plumaro::reports
