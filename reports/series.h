// The one builder of chart and table series. A series is a list of points (a key to match rows
// by and a label to show) and, per figure, one value per point; a point without rows holds 0.
//
// The report period's series (product sales, period reports, product and group ads): one point
// per day of the period (key YYYY-MM-DD, label MM-DD), or for a `year` period the months of that
// calendar year (key and label YYYY-MM) from the first to the last month that has rows, all
// twelve when none has. The dashboard builds its month-of-days and year-of-months series from
// the same pieces with its own labels.
//
// Usage: group an aggregate query by the grouping's key and select the figures in order.
//
//   auto g = period_grouping(period, "orderdate");
//   SQLite::Statement q(db, "SELECT " + g.key_sql + ", SUM(orderamount), SUM(margin) FROM total"
//                           " WHERE orderdate BETWEEN ? AND ? AND prdcode = ? GROUP BY 1");
//   q.bind(1, g.first_day); q.bind(2, g.last_day); q.bind(3, prdcode);
//   Series s = period_series(period, {"amount", "margin"}, q);
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/period.h"

namespace plumaro::reports {

struct SeriesPoint {
  std::string key;
  std::string label;
};

// A row of a series query already read: the point key, then one value per figure (none for NULL).
struct SeriesRow {
  std::string key;
  std::vector<std::optional<double>> values;
};

class Series {
 public:
  Series(std::vector<SeriesPoint> points, const std::vector<std::string>& figures);

  [[nodiscard]] const std::vector<SeriesPoint>& points() const { return points_; }
  [[nodiscard]] size_t size() const { return points_.size(); }
  // The figure's values, one per point. Throws std::out_of_range for a figure not declared.
  [[nodiscard]] const std::vector<double>& operator[](const std::string& figure) const {
    return values_.at(figure);
  }
  [[nodiscard]] std::vector<double>& operator[](const std::string& figure) {
    return values_.at(figure);
  }
  // The labels, in point order.
  [[nodiscard]] std::vector<std::string> labels() const;

  // Adds each row of `query` (column 0 the point key, then one column per figure in declared
  // order; NULL counts as 0) to its point. Rows whose key is no point are ignored.
  void add_rows(SQLite::Statement& query);
  // Adds one row read before (the same rule).
  void add_row(const SeriesRow& row);

 private:
  std::vector<SeriesPoint> points_;
  std::vector<std::string> figures_;
  std::map<std::string, std::vector<double>> values_;
  std::map<std::string, size_t, std::less<>> index_;
};

// What to group by and which days to select for a period's series.
struct SeriesGrouping {
  std::string key_sql;  // substr(<column>, 1, 10) for days, substr(<column>, 1, 7) for months
  std::string first_day;
  std::string last_day;
};
// `date_column` is a column name of the caller's own query (never input).
[[nodiscard]] SeriesGrouping period_grouping(const Period& period, std::string_view date_column);

// The period's series from `query`, grouped as period_grouping says.
[[nodiscard]] Series period_series(const Period& period, const std::vector<std::string>& figures,
                                   SQLite::Statement& query);

// The same series from rows read before, in the query's order (a caller that reads the period once
// for more than one record).
[[nodiscard]] Series period_series(const Period& period, const std::vector<std::string>& figures,
                                   const std::vector<SeriesRow>& rows);

// Every day from `first` to `last` (YYYY-MM-DD, both included), labelled by `label_from` (the
// first character of the label within the day text; 5 gives MM-DD, 8 gives DD).
[[nodiscard]] std::vector<SeriesPoint> day_points(const std::string& first, const std::string& last,
                                                  size_t label_from = 5);
// Months `first_month` to `last_month` of `year` (YYYY), keyed YYYY-MM; labelled YYYY-MM, or with
// `korean_label` "1월".."12월".
[[nodiscard]] std::vector<SeriesPoint> month_points(const std::string& year, int first_month,
                                                    int last_month, bool korean_label = false);

}  // namespace plumaro::reports
