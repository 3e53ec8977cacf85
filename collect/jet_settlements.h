// The jet settlement reports: five kinds of workbook per settlement period, requested on the
// settlement page, downloaded from its list of requested workbooks, renamed to
// {account}_jet_{start}~{end}_{kind}.xlsx and imported kind by kind.
#pragma once

#include <optional>
#include <string>

#include "collect/routine.h"

namespace plumaro::collect {

// Requests the reports still missing today. No value: the page lists no settlement period (the
// portal's "no-order"); otherwise the address of the list of requested workbooks.
[[nodiscard]] Result<std::optional<std::string>> request_settlement_reports(Routine& r);
// Downloads and imports every report requested in the last 1.9 hours that is not imported today;
// the first refused import ends it (the reports imported before it stay imported and logged).
[[nodiscard]] Status download_settlement_reports(Routine& r, const std::string& list_address);

}  // namespace plumaro::collect
