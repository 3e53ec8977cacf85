// The seller's product list, read as the JSON the product-list page loads (its search request is
// captured on the network log) and imported page by page.
#pragma once

#include "collect/routine.h"

namespace plumaro::collect {

// Captures and imports the products registered since the day before the last successful capture
// (every product the first time) and logs log_prdinformByJson. A page that cannot be captured
// ends it unlogged: the next run starts again from the same day.
[[nodiscard]] Status capture_product_list(Routine& r);

}  // namespace plumaro::collect
