// The seller-shipped orders of the last 14 days in every status, from the delivery management
// page, arriving as {account}_order_file.xlsx.
#pragma once

#include <filesystem>
#include <optional>

#include "collect/routine.h"

namespace plumaro::collect {

// Asks for the workbook: empty when the portal lists no order; otherwise the workbook is in the
// folder already or its download started.
[[nodiscard]] Result<Listing> request_order_workbook(Routine& r);
// Waits up to `rounds` for the requested workbook and renames it.
[[nodiscard]] Result<std::filesystem::path> await_order_workbook(Routine& r, Rounds rounds);

}  // namespace plumaro::collect
