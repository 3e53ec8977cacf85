// The maker's notice the dashboard shows, and the user's wish never to see one again.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// At most one notice: the current one (start_date <= today <= end_date) not marked never to be
// seen again, with the greatest number. Record: notice_number, is_important, title, content.
[[nodiscard]] Result<nlohmann::ordered_json> display_notice();

// Marks the notice never to be shown again. A number that names no notice changes nothing.
[[nodiscard]] Status never_see_again(const std::string& notice_number);

[[nodiscard]] std::vector<Operation> notice_operations();

}  // namespace plumaro::reports
