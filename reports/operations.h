// Every read operation of the product reports and the dashboard, by name: what `plumaroctl report`
// and the pages' JSON endpoints reach.
#pragma once

#include <vector>

#include "common/operation.h"

namespace plumaro::reports {

[[nodiscard]] const std::vector<Operation>& report_operations();

}  // namespace plumaro::reports
