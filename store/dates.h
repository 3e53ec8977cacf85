// Date helpers shared by the collection, the importers and the reports. Days are YYYY-MM-DD
// texts, "days before today" count back from the local date of common/clock.h (yesterday is 1).
// Functions that take outside text throw std::invalid_argument naming the bad value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plumaro::store {

// True when `text` begins with a real calendar day YYYY-MM-DD (a moment text also qualifies).
[[nodiscard]] bool is_day(const std::string& text);

// Far beyond any report period, and still inside the calendar's years.
inline constexpr int64_t kMostDaysBack = 1'000'000;

// The day `n` days before today. Throws std::invalid_argument beyond kMostDaysBack either way.
[[nodiscard]] std::string cal_date(int64_t n);
// As above for a number held as text; throws std::invalid_argument when it is not a whole number.
[[nodiscard]] std::string cal_date(const std::string& n);

// Today minus `day` in whole calendar days: 0 today, 1 yesterday, negative for future days. Only
// the first ten characters are read, so a moment text counts as its day. Throws
// std::invalid_argument when the text does not begin with a day.
[[nodiscard]] int64_t reverse_cal_date(const std::string& day);

// The day of a text such as "Tue Mar 05 00:00:00 KST 2024" (six blank-separated words: month
// name second, day third, year sixth), as YYYY-MM-DD (midnight of that day). Throws
// std::invalid_argument for any other shape.
[[nodiscard]] std::string str_to_date(const std::string& text);

// Milliseconds since the epoch of the local start (00:00:00.000) and end (23:59:59.999) of a day.
[[nodiscard]] int64_t return_millisecond_start(const std::string& day);
[[nodiscard]] int64_t return_millisecond_end(const std::string& day);

// True when the day after `day` is the first of a month. `format` is a strptime format.
[[nodiscard]] bool is_last_day(const std::string& day, const char* format = "%Y-%m-%d");

// Lower case (ASCII letters) with every white-space character removed, including the no-break
// and ideographic spaces: the normal form of a keyword.
[[nodiscard]] std::string transform_string(const std::string& text);

// Number of days of a month (28 to 31).
[[nodiscard]] int days_in_month(int year, int month);

}  // namespace plumaro::store
