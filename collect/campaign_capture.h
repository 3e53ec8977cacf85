// The advertising portal's campaign list with its ad groups, read as the JSON the campaign page
// loads, and the detail of every ad group that changed since it was last read.
#pragma once

#include "collect/routine.h"

namespace plumaro::collect {

// Imports every listing page and changed group, then removes the campaigns the listing no longer
// holds, and logs log_campaign. Campaigns are removed only after a complete listing: a page that
// could not be captured, or a listing that stops while it says more pages follow, ends it with a
// failure and removes nothing.
[[nodiscard]] Status capture_campaigns(Routine& r);

}  // namespace plumaro::collect
