// When a partner may ask for a withdrawal of points: once in 30 days.
#pragma once

#include <string>

namespace plumaro::app {

// "true" or "false" for the partner page. `last_withdraw` is the stored day (or moment) of the
// last withdrawal, "None" when there never was one; `today` is YYYY-MM-DD. A withdrawal later (as
// text) than the day 30 days before today blocks a new one.
[[nodiscard]] std::string is_able_withdraw(const std::string& last_withdraw,
                                           const std::string& today);

}  // namespace plumaro::app
