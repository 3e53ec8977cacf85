// Ad groups that changed in the advertising portal since they were last read.
#pragma once

#include <string>
#include <vector>

namespace plumaro::store {

// The advertising-portal addresses of the account's ad groups whose updatedate is later than
// their lastcheck (text comparison, a missing value as empty text):
// {ads base}/marketing/tetris-api/campaign/{campaign}/ad-group/{group}. Throws SettingMissing
// when the installation has no advertising-portal address.
[[nodiscard]] std::vector<std::string> return_grouplist(const std::string& account);

}  // namespace plumaro::store
