// The period picker of every period page (product reports, period reports, ads): one step that
// reads the picker's query, keeps the choice in the session and answers the variables the
// picker's partial (templates/_partials/period_picker.html) shows, and the session's period as
// the table endpoints hand it to the operations. The period follows the one rule of
// reports/period.h (whole days before today, start >= end, a known kind); the operations read it
// back from their argument table by the same rule.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/web_app.h"
#include "reports/period.h"

namespace plumaro::app {

// Operation arguments by name, as call() takes them.
using Args = std::map<std::string, std::string>;

// The period as operation arguments: start, end and type.
[[nodiscard]] Args period_args(const reports::Period& period);
// `args` with the period's arguments added.
[[nodiscard]] Args with_period(const reports::Period& period, Args args);

// Which days a page's period may reach. The product and period reports hold sales, which end
// yesterday: a day they cannot read (today, a day after it, one that is no whole number) falls
// back to 7 days back for the start and 1 for the end. The ads overview takes every period the
// reports' rule takes: its year view ends on the 31st of December. The reach also chooses the
// picker the partial shows (`any_day_reach`): the ads pages' bar reloads their sub-page in place,
// the reports' form navigates.
enum class PeriodReach { through_yesterday, any_day };

// The report period after the period step, and the variables every period page shows.
struct PeriodStep {
  reports::Period period;
  nlohmann::ordered_json vars;  // daterange (or `range_key`), any_day_reach, datetype, ...
};

// Reads the period query of the request (type, start_date, end_date, month, year), keeps the
// choice in the session and answers it. With a product code the period never starts before the
// product's first day. Never fails: a query it cannot read keeps the previous period; a period
// the reports would refuse falls back to the last seven days with a flash saying so.
[[nodiscard]] PeriodStep period_step(Page& p, PeriodReach reach, const std::string& prdcode = "",
                                     const char* range_key = "daterange");

// The session's period as the table endpoints read it after the page's period step: the last
// seven days when the session has none (or one the reports would refuse).
[[nodiscard]] reports::Period session_period(Page& p, PeriodReach reach);

}  // namespace plumaro::app
