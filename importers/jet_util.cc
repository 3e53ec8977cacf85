/*
 * Turns report cells into the plain texts that the importers work with: codes without a fraction
 * and days as YYYY-MM-DD. Both readers trim the cell's text and test its shape with the same digit
 * check; a day that fits no shape is an error, while an odd code passes through trimmed. The log
 * entry's name is built in one function, which the insert calls too.
 */
#include "importers/jet_util.h"

#include <cctype>

#include "common/clock.h"

namespace plumaro::importers::jetutil {
namespace {

std::string trim(std::string s) {
  auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && space(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && space(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// The length test comes first, so a short text gives false instead of being read past its end.
bool digits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

std::string code_text(const xlsx::Table& t, uint32_t column) {
  if (t.empty(column)) return "";
  const auto& c = t.cell(column);
  if (c.type == xlsx::CellType::kNumber) return std::to_string(t.whole(column));
  std::string s = trim(t.text(column));
  // "123.0" as text, as some exports write numeric IDs.
  constexpr std::string_view kWholeSuffix = ".0";
  // Only digits before the suffix let it go: "123.0" becomes "123", while "A1.0" and ".0" stay.
  if (s.size() > kWholeSuffix.size() && s.ends_with(kWholeSuffix) &&
      digits(s, 0, s.size() - kWholeSuffix.size()))
    s.resize(s.size() - kWholeSuffix.size());
  return s;
}

std::string day_text(const xlsx::Table& t, uint32_t column) {
  std::string s = trim(t.text(column));
  // Both separators must be the same character, and the length is tested before s[4] and s[7] are
  // read. "2025/06/03 14:00" gives 2025-06-03.
  if (digits(s, 0, 4) && s.size() >= 10 && (s[4] == '-' || s[4] == '.' || s[4] == '/') &&
      s[7] == s[4] && digits(s, 5, 2) && digits(s, 8, 2) &&
      (s.size() == 10 || s[10] == ' ' || s[10] == 'T')) {
    return s.substr(0, 4) + "-" + s.substr(5, 2) + "-" + s.substr(8, 2);
  }
  if (s.size() == 8 && digits(s, 0, 8))
    return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
  throw xlsx::Error(t.where(column) + ": cannot read '" + s + "' as a day");
}

std::string settlement_action(const std::string& account, const std::string& start,
                              const std::string& end, const std::string& kind) {
  return account + "_jet_" + start + "~" + end + "_" + kind;
}

void log_settlement(SQLite::Database& db, const std::string& account, const std::string& start,
                    const std::string& end, const std::string& kind) {
  SQLite::Statement q(
      db, "INSERT INTO log (account, actionname, context, logdate) VALUES (?, ?, '', ?)");
  q.bind(1, account);
  q.bind(2, settlement_action(account, start, end, kind));
  q.bind(3, clock::today());
  q.exec();
}

}  // namespace plumaro::importers::jetutil
