/*
 * Keeps two views of the same points, rows of display text and one series of raw values per key;
 * add() takes the points in order, and with_totals() then moves both views out, which ends the
 * table's use.
 */
#include "ads/period_table.h"

#include "common/numfmt.h"

namespace plumaro::ads {

using nlohmann::ordered_json;

PeriodTable::PeriodTable(std::vector<std::string> keys) : keys_(std::move(keys)) {
  // Created up front, so a period without points still gives each key an empty series.
  for (const auto& k : keys_) chart_[k] = ordered_json::array();
}

void PeriodTable::add(const std::vector<ordered_json>& figures) {
  ordered_json point = ordered_json::object();
  for (size_t k = 0; k < keys_.size(); ++k) {
    const auto& v = figures.at(k);
    point[keys_[k]] = v.is_string()           ? v.get<std::string>()
                      : v.is_number_integer() ? numfmt::F(v.get<int64_t>())
                                              : numfmt::F(v.get<double>());
    chart_[keys_[k]].push_back(v);
  }
  table_.push_back(std::move(point));
}

ordered_json PeriodTable::with_totals(ordered_json totals) && {
  return ordered_json{{"total_datas", std::move(totals)},
                      {"table_datas", std::move(table_)},
                      {"chart_datas", std::move(chart_)}};
}

}  // namespace plumaro::ads
