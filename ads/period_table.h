// The series part of the account's ad summary and of one ad group's summary: point by point, a
// table of display texts and a chart of plain numbers under the same keys, with the period's
// totals beside them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace plumaro::ads {

class PeriodTable {
 public:
  // `keys` name each point's figures in order; the first is the point's label.
  explicit PeriodTable(std::vector<std::string> keys);

  // One point, its figures in key order: each goes to the chart as it is and to the table as its
  // display text (a text as it stands, a number with thousands separators).
  void add(const std::vector<nlohmann::ordered_json>& figures);

  // {"total_datas": totals, "table_datas": the points' texts, "chart_datas": the numbers by key}.
  [[nodiscard]] nlohmann::ordered_json with_totals(nlohmann::ordered_json totals) &&;

 private:
  std::vector<std::string> keys_;
  nlohmann::ordered_json table_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json chart_ = nlohmann::ordered_json::object();
};

}  // namespace plumaro::ads
