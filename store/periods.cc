/*
 * Turns a period chosen on a page into two counts of days before today, where a larger number is
 * an earlier day and "1" is yesterday. date_select_confirm passes the query and the previous
 * period to choose, and falls back to the previous period when choose throws, so the helpers
 * report bad input by throwing. prd_begin_date gives the earliest day that some choices are held
 * to. get_date_ranges builds the month and year lists from the first day that has totals.
 */
#include "store/periods.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "common/clock.h"
#include "common/parse.h"
#include "store/dates.h"
#include "store/db.h"

namespace plumaro::store {
namespace {

// The first day of the daily totals of every account, if any. The key index of total starts
// with orderdate, so this reads one entry.
std::optional<std::string> first_total_day(SQLite::Database& db) {
  // min() over an empty table still yields one row, holding NULL, so both checks are needed.
  SQLite::Statement q(db, "SELECT min(orderdate) FROM total");
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

std::string ymd(int y, int m, int d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// The reference points into query and is valid as long as that map is.
const std::string& need(const QueryArgs& query, const char* name) {
  auto it = query.find(name);
  if (it == query.end()) throw std::invalid_argument(std::string("query lacks ") + name);
  return it->second;
}

// A day count kept in the session, stepped by one.
int64_t day_count(const std::string& text) {
  const int64_t n = parse::whole_or_throw(text);
  // Checked before choose steps the count by one, so the step is not applied to an arbitrarily
  // large number.
  if (n < -kMostDaysBack || n > kMostDaysBack) throw std::invalid_argument("not a number of days");
  return n;
}

// Nothing later than yesterday can be chosen: 0 (today) and negative counts (future days) become
// "1".
std::string days(int64_t n) { return std::to_string(std::max<int64_t>(n, 1)); }

// Comparing as text gives the later day because the dates are zero-padded and start with the year.
std::string later(const std::string& a, const std::string& b) { return std::max(a, b); }

PeriodChoice choose(const QueryArgs& query, const std::string& prev_start,
                    const std::string& prev_end, const std::string& prev_type,
                    const std::string& prdcode) {
  const std::string& type = need(query, "type");
  // Called on demand, since it queries the database and throws when there is no first day; the
  // move, month and year choices do not use it.
  auto first = [&] {
    auto d = prd_begin_date(prdcode);
    if (!d) throw std::invalid_argument("no first allowed day");
    return *d;
  };
  // The start arrives as a day count and is converted to a date to compare it with the first
  // allowed day. A request for 30 days when data began 10 days ago gives "10" to "1".
  if (type.empty() || type == "total") {
    const std::string start = later(cal_date(need(query, "start_date")), first());
    return {days(reverse_cal_date(start)), "1", type.empty() ? "simple" : "total"};
  }
  if (type == "move") {
    // Here start_date is a direction and not a day count. From a period of "7" to "3", forward
    // gives the single day "2" and back gives the single day "8". Forward from "1" stays at "1".
    if (need(query, "start_date") == "1") {  // one day forward
      const std::string end = days(day_count(prev_end) - 1);
      return {end, end, "modal"};
    }
    const std::string start = days(day_count(prev_start) + 1);  // one day back
    return {start, start, "modal"};
  }
  if (type == "modal") {
    const std::string& s = need(query, "start_date");
    const std::string& e = need(query, "end_date");
    // The text comparison in later() needs well-formed days, so both are checked first.
    if (!is_day(s) || !is_day(e)) throw std::invalid_argument("not a day");
    const std::string f = first();
    return {days(reverse_cal_date(later(s, f))), days(reverse_cal_date(later(e, f))), "modal"};
  }
  if (type == "month") {
    const std::string& month = need(query, "month");
    const size_t hyphen = month.find('-');
    if (hyphen == std::string::npos) throw std::invalid_argument("not a month");
    const int64_t y = parse::whole_or_throw(month.substr(0, 4));
    const int64_t m = parse::whole_or_throw(month.substr(hyphen + 1));
    // Also makes the narrowing to int below lossless.
    if (y < 1 || y > 9999 || m < 1 || m > 12) throw std::invalid_argument("not a month");
    const int yi = static_cast<int>(y), mi = static_cast<int>(m);
    // On 2025-06-20 the month 2025-06 starts 19 days back. Its last day is still ahead, so days()
    // pulls the end to "1".
    return {days(reverse_cal_date(ymd(yi, mi, 1))),
            days(reverse_cal_date(ymd(yi, mi, days_in_month(yi, mi)))), "month"};
  }
  if (type == "year") {
    const int64_t y = parse::whole_or_throw(need(query, "year"));
    if (y < 1 || y > 9999) throw std::invalid_argument("not a year");
    const int yi = static_cast<int>(y);
    return {days(reverse_cal_date(ymd(yi, 1, 1))), days(reverse_cal_date(ymd(yi, 12, 31))), "year"};
  }
  return {prev_start, prev_end, prev_type};
}

}  // namespace

nlohmann::ordered_json PeriodChoice::to_json() const {
  return {{"start_date", start_date}, {"end_date", end_date}, {"type", type}};
}

nlohmann::ordered_json get_date_ranges() {
  auto db = db_conn();
  std::string begin = first_total_day(db).value_or("");
  // Covers both an empty table and a malformed day; the substr and stoi calls below need a full
  // date.
  if (!is_day(begin)) begin = clock::days_before_today(7);
  const std::string end = clock::days_before_today(1);
  const int by = std::stoi(begin.substr(0, 4)), bm = std::stoi(begin.substr(5, 2));
  const int ey = std::stoi(end.substr(0, 4)), em = std::stoi(end.substr(5, 2));

  nlohmann::ordered_json years = nlohmann::ordered_json::array();
  // At most three years, ending with the year of yesterday.
  for (int y = std::max(by, ey - 2); y <= ey; ++y) years.push_back(std::to_string(y));
  nlohmann::ordered_json months = nlohmann::ordered_json::array();
  // Months are numbered as year * 12 + month - 1, so going back over a new year needs no special
  // case. For 2025-02 the index is 24301; five less is 24296, which reads back as 2024-09, the
  // first of six months.
  const int first_index = std::max(by * 12 + bm - 1, ey * 12 + em - 1 - 5);
  for (int i = first_index; i <= ey * 12 + em - 1; ++i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d", i / 12, i % 12 + 1);
    months.push_back(buf);
  }
  return {{"month_range", months}, {"year_range", years}};
}

// Gives the later of the product's creation day and the first day with totals. An unknown product,
// one without a creation day, or an empty total table gives no day; an empty prdcode uses the
// fixed day below.
std::optional<std::string> prd_begin_date(const std::string& prdcode) {
  auto db = db_conn();
  std::string created = "2020-01-01";
  if (!prdcode.empty()) {
    SQLite::Statement q(db, "SELECT createat FROM prdlist WHERE prdcode = ?");
    q.bind(1, prdcode);
    if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
    created = q.getColumn(0).getString();
  }
  auto first = first_total_day(db);
  if (!first) return std::nullopt;
  return later(created, *first);
}

PeriodChoice date_select_confirm(const QueryArgs& query, const std::string& prev_start,
                                 const std::string& prev_end, const std::string& prev_type,
                                 const std::string& prdcode) {
  // With no earlier period to fall back on, the query is ignored and the seven days up to
  // yesterday are used.
  if (prev_start.empty()) return {"7", "1", "simple"};
  try {
    return choose(query, prev_start, prev_end, prev_type, prdcode);
  } catch (const std::exception&) {
    // A page never shows an error for a period it cannot work out: it keeps the one it has.
    return {prev_start, prev_end, prev_type};
  }
}

}  // namespace plumaro::store
