// Which part of each day's figures the marketplace has billed and which is still Plumaro's own
// estimate, kept beside the daily totals in total_estimate (per day and option) and
// total_estimate_day (per account and day, with the day's margin, charges and ad revenue as the
// totals had them, for the dashboard):
//
// - jetcost_est: the jet fulfilment cost of the day's settled jet sales whose warehousing or
//   shipping cost has not been billed yet (the unit estimate times the quantity);
// - jetcost_billed: the jet fulfilment cost that a warehousing and shipping settlement billed;
// - sellfee_est: the sales fee of seller-shipped options, which Plumaro computes from the fee
//   rates and which no report it collects ever settles.
//
// The jet sales fee, storage and return fees and compensation come from settlements and are
// billed figures; product cost and real shipping cost are the seller's own inputs. Ad revenue
// and returns change a day for a number of days; the reports mark those days from the settings
// (reports/settled.h) rather than storing anything for them.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <string>

#include "common/result.h"

namespace plumaro::importers {

// Rewrites the account's rows of both tables from `from` on, from the rows of total as `db` sees
// them, inside the caller's transaction. totalUpdate does it over its own window in its own
// transaction, so the split always matches the totals beside it and a recompute killed part way
// leaves both as they were.
void write_settled(SQLite::Database& db, const std::string& account, const std::string& from);

// The same over the recompute window of totalUpdate, in a transaction of its own (for a store
// whose totals are up to date and whose split is not).
Status settledUpdate(const std::string& account);

}  // namespace plumaro::importers
