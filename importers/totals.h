// The daily totals: one row of table `total` per day and option, and the margin of every row of
// the recent window. The importers write parts of `total` themselves (ad figures, jet storage and
// return fees, compensation and loss); totalUpdate adds the sales and their costs from the order
// tables and then computes the margin, which every report only sums.
#pragma once

#include <string>

#include "common/result.h"

namespace plumaro::importers {

// Days before today that the recompute covers: from today - kTotalWindowDays on. Older rows keep
// the figures they were last computed with.
inline constexpr int kTotalWindowDays = 14;

// Recomputes the account's totals of the window in five steps, each committed on its own:
// returned units of seller-shipped options, seller-shipped sums, jet sums, product cost, and the
// margin of every row of the window (of every account):
//
//   margin = orderamount + shipamount + compensation - sellfee - adscost - prdcost
//            - realshipcost - jetcost - returnfee - storagefee - loss_prdcost   (missing = 0)
//
// Any error fails it, and the steps already committed stay. Running it twice on the same order
// tables gives the same figures.
Status totalUpdate(const std::string& account);

}  // namespace plumaro::importers
