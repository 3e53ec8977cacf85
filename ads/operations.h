// Every read operation of the ads pages, by name: the overview's summaries and the group report.
// `plumaroctl report` and the pages' JSON endpoints reach them here.
#pragma once

#include <vector>

#include "common/operation.h"

namespace plumaro::ads {

[[nodiscard]] const std::vector<Operation>& ads_operations();

}  // namespace plumaro::ads
