/*
 * Builds chart series by laying out the points first, giving each figure a zero for every point,
 * and then adding rows to the point whose key they carry. period_grouping supplies the key
 * expression and day range for a caller's query, and period_series turns the rows of that query
 * into the series. Both branch on the same year test, so query keys and point keys have the same
 * form. Day periods have fixed points, while a year is summed over twelve months and then cut.
 */
#include "reports/series.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "common/clock.h"

namespace plumaro::reports {

Series::Series(std::vector<SeriesPoint> points, const std::vector<std::string>& figures)
    : points_(std::move(points)), figures_(figures) {
  for (const auto& f : figures_) values_[f].assign(points_.size(), 0.0);
  // emplace keeps the first entry, so if two points share a key, rows go to the earlier one.
  for (size_t i = 0; i < points_.size(); ++i) index_.emplace(points_[i].key, i);
}

std::vector<std::string> Series::labels() const {
  std::vector<std::string> out;
  out.reserve(points_.size());
  for (const auto& p : points_) out.push_back(p.label);
  return out;
}

namespace {

// The row at `query`: the key, then `figures` values.
SeriesRow read_row(SQLite::Statement& query, size_t figures) {
  SeriesRow row{query.getColumn(0).getString(), {}};
  row.values.reserve(figures);
  for (size_t c = 0; c < figures; ++c) {
    // Column 0 is the key, so figure c sits in column c + 1. NULL becomes an empty optional, which
    // the summing code skips.
    const auto col = query.getColumn(static_cast<int>(c + 1));
    row.values.push_back(col.isNull() ? std::nullopt : std::optional(col.getDouble()));
  }
  return row;
}

}  // namespace

void Series::add_rows(SQLite::Statement& query) {
  while (query.executeStep()) add_row(read_row(query, figures_.size()));
}

void Series::add_row(const SeriesRow& row) {
  const auto it = index_.find(row.key);
  if (it == index_.end()) return;
  for (size_t c = 0; c < figures_.size() && c < row.values.size(); ++c) {
    // Adding rather than assigning lets several rows with the same key sum up on one point.
    if (row.values[c]) values_.at(figures_[c])[it->second] += *row.values[c];
  }
}

namespace {

bool year_kind(const Period& p) { return p.type == "year"; }

std::string year_of(const Period& p) { return p.first_day().substr(0, 4); }

}  // namespace

SeriesGrouping period_grouping(const Period& period, std::string_view date_column) {
  const std::string column(date_column);
  if (year_kind(period)) {
    const auto y = year_of(period);
    // Seven characters of the day give YYYY-MM, the key form of month_points. The whole calendar
    // year of the period's first day is selected, whatever the period's own last day is.
    return {"substr(" + column + ", 1, 7)", y + "-01-01", y + "-12-31"};
  }
  return {"substr(" + column + ", 1, 10)", period.first_day(), period.last_day()};
}

Series period_series(const Period& period, const std::vector<std::string>& figures,
                     SQLite::Statement& query) {
  std::vector<SeriesRow> rows;
  while (query.executeStep()) rows.push_back(read_row(query, figures.size()));
  return period_series(period, figures, rows);
}

Series period_series(const Period& period, const std::vector<std::string>& figures,
                     const std::vector<SeriesRow>& rows) {
  if (!year_kind(period)) {
    Series s(day_points(period.first_day(), period.last_day()), figures);
    for (const auto& row : rows) s.add_row(row);
    return s;
  }
  // The months shown depend on which months have rows: collect all twelve, then trim.
  const auto y = year_of(period);
  Series all(month_points(y, 1, 12), figures);
  std::vector<bool> has_rows(12, false);
  for (const auto& row : rows) {
    const auto& key = row.key;
    if (key.size() != 7 || key.compare(0, 4, y) != 0) continue;
    const int m = std::stoi(key.substr(5, 2));
    if (m < 1 || m > 12) continue;
    // A month with a matching row counts even if its values are all NULL or 0, so it can widen the
    // span shown.
    has_rows[m - 1] = true;
    for (size_t c = 0; c < figures.size(); ++c) {
      if (row.values[c]) all[figures[c]][static_cast<size_t>(m - 1)] += *row.values[c];
    }
  }
  const auto first = std::find(has_rows.begin(), has_rows.end(), true);
  if (first == has_rows.end()) return all;
  const int lo = static_cast<int>(first - has_rows.begin());
  // The reverse search counts the months after the last one with rows. Rows in January and March
  // give 9, so hi is 2 and the months shown are 1 to 3.
  const int hi = 11 - static_cast<int>(std::find(has_rows.rbegin(), has_rows.rend(), true) -
                                       has_rows.rbegin());
  Series trimmed(month_points(y, lo + 1, hi + 1), figures);
  for (const auto& f : figures)
    std::copy(all[f].begin() + lo, all[f].begin() + hi + 1, trimmed[f].begin());
  return trimmed;
}

std::vector<SeriesPoint> day_points(const std::string& first, const std::string& last,
                                    size_t label_from) {
  std::vector<SeriesPoint> out;
  const int n = clock::days_between(first, last);
  if (n < 0) return out;
  out.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    auto day = clock::add_days(first, i);
    // The label is cut before the day is moved into the point.
    auto label = day.substr(std::min(label_from, day.size()));
    out.push_back({std::move(day), std::move(label)});
  }
  return out;
}

std::vector<SeriesPoint> month_points(const std::string& year, int first_month, int last_month,
                                      bool korean_label) {
  std::vector<SeriesPoint> out;
  for (int m = first_month; m <= last_month; ++m) {
    char key[16];
    // The month is padded to two digits so that the key equals the query's YYYY-MM text.
    std::snprintf(key, sizeof key, "%s-%02d", year.c_str(), m);
    out.push_back({key, korean_label ? std::to_string(m) + "월" : std::string(key)});
  }
  return out;
}

}  // namespace plumaro::reports
