/*
 * Joins the operation lists of the summaries, the group report and the history, in that order,
 * into one list built on first use.
 */
#include "ads/operations.h"

#include "ads/group_report.h"
#include "ads/history.h"
#include "ads/summaries.h"

namespace plumaro::ads {

const std::vector<Operation>& ads_operations() {
  static const std::vector<Operation> all = [] {
    std::vector<Operation> ops;
    for (auto* family : {&summaries_operations, &group_report_operations, &history_operations})
      for (auto& op : family()) ops.push_back(std::move(op));
    return ops;
  }();
  return all;
}

}  // namespace plumaro::ads
