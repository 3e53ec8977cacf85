/*
 * Joins the operation lists of the report families into one vector, built on the first call and
 * kept until the program ends. Callers share that vector by reference, so a pointer to one of its
 * operations stays valid.
 */
#include "reports/operations.h"

#include "reports/dashboard.h"
#include "reports/margin_model.h"
#include "reports/notice.h"
#include "reports/period_reports.h"
#include "reports/product_ads.h"
#include "reports/product_detail.h"
#include "reports/rankings.h"
#include "reports/settled.h"
#include "reports/today.h"
#include "reports/watch_lists.h"

namespace plumaro::reports {

namespace {

void append(std::vector<Operation>& all, std::vector<Operation> more) {
  for (auto& op : more) all.push_back(std::move(op));
}

}  // namespace

const std::vector<Operation>& report_operations() {
  // The initialiser of a local static runs once, even when several threads make the first call
  // together.
  static const std::vector<Operation> all = [] {
    std::vector<Operation> ops;
    // One line per report family.
    append(ops, notice_operations());
    append(ops, margin_model_operations());
    append(ops, ranking_operations());
    append(ops, watch_list_operations());
    append(ops, product_detail_operations());
    append(ops, period_report_operations());
    append(ops, product_ads_operations());
    append(ops, dashboard_operations());
    append(ops, today_operations());
    append(ops, settled_operations());
    return ops;
  }();
  return all;
}

}  // namespace plumaro::reports
