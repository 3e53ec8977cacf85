/*
 * Answers what time it is, from a pinned moment if there is one and from the system clock
 * otherwise, and does calendar arithmetic on day texts. The pin is shared by the whole process and
 * guarded by a mutex; the environment is consulted once, at the first reading, unless pin() was
 * called before. Day arithmetic turns a text into a day count, adds or subtracts, and turns it
 * back, so daylight saving changes cannot shift a date.
 */
#include "common/clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace plumaro::clock {
namespace {
std::mutex g_mu;
std::optional<TimePoint> g_pinned;
bool g_env_checked = false;

std::optional<TimePoint> pinned() {
  std::lock_guard lock(g_mu);
  if (!g_env_checked) {
    g_env_checked = true;
    if (const char* env = std::getenv("PLUMARO_NOW"); env && *env && !g_pinned) {
      g_pinned = parse_local(env);
    }
  }
  return g_pinned;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence
// January 1, and the last line moves the year from 1969 to 1970.
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int>(yoe) + static_cast<int>(era * 400);
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += (m <= 2);
}

int64_t parse_day(const std::string& day) {
  int y = 0;
  unsigned m = 0, d = 0;
  char tail = 0;
  // The ranges are checked here because days_from_civil accepts any numbers.
  if (day.size() < 10 || std::sscanf(day.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) < 3 ||
      m < 1 || m > 12 || d < 1 || d > 31) {
    throw std::invalid_argument("not a day (YYYY-MM-DD): " + day);
  }
  return days_from_civil(y, m, d);
}

std::string day_text(int64_t days) {
  int y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
  return buf;
}
}  // namespace

TimePoint parse_local(const std::string& text) {
  std::tm tm{};
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  // Either a date alone or a date with all three time parts: "2026-03-01 08:30" yields five
  // numbers and is refused.
  if (n != 3 && n != 6) throw std::invalid_argument("not a local moment: " + text);
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime decide whether daylight saving applies at that moment.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) throw std::invalid_argument("not a local moment: " + text);
  return std::chrono::system_clock::from_time_t(t);
}

void pin(const std::optional<std::string>& local_moment) {
  std::optional<TimePoint> t;
  // Parsed before the lock is taken and anything is changed, so a bad text throws and leaves the
  // current pin in place.
  if (local_moment) t = parse_local(*local_moment);
  std::lock_guard lock(g_mu);
  // From here on the environment variable is ignored, so releasing the pin leads to the system
  // clock.
  g_env_checked = true;
  g_pinned = t;
}

TimePoint now() {
  if (auto p = pinned()) return *p;
  return std::chrono::system_clock::now();
}

std::string format_local(TimePoint t, const char* fmt) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

std::string today() { return format_local(now(), "%Y-%m-%d"); }
std::string now_text() { return format_local(now(), "%Y-%m-%d %H:%M:%S"); }
std::string days_before_today(int days) { return add_days(today(), -days); }
std::string add_days(const std::string& day, int days) { return day_text(parse_day(day) + days); }
int days_between(const std::string& from_day, const std::string& to_day) {
  return static_cast<int>(parse_day(to_day) - parse_day(from_day));
}

}  // namespace plumaro::clock
