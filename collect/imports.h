// The importers as the collection routines call them: each hands a downloaded file or a capture
// to its import and answers a Status whose message says what the importer objected to.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.h"
#include "importers/jet_inventory.h"

namespace plumaro::collect::imports {

[[nodiscard]] Status price_file(const std::filesystem::path& file, const std::string& account);
[[nodiscard]] Status orders(const std::filesystem::path& file, const std::string& account);
[[nodiscard]] Status returns(const std::filesystem::path& file, const std::string& account);
[[nodiscard]] Status coupons(const std::filesystem::path& file, const std::string& account);
// The IDs to paste into the coupon search; nothing when the workbook lists no product sold in
// its period (then no coupon can apply to a sale).
[[nodiscard]] Result<std::optional<std::string>> sold_products(const std::filesystem::path& file,
                                                               const std::string& account);
// True: the report holds yesterday; false: it does not (its rows are stored all the same).
[[nodiscard]] Result<bool> ad_report(const std::filesystem::path& file, const std::string& account);
[[nodiscard]] Status products(const nlohmann::json& page, const std::string& account);
[[nodiscard]] Status campaigns(const nlohmann::json& list, const std::string& account);
[[nodiscard]] Status ad_group(const nlohmann::json& detail, const std::string& account);
[[nodiscard]] Status jet_settlement(const std::string& kind, const std::string& start,
                                    const std::string& end, const std::filesystem::path& file,
                                    const std::string& account);
[[nodiscard]] Status jet_inventory(const importers::JetInventory& inventory,
                                   const std::string& account);

}  // namespace plumaro::collect::imports
