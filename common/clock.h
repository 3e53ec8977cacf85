// The one clock of the program. "Today" is read at the moment of each call, so a window left
// open past midnight works with the new day. Tests (and the simulator's demo) can pin the clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace plumaro::clock {

using TimePoint = std::chrono::system_clock::time_point;

// The current moment: the pinned one if any, else the system clock.
[[nodiscard]] TimePoint now();

// Local date of now() as YYYY-MM-DD.
[[nodiscard]] std::string today();

// Local moment of now() as YYYY-MM-DD HH:MM:SS.
[[nodiscard]] std::string now_text();

// Local date `days` days before today (negative: after), as YYYY-MM-DD.
[[nodiscard]] std::string days_before_today(int days);

// Pins the clock to a local moment "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD", midnight); an empty
// optional releases it. The environment variable PLUMARO_NOW pins it the same way for a process.
void pin(const std::optional<std::string>& local_moment);

// Parses a local moment text into a time point; throws std::invalid_argument on a bad text.
[[nodiscard]] TimePoint parse_local(const std::string& text);

// Formats a time point as local text with the given strftime format.
[[nodiscard]] std::string format_local(TimePoint t, const char* fmt);

// Day arithmetic on YYYY-MM-DD texts (calendar, no time zone involved).
[[nodiscard]] std::string add_days(const std::string& day, int days);
[[nodiscard]] int days_between(const std::string& from_day, const std::string& to_day);

// RAII pin for tests.
class ScopedPin {
 public:
  explicit ScopedPin(const std::string& local_moment) { pin(local_moment); }
  ~ScopedPin() { pin(std::nullopt); }
  ScopedPin(const ScopedPin&) = delete;
  ScopedPin& operator=(const ScopedPin&) = delete;
};

}  // namespace plumaro::clock
