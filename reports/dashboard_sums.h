// The dashboard's reads of the daily totals, shared by its summary, lists and charts: sums over a
// range of days. Internal to the dashboard's files.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdint>
#include <string>

#include "reports/figures.h"

namespace plumaro::reports {

inline constexpr const char* kPlaceholderProduct = "99999999";

// Sums of total's rows; a sum over no rows or over NULLs is 0.
struct DashboardSums {
  int64_t rows = 0;
  double sales = 0;  // orderamount + shipamount
  double margin = 0;
  double adscost = 0;
  double adsrev = 0;  // adsorderamount
  double sellfee = 0;
  double jetcost = 0;
  double storagefee = 0;
  double returnfee = 0;
  double compensation = 0;
  std::string min_day;  // smallest and greatest orderdate of the rows; empty without rows
  std::string max_day;

  // What the marketplace keeps of the sales: fees, ad cost, jet cost, storage and return fees.
  [[nodiscard]] double deductions() const {
    return sellfee + adscost + jetcost + storagefee + returnfee;
  }
};

// The account's rows from `first` to `last` (days, both included): rows, sales, margin, ad cost
// and revenue, first and last day; the fees are left 0.
[[nodiscard]] DashboardSums day_sums(SQLite::Database& db, const std::string& account,
                                     const std::string& first, const std::string& last);
// The account's rows of a month (YYYY-MM) or a year (YYYY), from the month rollup: every sum;
// no first and last day.
[[nodiscard]] DashboardSums month_sums(SQLite::Database& db, const std::string& account,
                                       const std::string& month);
[[nodiscard]] DashboardSums year_sums(SQLite::Database& db, const std::string& account,
                                      const std::string& year);

// (whole part of revenue) / (whole part of cost) x 100, rounded half to even; 0 without cost.
[[nodiscard]] double whole_roas(double revenue, double cost);

}  // namespace plumaro::reports
