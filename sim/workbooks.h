// The workbooks the simulated portals hand out, made from the market with our workbook writer in
// the layouts the importers read. Each function returns the bytes of the .xlsx file.
#pragma once

#include <string>
#include <vector>

#include "sim/market.h"

namespace plumaro::sim::workbooks {

// Price and inventory ("data" sheet, headers on row 3).
std::string price_inventory(const market::Account& a);
// Seller-shipped order lines ordered from `from` (YYYY-MM-DD) to today.
std::string delivery_list(const market::Account& a, const std::string& from);
// Returns requested or completed from `from` on.
std::string return_list(const market::Account& a, const std::string& from);
// Sales by option between two days (sales amount per option).
std::string sales_by_item(const market::Account& a, const std::string& from, const std::string& to);
// Applied coupons of the options of the given product or option IDs.
std::string applied_coupons(const market::Account& a, const std::vector<std::string>& ids,
                            const std::string& today);
// The daily keyword report of [start, end].
std::string ad_report(const market::Account& a, const std::string& start, const std::string& end);
// A jet settlement workbook of `kind` (sellfee, jetcost, storagefee, returnfee, compensation) for
// the period; rows dated today or later are not settled yet. With `billed_after_period`, the
// costs (jetcost, storagefee, returnfee) of a period that has not ended yet are not billed yet.
std::string jet_settlement(const market::Account& a, const std::string& kind,
                           const std::string& start, const std::string& end,
                           const std::string& today, bool billed_after_period = false);

}  // namespace plumaro::sim::workbooks
