// Catalogue, price and coupon imports of one seller account: the product list captured from the
// seller portal's product search, the price and inventory workbook, the list of recently sold
// products for the coupon search, and the workbook of applied seller-funded coupons.
//
// Every operation opens its own connection to db.db and commits per batch. Inputs are read whole
// before anything is written, so a malformed file writes nothing. On failure an operation answers
// false and, when `problems` is given, appends one readable reason per problem.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "importers/import_support.h"

namespace plumaro::importers {

// One page (up to 500 products) of the product search answer: the list under body.resultV2.
// Writes prdlist (category, fee rate, thumbnail, creation time), optlist (option, product,
// delivery type) and the delivery charge of the seller-shipped options. True, or false on any
// error (a product without a delivery charge or any malformed field fails the whole page).
bool prdinformbyjson(const nlohmann::json& products, const std::string& account,
                     Problems* problems = nullptr);

// The price and inventory workbook (sheet "data", headers on row 3). Upserts the options with
// names, prices, stock, sales status and delivery type (jet when a barcode is given), then the
// product names, then gives ad links stored with the unknown product their product.
bool priceFileUpdate(const std::filesystem::path& file, const std::string& account,
                     Problems* problems = nullptr);

// The sales-analysis workbook by product: the comma-separated IDs the collection run pastes into
// the coupon search (up to 250 product IDs, else up to 47 option IDs). No value (false) when the
// workbook can't be read or holds no sold row. The account is not used.
std::optional<std::string> new_save_sold_prdlist(const std::filesystem::path& file,
                                                 const std::string& account,
                                                 Problems* problems = nullptr);

// The workbook of applied coupons (either of the portal's two layouts) becomes one discounted
// price per option and day for the last 30 days; older discount rows are removed.
bool discountListUpdate(const std::filesystem::path& file, const std::string& account,
                        Problems* problems = nullptr);

}  // namespace plumaro::importers
