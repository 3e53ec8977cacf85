// Seller-shipped orders and completed returns of one seller account, from the seller portal's
// delivery list and returns list. Both only insert rows into `order` (a row whose key exists is
// left as it is), so importing the same file twice changes nothing. Each file is read whole
// before anything is written; on failure nothing is written, and the failure's detail says which
// file, row and column was wrong.
#pragma once

#include <filesystem>
#include <string>

#include "importers/import_support.h"

namespace plumaro::importers {

// The delivery list: one `order` row per line (today's lines are left for the next day's import),
// the buyer's shipping charge once per order, each line's share of the parcel, the day's
// discounted price where a coupon applied; then the delivery charge of the seller-shipped options.
Status orderListUpdate(const std::filesystem::path& file, const std::string& account);

// The returns list: one `return` row with negative quantity and amount per completed return
// ("반품완료"), dated by its completion day; returns of options unknown to the catalogue are
// dropped. A completed return whose completion day can't be read is left out and named in the
// answer, and the rest of the file is imported: it is stored by a later import once the portal
// lists a day for it, while failing the file would hold back every other return with it.
Result<Skipped> cancelListupdate(const std::filesystem::path& file, const std::string& account);

}  // namespace plumaro::importers
