// Today's live figures as the store holds them: the sums of today's option and campaign rows and
// the two tables behind the today page, over every account. A row counts for today when its
// timestamp text is greater than today's day text (any time of today or of a later day). Filling
// the two tables is the collection's business; these operations only read them.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// {orderamount, adscost, margin, now}: sales of today's option rows, spend of today's campaign
// rows and the margin after that spend, as texts with thousands separators; `now` is the time of
// the latest refresh (the newest log_today entry), else the current local time.
[[nodiscard]] Result<nlohmann::ordered_json> today_render_summary();

// Today's option rows, largest orderamount first: thumb (null when the product has none),
// account, deltype, prdcode, prdname, optcode, optname, orderamount and margin (texts), orderq,
// cancelq, totalq.
[[nodiscard]] Result<nlohmann::ordered_json> table_today_soldprd();

// Today's campaign rows: account, campaigncode, campaignname, groupcode ("" when the campaign has
// not exactly one group), budget, spentbudget, spentrate (spent / budget x 100 rounded half to
// even, 0 without budget).
[[nodiscard]] Result<nlohmann::ordered_json> table_today_campaign();

[[nodiscard]] std::vector<Operation> today_operations();

}  // namespace plumaro::reports
