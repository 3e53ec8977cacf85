/*
 * Reads whole numbers from text by one strict rule; the two variants call whole() and differ only
 * in answering bad input with a fallback or an exception.
 */
#include "common/parse.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace plumaro::parse {

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

Result<int64_t> whole(std::string_view text) {
  std::string_view s = text;
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // from_chars takes '-' but not '+'; a '+' followed by another sign must still fail.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-') s.remove_prefix(1);
  int64_t value = 0;
  // from_chars stops quietly at the first character that is no digit: "12a" yields 12 with p at
  // the 'a'. Hence the check that p reached the end; overflow shows in ec.
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) {
    return fail("not a whole number: \"" + std::string(text) + "\"");
  }
  return value;
}

int64_t whole_or(std::string_view text, int64_t fallback, int64_t low, int64_t high) {
  auto v = whole(text);
  return v && *v >= low && *v <= high ? *v : fallback;
}

int64_t whole_or_throw(std::string_view text) {
  auto v = whole(text);
  if (!v) throw std::invalid_argument(v.error());
  return *v;
}

}  // namespace plumaro::parse
