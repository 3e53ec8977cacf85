// The product pages' own figures: the product pickers, the product header, the stock table and
// the product sales report (summary, per-option table and the daily or monthly series).
//
// Every function opens its own connection and only reads. Periods are days before today (start,
// end; start >= end); a reversed period or an unknown period type is a failure with a message.
// The functions that need the product's account fail when the product is not in the catalogue.
// Zero divisors give each figure's fallback, never NaN or infinity. The placeholder product
// "99999999" is never listed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// The 11 best sellers of the last 30 days by order amount (shipping fees left out), largest
// first. `account` "all" means every account. Records: prdcode, amount, prdname, thumb.
[[nodiscard]] Result<nlohmann::ordered_json> prdlist(const std::string& account);

// The product table of the report pages (operation `ajax_prdlist`): the account's products that
// have an option on the storefront, newest first, with their figures of the last 30 days.
// Records: prdcode, prdname, thumb, orderq, amount, margin, adscost, roas, onsale, createat.
[[nodiscard]] Result<nlohmann::ordered_json> table_prdlist(const std::string& account);

// The product header: names, option counts, the 3-day against 21-day trend and the links to the
// storefront and the seller portal (base addresses from the installation settings).
[[nodiscard]] Result<nlohmann::ordered_json> prdinfo(const std::string& prdcode);

// The seller account that sells the product, from the catalogue; a failure when the product is
// not in it. Pages use it to keep one account's products out of another account's reports.
[[nodiscard]] Result<std::string> product_account(const std::string& prdcode);

// Per option (auto-generated ones left out): stock, sales per day of the last week and the days
// until sold out, or "품절", "판매기록 없음", "1개월 이상".
[[nodiscard]] Result<nlohmann::ordered_json> table_stock_info(const std::string& prdcode);

// The product's sales summary over the period, against its account's figures.
[[nodiscard]] Result<nlohmann::ordered_json> sales_summary(const std::string& prdcode,
                                                           int64_t start, int64_t end = 1);

// One record per option with rows of the product in the period, by option code.
[[nodiscard]] Result<nlohmann::ordered_json> api_option_performance(const std::string& prdcode,
                                                                    int64_t start = 7,
                                                                    int64_t end = 1);

// The period series of the product: `table_datas` (display texts per point) and the chart lists
// (orderdate_c, amount_c, amount_contribute_c, ...).
[[nodiscard]] Result<nlohmann::ordered_json> daily_sales(const std::string& prdcode,
                                                         int64_t start = 7, int64_t end = 1,
                                                         const std::string& type = "simple");

[[nodiscard]] std::vector<Operation> product_detail_operations();

}  // namespace plumaro::reports
