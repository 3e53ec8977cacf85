// Importers of the five jet settlement workbooks of one settlement period: sales fees, warehousing
// and shipping, storage, return pickup and restocking, inventory compensation. Each takes the
// period (YYYY-MM-DD, inclusive), the workbook and the account, and succeeds after a complete
// import, which it records in the collection log as {account}_jet_{start}~{end}_{kind}. Any error
// (missing sheet or column, unreadable cell, bad period) fails without a log entry, so the period
// is tried again; nothing of a failed workbook is written. The failure's detail names the file,
// sheet, row and column.
//
// Fee amounts and rates are stored with VAT (x 1.1); the compensation amount as reported. Rows
// dated today are never imported.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace plumaro::importers {

// Text sent to the maker's service when the sales fee report's labels are not where expected.
inline constexpr const char* kSellfeeLayoutChanged = "제트수수료 정산 파일 변경";

// Sales fee report ("CATEGORY_TR"): jet_order rows (insert-or-ignore, estimated jetcost), the fee
// rate of each product (prdlist.sellfee) and the price of each option (optlist.price).
Status jet_sellfee_update(const std::string& start_date, const std::string& end_date,
                          const std::filesystem::path& file, const std::string& account);

// Warehousing and shipping report: jetinoutcost and jetshipcost of the matching jet_order rows;
// jetcost becomes their sum once both are known. A billed part whose sale is not settled yet
// changes no figure: it waits in an undated jet_order row and moves onto the sale when the sales
// fee report brings it, so the billed cost replaces the estimate whichever report comes first.
Status jet_cost_update(const std::string& start_date, const std::string& end_date,
                       const std::filesystem::path& file, const std::string& account);

// Storage fee report: storagefee of total, cleared for the account's jet rows of the period first.
Status storagefee_update(const std::string& start_date, const std::string& end_date,
                         const std::filesystem::path& file, const std::string& account);

// Return pickup and restocking report: returnfee of total, cleared for the period first.
Status returnfee_update(const std::string& start_date, const std::string& end_date,
                        const std::filesystem::path& file, const std::string& account);

// Inventory compensation report: compensation and loss of total (upserted, nothing cleared), then
// loss_prdcost of the last 14 days' losses: product cost, or 40 % of the price, per lost unit.
Status compensation_update(const std::string& start_date, const std::string& end_date,
                           const std::filesystem::path& file, const std::string& account);

}  // namespace plumaro::importers
