// The price and inventory workbook: requested through the product page's bulk edit, downloaded
// from the request's address (or the download history), renamed to {account}_price_file.xlsx and
// imported.
#pragma once

#include "collect/routine.h"

namespace plumaro::collect {

// Asks the portal for the workbook unless it is in the folder or was requested today, and
// records the request id. Fails naming the step.
[[nodiscard]] Status request_price_workbook(Routine& r);
// Downloads today's requested workbook (waiting up to `rounds`), renames and imports it. A
// workbook the importer refuses is set aside, so that the next run downloads it again.
[[nodiscard]] Status download_price_workbook(Routine& r, Rounds rounds);

}  // namespace plumaro::collect
