// The coupon workbook: the coupon page lists coupons only for the product IDs typed into its
// search, so the products sold in the last two weeks are first read from the sales workbook by
// product; the applied-coupon workbook is then downloaded as {account}_promotion_file.xlsx.
#pragma once

#include <filesystem>

#include "collect/routine.h"

namespace plumaro::collect {

// Leaves a tab on the coupon page searched for the products sold in the last two weeks (or does
// nothing when the coupon workbook is in the folder already): `workbook`. `empty` when no product
// sold in those two weeks, so no coupon can apply to a sale and there is nothing to download.
[[nodiscard]] Result<Listing> prepare_coupon_list(Routine& r);
// Downloads the coupon workbook from that tab and renames it.
[[nodiscard]] Result<std::filesystem::path> download_coupon_workbook(Routine& r);

}  // namespace plumaro::collect
