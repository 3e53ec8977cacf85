/*
 * Joins four operation tables into one list of pointers, built on first use, which
 * find_operation() searches by name for call() to run the match.
 */
#include "app/operations.h"

#include "ads/operations.h"
#include "keywords/analysis.h"
#include "keywords/rank_tracking.h"
#include "reports/operations.h"

namespace plumaro::app {

const std::vector<const Operation*>& operations() {
  // The list keeps pointers into the tables, so they must outlive it; the rank tracking table is
  // held in a static of its own for that.
  static const std::vector<const Operation*> all = [] {
    std::vector<const Operation*> out;
    for (const auto& op : reports::report_operations()) out.push_back(&op);
    for (const auto& op : ads::ads_operations()) out.push_back(&op);
    static const std::vector<Operation> rank_tracking = keywords::rank_tracking_operations();
    for (const auto& op : rank_tracking) out.push_back(&op);
    for (const auto& op : keywords::analysis_operations()) out.push_back(&op);
    return out;
  }();
  return all;
}

const Operation* find_operation(const std::string& name) {
  // The last of a name wins, as `plumaroctl report` always took it.
  const Operation* found = nullptr;
  // No early exit: a name in both the report and analysis tables gives the analysis entry, which
  // is added later.
  for (const auto* op : operations())
    if (op->name == name) found = op;
  return found;
}

Result<nlohmann::ordered_json> call(const std::string& name,
                                    const std::map<std::string, std::string>& args) {
  const Operation* op = find_operation(name);
  if (op == nullptr) return fail(kUnreadable, {"no operation is called " + name});
  return run_operation(*op, args);
}

}  // namespace plumaro::app
