// Seller-shipped orders and completed returns of one seller account, from the seller portal's
// delivery list and returns list. Both only insert rows into `order` (a row whose key exists is
// left as it is), so importing the same file twice changes nothing. Each file is read whole
// before anything is written; on failure nothing is written, the answer is false and, when
// `problems` is given, a readable reason is appended.
#pragma once

#include <filesystem>
#include <string>

#include "importers/import_support.h"

namespace plumaro::importers {

// The delivery list: one `order` row per line (today's lines are left for the next day's import),
// the buyer's shipping charge once per order, each line's share of the parcel, the day's
// discounted price where a coupon applied; then the delivery charge of the seller-shipped options.
bool orderListUpdate(const std::filesystem::path& file, const std::string& account,
                     Problems* problems = nullptr);

// The returns list: one `return` row with negative quantity and amount per completed return
// ("반품완료"), dated by its completion day; returns of options unknown to the catalogue are
// dropped.
bool cancelListupdate(const std::filesystem::path& file, const std::string& account,
                      Problems* problems = nullptr);

}  // namespace plumaro::importers
