/*
 * Converts between day texts, offsets from today and epoch milliseconds, and strips spacing and
 * case from text. Functions that take a YYYY-MM-DD day pass it through day_of, which relies on
 * parse_ymd to refuse impossible dates before the clock helpers see them. Input that cannot be
 * read as a day or a count throws std::invalid_argument, whereas is_day just answers false.
 */
#include "store/dates.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/clock.h"
#include "common/parse.h"

namespace plumaro::store {
namespace {

struct Ymd {
  int y = 0, m = 0, d = 0;
};

// Looks at the first ten characters only, so "2024-03-05 10:00" passes as 2024-03-05. The digit
// check comes before stoi, which would otherwise accept signs and spaces or throw.
std::optional<Ymd> parse_ymd(const std::string& text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  }
  Ymd v{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
  if (v.m < 1 || v.m > 12 || v.d < 1 || v.d > days_in_month(v.y, v.m)) return std::nullopt;
  return v;
}

// Cuts off whatever follows the date, so callers can append a time of their own.
std::string day_of(const std::string& text) {
  if (!parse_ymd(text)) throw std::invalid_argument("not a day (YYYY-MM-DD): \"" + text + "\"");
  return text.substr(0, 10);
}

int64_t epoch_ms(clock::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

int days_in_month(int year, int month) {
  // Month is 1 to 12. February of 2000 has 29 days (divisible by 400), that of 1900 has 28.
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[(month - 1) % 12];
}

bool is_day(const std::string& text) { return parse_ymd(text).has_value(); }

std::string cal_date(int64_t n) {
  // The range is checked on the 64-bit value, before the cast to int below could change it.
  // Negative counts are accepted down to the same bound.
  if (n < -kMostDaysBack || n > kMostDaysBack) {
    throw std::invalid_argument("not a number of days: " + std::to_string(n));
  }
  return clock::days_before_today(static_cast<int>(n));
}

std::string cal_date(const std::string& n) {
  auto v = parse::whole(n);
  if (!v) throw std::invalid_argument("not a whole number of days: \"" + n + "\"");
  return cal_date(*v);
}

int64_t reverse_cal_date(const std::string& day) {
  return clock::days_between(day_of(day), clock::today());
}

std::string str_to_date(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Expects weekday, month, day, time, zone and year. Only words 1, 2 and 5 are read, so the
  // weekday is not checked against the date and the zone shifts nothing.
  if (words.size() == 6) {
    for (int m = 0; m < 12; ++m) {
      if (words[1] != months[m]) continue;
      auto d = parse::whole(words[2]);
      auto y = parse::whole(words[5]);
      // An impossible day such as Feb 30 leaves the loop and ends in the same throw as an unknown
      // month.
      if (!d || !y || *y < 1 || *y > 9999 || *d < 1 ||
          *d > days_in_month(static_cast<int>(*y), m + 1))
        break;
      char buf[48];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(*y), m + 1,
                    static_cast<int>(*d));
      return buf;
    }
  }
  throw std::invalid_argument("not a date of the form \"Tue Mar 05 00:00:00 KST 2024\": \"" + text +
                              "\"");
}

int64_t return_millisecond_start(const std::string& day) {
  return epoch_ms(clock::parse_local(day_of(day)));
}

int64_t return_millisecond_end(const std::string& day) {
  // The last second is parsed as local time and 999 ms added, rather than 24 hours to the start,
  // so a day with a clock change still ends at its own midnight.
  return epoch_ms(clock::parse_local(day_of(day) + " 23:59:59")) + 999;
}

bool is_last_day(const std::string& day, const char* format) {
  std::tm tm{};
  const char* end = strptime(day.c_str(), format, &tm);
  // The format must use up the whole text; anything left over is refused.
  if (!end || *end != '\0')
    throw std::invalid_argument("not a day in the format " + std::string(format) + ": \"" + day +
                                "\"");
  // tm counts years from 1900 and months from 0: 2024-02-29 is held as 124 and 1, which gives
  // days_in_month(2024, 2) = 29, so true.
  return tm.tm_mday == days_in_month(tm.tm_year + 1900, tm.tm_mon + 1);
}

std::string transform_string(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) continue;
    // The two wide spaces are matched as whole UTF-8 sequences, with the length tested first so
    // that a text ending mid-sequence is not read past its end.
    if (c == 0xC2 && i + 1 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0xA0) {  // U+00A0
      ++i;
      continue;
    }
    if (c == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) == 0x80) {  // U+3000
      // Skips two bytes here and the third through the loop's own ++i.
      i += 2;
      continue;
    }
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

}  // namespace plumaro::store
