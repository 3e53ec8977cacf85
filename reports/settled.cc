/*
 * Reports how much of the margin and charges rests on estimates and which days may still change.
 * day_splits reads the figures per day and marks the open days; the summary, daily and product
 * reports sum or list those days, and the summary takes its month and year totals from
 * month_split. put_figures writes the fields that day and span records share. billed_vs_expected
 * works apart from this: it finds settlement periods in the import log and compares estimated with
 * billed cost per option. settled_operations offers the four reports by name.
 */
#include "reports/settled.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <map>

#include "common/clock.h"
#include "common/parse.h"
// The recompute window only (a constant of the daily totals): a day older than it is final.
#include "importers/totals.h"
#include "reports/dashboard.h"
#include "reports/figures.h"
#include "reports/period.h"
#include "store/db.h"
#include "store/lookups.h"
#include "store/setting.h"

namespace plumaro::reports {

namespace {

// One setting: its key, the value used when none is stored, and the highest value accepted. The
// lowest is 0 for each of them.
struct SettingRule {
  const char* key;
  int64_t fallback, high;
};
// estimate_settings picks these by position, so a change of order here must be made there too.
constexpr SettingRule kRules[] = {
    {kAdsWindowSetting, 14, 90}, {kReturnWindowSetting, 7, 90}, {kOverbillSetting, 10, 1000}};

int64_t setting_or(const SettingRule& r) {
  const auto v = store::read_setting(r.key);
  return v ? parse::whole_or(*v, r.fallback, 0, r.high) : r.fallback;
}

// The figures of a day, or of a span of days summed.
struct Split {
  double margin = 0, charges = 0, adsrev = 0;
  double jetcost_est = 0, jetcost_billed = 0, sellfee_est = 0;
  double ads_provisional = 0;
  int64_t moving_days = 0;
  // These flags describe a single day. add leaves them alone, so for a sum of days only
  // moving_days tells whether something is open.
  bool ads_open = false, returns_open = false;

  // jetcost_billed is left out, since that part is no longer an estimate.
  [[nodiscard]] double estimated() const { return jetcost_est + sellfee_est; }
  void add(const Split& o) {
    margin += o.margin;
    charges += o.charges;
    adsrev += o.adsrev;
    jetcost_est += o.jetcost_est;
    jetcost_billed += o.jetcost_billed;
    sellfee_est += o.sellfee_est;
    ads_provisional += o.ads_provisional;
    moving_days += o.moving_days;
  }
};

// The share is a percentage with one decimal: 250 estimated of 1000 charges gives 25.0. Charges of
// 0 give 0 instead of a division by 0.
double share(double estimated, double charges) {
  return charges == 0 ? 0.0 : rounded(100.0 * estimated / charges, 1);
}

// Values are truncated only here, after all summing. The estimated total is truncated from the
// full sum, so it can differ slightly from its two parts as shown.
void put_figures(nlohmann::ordered_json& r, const Split& s) {
  r["margin"] = truncated(s.margin);
  r["charges"] = truncated(s.charges);
  r["estimated"] = truncated(s.estimated());
  r["jetcost_est"] = truncated(s.jetcost_est);
  r["jetcost_billed"] = truncated(s.jetcost_billed);
  r["sellfee_est"] = truncated(s.sellfee_est);
  r["estimated_share"] = share(s.estimated(), s.charges);
  r["ads_provisional"] = truncated(s.ads_provisional);
}

// The marketplace's charges of total's rows, as SQL.
constexpr const char* kChargesSql =
    "TOTAL(sellfee) + TOTAL(adscost) + TOTAL(jetcost) + TOTAL(storagefee) + TOTAL(returnfee)";

// Per day from `first` to `last` (both included) with rows in total or total_estimate, of the
// account (or of one product when `prdcode` is not empty), with each day's windows applied.
std::map<std::string, Split> day_splits(SQLite::Database& db, const std::string& account,
                                        const std::string& prdcode, const std::string& first,
                                        const std::string& last, const EstimateSettings& set) {
  // Parameter 3 is either the account or the product code. The SQL text here and the value bound
  // below must be chosen by the same test on prdcode.
  const std::string filter =
      prdcode.empty() ? account_filter(account, "account", 3) : std::string(" AND prdcode = ?3");
  auto bind = [&](SQLite::Statement& q) {
    q.bind(1, first);
    q.bind(2, last);
    if (!prdcode.empty())
      q.bind(3, prdcode);
    else
      bind_account(q, 3, account);
  };
  std::map<std::string, Split> days;
  if (prdcode.empty()) {
    // The account's days as the split's last recompute left them: a row per account and day.
    SQLite::Statement q(db,
                        "SELECT orderdate, TOTAL(margin), TOTAL(charges), TOTAL(adsorderamount), "
                        "TOTAL(jetcost_est), TOTAL(jetcost_billed), TOTAL(sellfee_est) "
                        "FROM total_estimate_day WHERE orderdate BETWEEN ?1 AND ?2" +
                            filter + " GROUP BY orderdate");
    bind(q);
    while (q.executeStep()) {
      auto& d = days[q.getColumn(0).getString()];
      d.margin = q.getColumn(1).getDouble();
      d.charges = q.getColumn(2).getDouble();
      d.adsrev = q.getColumn(3).getDouble();
      d.jetcost_est = q.getColumn(4).getDouble();
      d.jetcost_billed = q.getColumn(5).getDouble();
      d.sellfee_est = q.getColumn(6).getDouble();
    }
  } else {
    // A product's figures come from two tables, merged by day through the map. A day found in only
    // one of them keeps 0 for the other's fields. TOTAL gives 0.0 where SUM would give NULL, and a
    // single NULL would turn the whole sum of charges into NULL.
    SQLite::Statement totals(db, std::string("SELECT orderdate, TOTAL(margin), ") + kChargesSql +
                                     ", TOTAL(adsorderamount) FROM total "
                                     "WHERE orderdate BETWEEN ?1 AND ?2" +
                                     filter + " GROUP BY orderdate");
    bind(totals);
    while (totals.executeStep()) {
      auto& d = days[totals.getColumn(0).getString()];
      d.margin = totals.getColumn(1).getDouble();
      d.charges = totals.getColumn(2).getDouble();
      d.adsrev = totals.getColumn(3).getDouble();
    }
    SQLite::Statement est(db,
                          "SELECT orderdate, TOTAL(jetcost_est), TOTAL(jetcost_billed), "
                          "TOTAL(sellfee_est) FROM total_estimate WHERE orderdate BETWEEN ?1 AND "
                          "?2" +
                              filter + " GROUP BY orderdate");
    bind(est);
    while (est.executeStep()) {
      auto& d = days[est.getColumn(0).getString()];
      d.jetcost_est = est.getColumn(1).getDouble();
      d.jetcost_billed = est.getColumn(2).getDouble();
      d.sellfee_est = est.getColumn(3).getDouble();
    }
  }
  // Days are YYYY-MM-DD text, which sorts in date order, so the window tests below are plain
  // string comparisons.
  const std::string window = clock::days_before_today(importers::kTotalWindowDays);
  const std::string ads_from = clock::days_before_today(static_cast<int>(set.ads_days));
  const std::string returns_from = clock::days_before_today(static_cast<int>(set.return_days));
  // Every day of the range is looked at: a day without rows may still get them.
  for (std::string day = std::max(first, window); day <= last; day = clock::add_days(day, 1))
    days.try_emplace(day);
  for (auto& [day, d] : days) {
    // A day before the recompute window is final, so a longer ads or return setting cannot open it
    // again.
    const bool recomputed = day >= window;
    // With ads_days at 14, a day 14 days back is still open and one 15 days back is not. The test
    // for above 0 lets 0 switch the window off; without it, today would still count as open.
    d.ads_open = recomputed && set.ads_days > 0 && day >= ads_from;
    d.returns_open = recomputed && set.return_days > 0 && day >= returns_from;
    // While the ads window is open, all of the day's ad revenue counts as provisional, not a part
    // of it.
    if (d.ads_open) d.ads_provisional = d.adsrev;
    // An estimated jetcost keeps a day moving after both windows have closed, as long as the day
    // is still recomputed. An estimated sellfee alone does not. The value is 0 or 1 so that adding
    // days gives a count.
    d.moving_days = (d.ads_open || d.returns_open || (recomputed && d.jetcost_est != 0)) ? 1 : 0;
  }
  return days;
}

nlohmann::ordered_json day_record(const std::string& day, const Split& s) {
  nlohmann::ordered_json r;
  r["day"] = day;
  // Dropping the first five characters turns YYYY-MM-DD into MM-DD.
  r["label"] = day.substr(5);
  put_figures(r, s);
  r["ads_open"] = s.ads_open;
  r["returns_open"] = s.returns_open;
  r["moving"] = s.moving_days > 0;
  return r;
}

nlohmann::ordered_json span_record(const Split& s) {
  nlohmann::ordered_json r;
  put_figures(r, s);
  r["moving_days"] = s.moving_days;
  // A span is final only when none of its days is moving, so one open day is enough to make it
  // false.
  r["final"] = s.moving_days == 0;
  return r;
}

nlohmann::ordered_json settings_record(const EstimateSettings& set) {
  return {{"ads_days", set.ads_days},
          {"return_days", set.return_days},
          {"overbill_pct", set.overbill_pct}};
}

// Margin and charges of a range of months (YYYY-MM) from the month rollup, the estimates from
// the split's days.
Split month_split(SQLite::Database& db, const std::string& account, const std::string& first,
                  const std::string& last) {
  // Moving days and provisional ad revenue stay 0 here. The caller must run add_recent afterwards,
  // or span_record would report the span as final.
  Split s;
  SQLite::Statement q(db,
                      "SELECT TOTAL(margin), TOTAL(sellfee) + TOTAL(adscost) + TOTAL(jetcost) + "
                      "TOTAL(storagefee) + TOTAL(returnfee) FROM total_month "
                      "WHERE month BETWEEN ?1 AND ?2" +
                          account_filter(account, "account", 3));
  q.bind(1, first);
  q.bind(2, last);
  bind_account(q, 3, account);
  // An aggregate without GROUP BY returns one row even when nothing matches, and TOTAL then gives
  // 0.
  if (q.executeStep()) {
    s.margin = q.getColumn(0).getDouble();
    s.charges = q.getColumn(1).getDouble();
  }
  SQLite::Statement e(db,
                      "SELECT TOTAL(jetcost_est), TOTAL(jetcost_billed), TOTAL(sellfee_est) "
                      "FROM total_estimate_day WHERE orderdate BETWEEN ?1 AND ?2" +
                          account_filter(account, "account", 3));
  e.bind(1, first + "-01");
  // This is only an upper bound for comparing text, so it need not be a real date: every day of
  // February sorts below 2024-02-31.
  e.bind(2, last + "-31");
  bind_account(e, 3, account);
  if (e.executeStep()) {
    s.jetcost_est = e.getColumn(0).getDouble();
    s.jetcost_billed = e.getColumn(1).getDouble();
    s.sellfee_est = e.getColumn(2).getDouble();
  }
  return s;
}

// The moving days and provisional ad revenue of the recent days that fall in [first, last].
void add_recent(Split& s, const std::map<std::string, Split>& recent, const std::string& first,
                const std::string& last) {
  for (const auto& [day, d] : recent) {
    if (day < first || day > last) continue;
    // Only these two fields are added. Margin, charges and estimates of the same days are already
    // in the month totals and would be counted twice.
    s.moving_days += d.moving_days;
    s.ads_provisional += d.ads_provisional;
  }
}

}  // namespace

EstimateSettings estimate_settings() {
  EstimateSettings s;
  // The indexes follow the order of kRules.
  s.ads_days = setting_or(kRules[0]);
  s.return_days = setting_or(kRules[1]);
  s.overbill_pct = setting_or(kRules[2]);
  return s;
}

Status change_estimate_setting(const std::string& key, const std::string& value) {
  for (const auto& r : kRules) {
    if (key != r.key) continue;
    const auto n = parse::whole(value);
    // Text that is not a whole number and values outside 0 to the rule's limit are refused, and
    // nothing is written.
    if (!n || *n < 0 || *n > r.high)
      return fail("0에서 " + std::to_string(r.high) + " 사이의 정수를 입력해 주세요.",
                  {key + " = \"" + value + "\""});
    // The parsed number is stored, not the text as it was typed.
    return store::write_setting(key, std::to_string(*n));
  }
  return fail("알 수 없는 설정입니다: " + key);
}

Result<nlohmann::ordered_json> settled_summary(const std::string& account) {
  const auto set = estimate_settings();
  const auto d = dashboard_days();
  auto db = store::db_conn();
  // One read of the recent days serves all four spans. It ends with yesterday, so today adds no
  // moving day.
  const auto recent = day_splits(
      db, account, "", clock::days_before_today(importers::kTotalWindowDays), d.yesterday, set);
  Split year = month_split(db, account, d.year + "-01", d.year + "-12");
  // The first day given here keeps out recent days of the previous year, which matters early in
  // January.
  add_recent(year, recent, d.year + "-01-01", d.yesterday);
  Split month = month_split(db, account, d.month, d.month);
  add_recent(month, recent, d.month_first, d.yesterday);
  // Yesterday and the seven days lie inside the recent days whatever the settings.
  Split yesterday, seven;
  // These two spans are built from days alone, so the full add is right here, unlike for the month
  // and year. Yesterday counts in both.
  for (const auto& [day, s] : recent) {
    if (day >= d.seven) seven.add(s);
    if (day == d.yesterday) yesterday.add(s);
  }
  nlohmann::ordered_json out;
  out["year"] = span_record(year);
  out["month"] = span_record(month);
  out["yesterday"] = span_record(yesterday);
  out["seven"] = span_record(seven);
  out["settings"] = settings_record(set);
  return out;
}

Result<nlohmann::ordered_json> settled_daily(const std::string& account) {
  const auto set = estimate_settings();
  const auto d = dashboard_days();
  auto db = store::db_conn();
  const auto days = day_splits(db, account, "", d.month_first, d.yesterday, set);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (std::string day = d.month_first; day <= d.yesterday; day = clock::add_days(day, 1)) {
    const auto it = days.find(day);
    // The map lacks days that have no rows and lie before the recompute window. They are shown as
    // zeros and not moving, so the list has no gaps.
    out.push_back(day_record(day, it == days.end() ? Split{} : it->second));
  }
  return out;
}

Result<nlohmann::ordered_json> settled_product(const std::string& prdcode, int64_t start,
                                               int64_t end) {
  // An empty code must stop here, because day_splits takes it to mean the whole account.
  if (prdcode.empty()) return fail("상품을 선택해 주세요.");
  const auto p = make_period(start, end, "simple");
  if (!p) return p.failure();
  const auto set = estimate_settings();
  auto db = store::db_conn();
  // With a product code given, day_splits filters by product only, so the account passed has no
  // effect.
  const auto days = day_splits(db, "all", prdcode, p->first_day(), p->last_day(), set);
  nlohmann::ordered_json out;
  out["days"] = nlohmann::ordered_json::array();
  Split total;
  for (std::string day = p->first_day(); day <= p->last_day(); day = clock::add_days(day, 1)) {
    const auto it = days.find(day);
    const Split s = it == days.end() ? Split{} : it->second;
    // The total adds the untruncated values, so it can differ slightly from the sum of the days as
    // shown.
    total.add(s);
    out["days"].push_back(day_record(day, s));
  }
  out["total"] = span_record(total);
  out["settings"] = settings_record(set);
  return out;
}

// Works in two steps: collect the settlement periods named in the log, then run one prepared query
// for each period. A period without matching orders still appears, with empty lists and sums of 0.
Result<nlohmann::ordered_json> billed_vs_expected(const std::string& account) {
  const auto set = estimate_settings();
  const auto prdnames = store::prdNameByPrd(account);
  const auto optnames = store::optNameByOpt();
  auto db = store::db_conn();
  // The settlement periods whose warehousing and shipping report was imported:
  // {account}_jet_{start}~{end}_jetcost.
  struct Term {
    std::string account, start, end;
  };
  std::vector<Term> periods;
  {
    // An underscore is a wildcard in LIKE, so it is escaped. The pattern is still loose, and the
    // checks below decide. DISTINCT lists a period once however often it was logged, and the
    // descending order puts an account's latest start first.
    SQLite::Statement q(db,
                        "SELECT DISTINCT account, actionname FROM log "
                        "WHERE actionname LIKE '%\\_jet\\_%~%\\_jetcost' ESCAPE '\\'" +
                            account_filter(account, "account", 1) +
                            " ORDER BY account, actionname DESC");
    bind_account(q, 1, account);
    while (q.executeStep()) {
      const std::string acc = q.getColumn(0).getString();
      const std::string action = q.getColumn(1).getString();
      // The name must begin with the row's own account. For an account shop1 the head has 10
      // characters, the term 21 and the ending 8, so only names of 39 characters pass.
      const std::string head = acc + "_jet_";
      // start~end: two days of 10 characters joined by a tilde.
      if (action.size() != head.size() + 21 + 8 || action.rfind(head, 0) != 0) continue;
      // Characters 0 to 9 are the start, 10 is the tilde and 11 to 20 are the end. The length
      // check above keeps these cuts in range.
      const std::string term = action.substr(head.size(), 21);
      if (term[10] != '~') continue;
      periods.push_back({acc, term.substr(0, 10), term.substr(11, 10)});
    }
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Only orders that have both billed costs and an estimate are read, so the two sums cover the
  // same orders. An order without an estimate would otherwise look like pure overbilling.
  SQLite::Statement q(
      db,
      "SELECT optcode, MAX(prdcode), TOTAL(orderq), TOTAL(jetcost_est), "
      "TOTAL(jetcost) FROM jet_order WHERE account = ? AND orderdate BETWEEN ? AND ? "
      "AND jetinoutcost IS NOT NULL AND jetshipcost IS NOT NULL "
      "AND jetcost_est IS NOT NULL AND optcode IS NOT NULL "
      "GROUP BY optcode ORDER BY optcode");
  for (const auto& p : periods) {
    // The statement is reused, so it must be reset before the next period's values are bound.
    q.reset();
    q.bind(1, p.account);
    q.bind(2, p.start);
    q.bind(3, p.end);
    nlohmann::ordered_json period;
    period["account"] = p.account;
    period["start"] = p.start;
    period["end"] = p.end;
    nlohmann::ordered_json options = nlohmann::ordered_json::array();
    nlohmann::ordered_json over = nlohmann::ordered_json::array();
    double est_sum = 0, billed_sum = 0;
    while (q.executeStep()) {
      const std::string opt = q.getColumn(0).getString();
      // MAX skips NULL, so this is NULL only when none of the option's orders has a product code.
      const std::string prd = q.getColumn(1).isNull() ? "" : q.getColumn(1).getString();
      const double est = q.getColumn(3).getDouble();
      const double billed = q.getColumn(4).getDouble();
      est_sum += est;
      billed_sum += billed;
      // The threshold test below multiplies instead of dividing, so an estimate of 0 needs no case
      // of its own. At 10 percent and an estimate of 1000, billed 1120 gives 12000 > 10000 and is
      // over, while billed 1100 gives 10000 > 10000 and is not.
      const double diff = billed - est;
      // Over: more than the threshold above the estimate; an option estimated at 0 that was
      // billed anything is over.
      const bool is_over = diff > 0 && diff * 100 > est * static_cast<double>(set.overbill_pct);
      nlohmann::ordered_json r;
      r["optcode"] = opt;
      r["prdcode"] = prd;
      const auto pn = prdnames.find(prd);
      r["prdname"] = pn != prdnames.end() && pn->second ? *pn->second : "";
      const auto on = optnames.find(opt);
      r["optname"] = on != optnames.end() && on->second ? *on->second : "";
      r["units"] = truncated(q.getColumn(2).getDouble());
      r["estimated"] = truncated(est);
      r["billed"] = truncated(billed);
      r["difference"] = truncated(diff);
      // With an estimate of 0 the rate is shown as 0, even though the option can be marked as
      // over.
      r["difference_rate"] = est == 0 ? 0.0 : rounded(100.0 * diff / est, 1);
      r["over"] = is_over;
      if (is_over) over.push_back(opt);
      options.push_back(std::move(r));
    }
    // The period's sums are truncated once from the full values, not added up from the truncated
    // options.
    period["estimated"] = truncated(est_sum);
    period["billed"] = truncated(billed_sum);
    period["difference"] = truncated(billed_sum - est_sum);
    period["options"] = std::move(options);
    period["over"] = std::move(over);
    out.push_back(std::move(period));
  }
  return nlohmann::ordered_json{{"threshold", set.overbill_pct},
                                {"settings", settings_record(set)},
                                {"periods", std::move(out)}};
}

std::vector<Operation> settled_operations() {
  const OperationArg account{"account", "all"};
  return {
      {"settled_summary",
       {account},
       [](const OperationArgs& a) { return settled_summary(a.text("account")); }},
      {"settled_daily",
       {account},
       [](const OperationArgs& a) { return settled_daily(a.text("account")); }},
      {"settled_product",
       {{"prdcode", ""}, {"start", "7"}, {"end", "1"}, {"type", "simple"}},
       [](const OperationArgs& a) {
         // Only start and end are passed on. settled_product builds its own simple period from
         // them, so the type does not change how the days are chosen.
         const Period p = period_arg(a);
         return settled_product(a.text("prdcode"), p.start, p.end);
       }},
      {"billed_vs_expected",
       {account},
       [](const OperationArgs& a) { return billed_vs_expected(a.text("account")); }},
  };
}

}  // namespace plumaro::reports
