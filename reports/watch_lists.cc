/*
 * Reads the order rows in `total` and picks out options whose stock is running low and products
 * whose daily figures moved past a limit. A request first loads the thresholds, then stock_list or
 * trend_lists builds one SQL query from them and filters its rows in C++. The kTrends table steers
 * the trend side: it supplies the threshold keys, the summed column, the direction and the skip
 * rule. A single list and the dashboard counts go through the same functions, so a count follows
 * the same filters as its list. Nothing is cached here between calls, so saved thresholds are read
 * by the next request.
 */
#include "reports/watch_lists.h"
#include "common/parse.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "common/numfmt.h"
#include "reports/column_values.h"
#include "reports/figures.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using nlohmann::ordered_json;

namespace {

// ---- thresholds ----

struct Threshold {
  // Also the `report` key of the row in attention_value. The ending "_days" decides which range
  // refusal() applies.
  std::string_view name;
  // Holds until attention_value has an acceptable value under this name.
  int64_t fallback;
};

// The order here is the order of attention_prd_value's answer. Each trend in kTrends needs its
// _base_days, _target_days and _delta entry in this table, because get() looks them up without a
// check: 8 trends with 3 entries each, plus 2 for stock, make the 26.
constexpr std::array<Threshold, 26> kThresholds = {{
    {"attention_stock_base_days", 21},        {"attention_stock_target_days", 10},
    {"attention_amount_inc_base_days", 21},   {"attention_amount_dec_base_days", 21},
    {"attention_amount_inc_target_days", 3},  {"attention_amount_dec_target_days", 3},
    {"attention_amount_inc_delta", 10000},    {"attention_amount_dec_delta", 10000},
    {"attention_margin_inc_base_days", 21},   {"attention_margin_dec_base_days", 21},
    {"attention_margin_inc_target_days", 3},  {"attention_margin_dec_target_days", 3},
    {"attention_margin_inc_delta", 5000},     {"attention_margin_dec_delta", 5000},
    {"attention_adscost_inc_base_days", 21},  {"attention_adscost_dec_base_days", 21},
    {"attention_adscost_inc_target_days", 3}, {"attention_adscost_dec_target_days", 3},
    {"attention_adscost_inc_delta", 10000},   {"attention_adscost_dec_delta", 10000},
    {"attention_roas_inc_base_days", 21},     {"attention_roas_dec_base_days", 21},
    {"attention_roas_inc_target_days", 3},    {"attention_roas_dec_target_days", 3},
    {"attention_roas_inc_delta", 100},        {"attention_roas_dec_delta", 100},
}};

// Day counts reach back at most ten years; a window of 0 days would divide by zero.
constexpr int64_t kMaxDays = 3660;

// The pointer leads into the constant table, so it stays valid for the whole run; an unknown name
// gives nullptr.
const Threshold* threshold(std::string_view name) {
  for (const auto& t : kThresholds)
    if (t.name == name) return &t;
  return nullptr;
}

// Why `value` cannot be this threshold, or an empty text.
std::string refusal(const Threshold& t, int64_t value) {
  // Both the form and the reading of stored rows go through this check, so a value the form
  // accepts is also accepted when it is read back.
  if (t.name.ends_with("_days")) {
    if (value < 1 || value > kMaxDays)
      return std::string(t.name) + " is a number of days from 1 to " + numfmt::F(kMaxDays);
  } else if (value < 0) {
    return std::string(t.name) + " must be 0 or more";
  }
  return {};
}

using Thresholds = std::map<std::string, int64_t, std::less<>>;

// Starts from every default and lets acceptable stored rows replace them, so the result holds
// every name in kThresholds whatever the table contains.
Thresholds read_thresholds() {
  Thresholds values;
  for (const auto& t : kThresholds) values.emplace(t.name, t.fallback);
  auto db = store::db_conn();
  SQLite::Statement q(db, "SELECT report, value FROM attention_value");
  while (q.executeStep()) {
    const Threshold* t = threshold(text_of(q.getColumn(0)));
    // Rows under names that are not thresholds are ignored.
    if (t == nullptr) continue;
    const auto& c = q.getColumn(1);
    // Rows written before the form was checked may hold anything: those keep the default.
    std::optional<int64_t> v;
    // SQLite types each value, not the column, so a number may come back as an integer or as text
    // such as "21". A real number or a null sets nothing and leaves the default.
    if (c.isInteger())
      v = c.getInt64();
    else if (c.isText())
      if (auto parsed = parse::whole(c.getString())) v = *parsed;
    if (v && refusal(*t, *v).empty()) values[std::string(t->name)] = *v;
  }
  return values;
}

// There is no check for a missing name: `name` must be one of kThresholds and `t` must come from
// read_thresholds.
int64_t get(const Thresholds& t, const std::string& name) { return t.find(name)->second; }

// ---- lists ----

// Empty for the list, "count" for its length; anything else is refused.
Status known_mode(const std::string& mode) {
  if (mode.empty() || mode == "count") return ok();
  return fail("mode is empty (the list) or count, not \"" + mode + "\"");
}

// Compares each option's stock with its average daily sales over the base window. With base 21 and
// target 10, 42 units sold give 200 hundredths (2.00 a day); a stock of 20 is listed with 10 days
// left, a stock of 21 is not.
ordered_json stock_list(const std::string& account, const Thresholds& th, bool count) {
  const int64_t base = get(th, "attention_stock_base_days");
  const int64_t target = get(th, "attention_stock_target_days");
  const store::TextByKey optnames = store::optNameByOpt();
  const store::CodeByKey thumbs = store::thumbByPrd("all");
  const store::NumberByKey stocks = store::stockByOpt("all");

  // Rows with a null, zero or negative quantity do not count as sales. An option found under
  // several product codes is reported once, under the largest code.
  std::string sql =
      "SELECT optcode, MAX(prdcode), SUM(orderq) FROM total"
      " WHERE orderdate >= ?1 AND orderq > 0 AND prdcode <> ?2";
  // The filter and bind_account below must get the same account and the same parameter number, or
  // the text of the query and its bindings no longer match.
  sql += account_filter(account, "account", 3);
  sql += " GROUP BY optcode";
  auto db = store::db_conn();
  SQLite::Statement q(db, sql);
  q.bind(1, store::cal_date(base));
  q.bind(2, kUnknownProduct);
  bind_account(q, 3, account);

  struct Entry {
    std::string optcode, prdcode;
    int64_t stock = 0;
    double avg = 0;
    int64_t days = 0;
  };
  std::vector<Entry> listed;
  while (q.executeStep()) {
    const std::string optcode = text_of(q.getColumn(0));
    const std::string prdcode = text_of(q.getColumn(1));
    auto name = optnames.find(optcode);
    // Options without a name, or whose name contains this marker text, are left out of both the
    // list and the count.
    if (name == optnames.end() || !name->second || name->second->empty() ||
        name->second->find("자동생성") != std::string::npos)
      continue;
    // The records below use thumbs.at(), which throws for a missing key; this check guarantees the
    // key is there.
    if (thumbs.find(prdcode) == thumbs.end()) continue;
    // The average in hundredths of a unit, the rest dropped; compared in whole numbers.
    const int64_t avg_hundredths = won(q.getColumn(2)) * 100 / base;
    // A missing or null stock counts as 0. Such an option passes the next comparison and is listed
    // with 0 days left.
    auto s = stocks.find(optcode);
    const int64_t stock = s == stocks.end() ? 0 : s->second.value_or(0);
    // Keeps the option when stock <= average x target, with both sides in hundredths. Equality is
    // kept: 200 x 10 against 20 x 100.
    if (avg_hundredths * target < stock * 100) continue;
    // The division cannot meet a zero average: a positive stock only gets past the comparison
    // above when the average is above zero. Halves go to the even number, so 5 units at 2.00 a day
    // are 2.5 and show as 2.
    const int64_t days = stock <= 0 ? 0
                                    : static_cast<int64_t>(numfmt::round_half_even(
                                          double(stock) * 100 / double(avg_hundredths)));
    listed.push_back({optcode, prdcode, stock, double(avg_hundredths) / 100, days});
  }
  // The length is taken after all filters, so it equals the length of the list; the sorting and
  // the name lookups below are not needed for it.
  if (count) return listed.size();

  // Options with the same number of days keep the order in which the query returned them.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Entry& a, const Entry& b) { return a.days < b.days; });
  const store::TextByKey prdnames = store::prdNameByPrd("all");
  const store::TextByKey deltypes = store::delTypeByOpt("all");
  // A missing key and a stored null both become an empty text.
  auto or_empty = [](const store::TextByKey& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second.value_or("");
  };
  ordered_json out = ordered_json::array();
  for (const auto& e : listed)
    out.push_back({{"prdcode", e.prdcode},
                   {"prdname", or_empty(prdnames, e.prdcode)},
                   {"thumb", thumbs.at(e.prdcode)},
                   {"deltype", or_empty(deltypes, e.optcode)},
                   {"optname", or_empty(optnames, e.optcode)},
                   {"stock", e.stock},
                   {"avg_orderq", e.avg},
                   {"estimatesoldout", e.days}});
  return out;
}

// Products a list leaves out whatever their change: those without ad cost in the base window, or
// those whose target figure is 0. The second is tested after the division by days, so a sum of 2
// over 3 days also counts as 0.
enum class Skip { kNothing, kBaseAdscostZero, kTargetZero };

// A trend list: a daily average (or ROAS) over the target window against the base window.
struct Trend {
  TrendList list;
  // Serves as the prefix of the three threshold keys, as the operation name and, with "_cnt"
  // added, as the key of the dashboard count.
  std::string_view name;  // attention_<measure>_<inc|dec>
  const char* measure;    // column of the per-window sums (window_sums below); nullptr for ROAS
  bool increase;          // change = target - base, else base - target
  Skip skip;
  // Limits the target ROAS to rows with ad cost above 0; the base ROAS still takes every row. With
  // one row of cost 10 and revenue 50 and another of cost 0 and revenue 40, the paid rows give 500
  // and all rows 900.
  bool roas_target_paid_rows_only = false;
};

// The order of the rows sets the order of the dashboard counts and of the registered operations. A
// new TrendList value needs a row here, or attention_trend throws for it.
constexpr std::array<Trend, 8> kTrends = {{
    {TrendList::attention_amount_inc, "attention_amount_inc", "amount", true, Skip::kNothing},
    {TrendList::attention_amount_dec, "attention_amount_dec", "amount", false, Skip::kNothing},
    {TrendList::attention_margin_inc, "attention_margin_inc", "margin", true, Skip::kNothing},
    {TrendList::attention_margin_dec, "attention_margin_dec", "margin", false, Skip::kNothing},
    {TrendList::attention_adscost_inc, "attention_adscost_inc", "adscost", true,
     Skip::kBaseAdscostZero},
    {TrendList::attention_adscost_dec, "attention_adscost_dec", "adscost", false,
     Skip::kTargetZero},
    {TrendList::attention_roas_inc, "attention_roas_inc", nullptr, true, Skip::kBaseAdscostZero,
     true},
    {TrendList::attention_roas_dec, "attention_roas_dec", nullptr, false, Skip::kTargetZero},
}};

// Figures are daily averages, or whole percents for ROAS. In a listed entry `change` is never
// negative, since it reached a delta of 0 or more.
struct TrendEntry {
  std::string prdcode;
  int64_t base = 0, target = 0, change = 0;
};

// A product's sums per day, then per slice: the days between two neighbouring window starts.
// Every window of every list is a run of slices, so the rows are read and summed once whatever
// the number of lists: summing each window of each list straight from the rows (32 conditional
// sums per row with the nine lists) cost the dashboard most of its time on a big store.
constexpr const char* kDaySums =
    "SUM(COALESCE(orderamount, 0) + COALESCE(shipamount, 0)) AS amount, SUM(margin) AS margin,"
    " SUM(adscost) AS adscost, SUM(adsorderamount) AS adsorderamount,"
    " SUM(CASE WHEN adscost > 0 THEN adscost END) AS paid_adscost,"
    " SUM(CASE WHEN adscost > 0 THEN adsorderamount END) AS paid_adsorderamount,"
    " COUNT(*) AS row_count";
// Repeats the column names of kDaySums, because the outer query picks its columns by name:
// Trend::measure and the "paid_" prefix must fit these aliases.
constexpr const char* kSliceSums =
    "SUM(amount) AS amount, SUM(margin) AS margin, SUM(adscost) AS adscost,"
    " SUM(adsorderamount) AS adsorderamount, SUM(paid_adscost) AS paid_adscost,"
    " SUM(paid_adsorderamount) AS paid_adsorderamount, SUM(row_count) AS row_count";

// The entries of every given trend list, from one pass over the rows of the widest window. The
// order within a list is the database's, as read.
std::vector<std::vector<TrendEntry>> trend_lists(const std::vector<const Trend*>& trends,
                                                 const std::string& account, const Thresholds& th) {
  struct Windows {
    int64_t base, target, delta;
    std::string target_day, base_day;
  };
  // Runs parallel to `trends`: windows[i] belongs to trends[i], and so does lists[i] in the
  // result.
  std::vector<Windows> windows;
  std::vector<std::string> starts;  // every window's first day, latest first
  for (const Trend* t : trends) {
    const std::string key(t->name);
    const int64_t base = get(th, key + "_base_days"), target = get(th, key + "_target_days");
    windows.push_back(
        {base, target, get(th, key + "_delta"), store::cal_date(target), store::cal_date(base)});
    starts.push_back(windows.back().target_day);
    starts.push_back(windows.back().base_day);
  }
  // std::unique only removes neighbours, so the sort has to come first. Windows of 1, 3, 8 and 23
  // days leave four starts, and with them the slices 0 to 3.
  std::sort(starts.begin(), starts.end(), std::greater<>());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  // A row's slice is the number of window starts after its day; a window that starts on
  // starts[k] holds the slices 0 to k.
  auto last_slice = [&](const std::string& first_day) {
    return std::to_string(std::find(starts.begin(), starts.end(), first_day) - starts.begin());
  };
  // With a single start every selected row lies in every window, so a constant does; a CASE
  // without a WHEN would not be valid SQL.
  std::string slice = "0";
  if (starts.size() > 1) {
    slice = "CASE";
    // The oldest start gets no WHEN: the WHERE clause already cuts off earlier rows, so the rest
    // falls to ELSE. With starts 2024-01-01, 2023-12-30, 2023-12-25 and 2023-12-10, a row of
    // 2023-12-26 fails the first two tests and gets slice 2.
    for (size_t k = 0; k + 1 < starts.size(); ++k)
      slice += " WHEN orderdate >= ?" + std::to_string(k + 1) + " THEN " + std::to_string(k);
    slice += " ELSE " + std::to_string(starts.size() - 1) + " END";
  }
  // The starts take the parameters 1 to n, and the last of them, the oldest day, also bounds the
  // rows read. The placeholder product and the account follow.
  const int from = static_cast<int>(starts.size());
  const int placeholder = from + 1, account_param = from + 2;

  std::string columns;
  for (size_t i = 0; i < trends.size(); ++i) {
    const Trend& t = *trends[i];
    const std::string in_target = "slice <= " + last_slice(windows[i].target_day);
    const std::string in_base = "slice <= " + last_slice(windows[i].base_day);
    // Without an ELSE the sum is NULL when no slice matches.
    auto sum = [](const std::string& when, const std::string& column) {
      return "SUM(CASE WHEN " + when + " THEN " + column + " END)";
    };
    if (t.measure != nullptr) {
      columns += ", " + sum(in_target, t.measure) + ", " + sum(in_base, t.measure);
    } else {
      // ROAS from the integer sums: a whole percent, truncated; 0 without ad cost.
      auto roas = [&](const std::string& when, const char* prefix) {
        return ", COALESCE(CAST(" + sum(when, std::string(prefix) + "adsorderamount") +
               " * 100 / " + sum(when, std::string(prefix) + "adscost") + " AS INTEGER), 0)";
      };
      columns += roas(in_target, t.roas_target_paid_rows_only ? "paid_" : "");
      columns += roas(in_base, "");
    }
    // Completes four columns per trend: target, base, ad cost in the base window and row count in
    // the base window. The reading loop relies on this number and order.
    columns += ", " + sum(in_base, "adscost") + ", " + sum(in_base, "row_count");
  }
  // Day by product first, in the order of the date index (no sorting of the rows), then the
  // days of each slice, then the slices of each window.
  std::string days = "SELECT prdcode, " + slice + " AS slice, " + kDaySums +
                     " FROM total WHERE orderdate >= ?" + std::to_string(from) +
                     " AND prdcode <> ?" + std::to_string(placeholder);
  days += account_filter(account, "account", account_param);
  days += " GROUP BY orderdate, prdcode";
  const std::string slices = std::string("SELECT prdcode, slice, ") + kSliceSums + " FROM (" +
                             days + ") GROUP BY prdcode, slice";
  const std::string sql =
      "SELECT prdcode" + columns + " FROM (" + slices + ") GROUP BY prdcode ORDER BY prdcode";

  auto db = store::db_conn();
  SQLite::Statement q(db, sql);
  for (size_t k = 0; k < starts.size(); ++k) q.bind(static_cast<int>(k + 1), starts[k]);
  q.bind(placeholder, kUnknownProduct);
  bind_account(q, account_param, account);

  std::vector<std::vector<TrendEntry>> lists(trends.size());
  while (q.executeStep()) {
    const std::string prdcode = text_of(q.getColumn(0));
    for (size_t i = 0; i < trends.size(); ++i) {
      const Trend& t = *trends[i];
      const Windows& w = windows[i];
      // Column 0 is the product code; each trend then owns the next four columns.
      const int c = 1 + 4 * static_cast<int>(i);
      // The query covers the widest window of all given lists, so a product can appear here only
      // because of another list's window. Without this line it would enter with a base of 0.
      if (won(q.getColumn(c + 3)) == 0) continue;  // no rows in the base window
      int64_t target = won(q.getColumn(c));
      int64_t base = won(q.getColumn(c + 1));
      if (t.measure != nullptr) {
        // Divides by the length of the window, not by the days with sales, and drops the fraction:
        // 15,000 over 23 days is 652. ROAS is a ratio and is not divided.
        target /= w.target;
        base /= w.base;
      }
      if (t.skip == Skip::kBaseAdscostZero && won(q.getColumn(c + 2)) == 0) continue;
      if (t.skip == Skip::kTargetZero && target == 0) continue;
      const int64_t change = t.increase ? target - base : base - target;
      // Reaching the delta is enough, so with a delta of 0 an unchanged product is listed too.
      if (change >= w.delta) lists[i].push_back({prdcode, base, target, change});
    }
  }
  return lists;
}

// Puts the largest change first; equal changes keep the product code order of the query. Unlike
// the stock list, a product without a thumb or name stays in, with empty texts.
ordered_json trend_records(std::vector<TrendEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TrendEntry& a, const TrendEntry& b) { return a.change > b.change; });
  const store::CodeByKey thumbs = store::thumbByPrd("all");
  const store::TextByKey names = store::prdNameByPrd("all");
  ordered_json out = ordered_json::array();
  for (const auto& e : entries) {
    auto thumb = thumbs.find(e.prdcode);
    auto name = names.find(e.prdcode);
    out.push_back({{"prdcode", e.prdcode},
                   {"thumb", thumb == thumbs.end() ? "" : thumb->second},
                   {"prdname", name == names.end() ? "" : name->second.value_or("")},
                   {"base_value", numfmt::F(e.base)},
                   {"target_value", numfmt::F(e.target)},
                   {"delta_value", numfmt::F(e.change)}});
  }
  return out;
}

// Runs the shared query with one trend only, so lists[0] is the whole answer. An unknown mode is
// refused before the store is read.
Result<ordered_json> trend(const Trend& t, const std::string& account, const std::string& mode) {
  if (auto known = known_mode(mode); !known) return known.failure();
  auto lists = trend_lists({&t}, account, read_thresholds());
  if (mode == "count") return ordered_json(lists[0].size());
  return trend_records(std::move(lists[0]));
}

}  // namespace

Result<ordered_json> attention_prd_value() {
  const Thresholds values = read_thresholds();
  ordered_json out = ordered_json::object();
  // The lookup cannot miss, because read_thresholds fills in every name of this table.
  for (const auto& t : kThresholds) out[std::string(t.name)] = values.find(t.name)->second;
  return out;
}

// Works in two steps: all fields are checked and collected first, then written in one transaction,
// so a refused field leaves the stored values as they were.
Result<std::string> change_attention_vals(const std::map<std::string, std::string>& form) {
  static constexpr std::array<std::string_view, 9> kLists = {
      "stock",       "amount_inc",  "amount_dec", "margin_inc", "margin_dec",
      "adscost_inc", "adscost_dec", "roas_inc",   "roas_dec"};
  auto name = form.find("attention_name");
  if (name == form.end() || std::find(kLists.begin(), kLists.end(), name->second) == kLists.end())
    return fail("the thresholds form names no watch list (attention_name \"" +
                (name == form.end() ? std::string() : name->second) + "\")");
  std::vector<std::pair<std::string, int64_t>> rows;
  for (const auto& [field, value] : form) {
    if (field == "attention_name") continue;
    const Threshold* t = threshold(field);
    if (t == nullptr) return fail("\"" + field + "\" is not a watch-list threshold");
    const auto v = parse::whole(value);
    if (!v) return fail(field + " must be a whole number, not \"" + value + "\"");
    if (auto why = refusal(*t, *v); !why.empty()) return fail(why);
    rows.emplace_back(field, *v);
  }
  auto db = store::db_conn();
  // Rolls back when it is destroyed without a commit, so an exception in the loop stores none of
  // the rows.
  SQLite::Transaction tx(db);
  SQLite::Statement up(db,
                       "INSERT INTO attention_value (report, value) VALUES (?, ?)"
                       " ON CONFLICT (report) DO UPDATE SET value = excluded.value");
  for (const auto& [field, value] : rows) {
    up.bind(1, field);
    up.bind(2, value);
    up.exec();
    // The statement has to be reset before it can take the values of the next row.
    up.reset();
  }
  tx.commit();
  return name->second;
}

Result<ordered_json> attention_stock(const std::string& account, const std::string& mode) {
  if (auto known = known_mode(mode); !known) return known.failure();
  return stock_list(account, read_thresholds(), mode == "count");
}

Result<ordered_json> attention_trend(TrendList list, const std::string& account,
                                     const std::string& mode) {
  for (const auto& t : kTrends)
    if (t.list == list) return trend(t, account, mode);
  // A missing table row is a programming error, not a user's mistake, so it is thrown instead of
  // returned as a failure.
  throw std::logic_error("a trend list without its row in the table");
}

// Uses one reading of the thresholds for all nine counts, so a change saved meanwhile cannot mix
// old and new limits in one answer.
Result<ordered_json> attention_prd(const std::string& account) {
  const Thresholds th = read_thresholds();
  std::vector<const Trend*> all;
  for (const auto& t : kTrends) all.push_back(&t);
  const auto lists = trend_lists(all, account, th);
  ordered_json out = ordered_json::object();
  out["attention_stock_cnt"] = stock_list(account, th, true);
  // trend_lists answers in the order of `all`, so the same index gives the name and its entries.
  for (size_t i = 0; i < all.size(); ++i) out[std::string(all[i]->name) + "_cnt"] = lists[i].size();
  return out;
}

// Registers each list with its default arguments: account "all" and, where a mode exists, the
// empty mode that returns the records.
std::vector<Operation> watch_list_operations() {
  std::vector<Operation> ops;
  ops.push_back(
      {"attention_prd_value", {}, [](const OperationArgs&) { return attention_prd_value(); }});
  ops.push_back({"attention_stock", {{"account", "all"}, {"mode", ""}}, [](const OperationArgs& a) {
                   return attention_stock(a.text("account"), a.text("mode"));
                 }});
  for (const auto& t : kTrends) {
    // The handler keeps a reference to the table row. That holds after this function returns
    // because kTrends lives for the whole run; a local copy of the row would not.
    ops.push_back(
        {std::string(t.name), {{"account", "all"}, {"mode", ""}}, [&t](const OperationArgs& a) {
           return trend(t, a.text("account"), a.text("mode"));
         }});
  }
  ops.push_back({"attention_prd", {{"account", "all"}}, [](const OperationArgs& a) {
                   return attention_prd(a.text("account"));
                 }});
  return ops;
}

}  // namespace plumaro::reports
