// Catalogue, price and coupon imports of one seller account: the product list captured from the
// seller portal's product search, the price and inventory workbook, the list of recently sold
// products for the coupon search, and the workbook of applied seller-funded coupons.
//
// Every operation opens its own connection to db.db and commits per batch. Inputs are read whole
// before anything is written, so a malformed file writes nothing. On failure an operation returns
// a message for the seller and, as details, the reason (file, sheet, row, column or field).
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "importers/import_support.h"

namespace plumaro::importers {

// One page (up to 500 products) of the product search answer: the list under body.resultV2.
// Writes prdlist (category, fee rate, thumbnail, creation time), optlist (option, product,
// delivery type) and the delivery charge of the seller-shipped options. Any error fails the
// whole page (a product without a delivery charge or any malformed field).
Status prdinformbyjson(const nlohmann::json& products, const std::string& account);

// The price and inventory workbook (sheet "data", headers on row 3). Upserts the options with
// names, prices, stock, sales status and delivery type (jet when a barcode is given), then the
// product names, then gives ad links stored with the unknown product their product.
Status priceFileUpdate(const std::filesystem::path& file, const std::string& account);

// The sales-analysis workbook by product: the comma-separated IDs the collection run pastes into
// the coupon search (up to 250 product IDs, else up to 47 option IDs). A failure when the
// workbook can't be read or holds no sold row. The account is not used.
// The failure detail of a readable workbook without any sold row (nothing sold in the period).
inline constexpr const char* kNothingSold = "no row with a sales amount";
Result<std::string> new_save_sold_prdlist(const std::filesystem::path& file,
                                          const std::string& account);

// The workbook of applied coupons (either of the portal's two layouts) becomes one discounted
// price per option and day for the last 30 days; older discount rows are removed.
Status discountListUpdate(const std::filesystem::path& file, const std::string& account);

}  // namespace plumaro::importers
