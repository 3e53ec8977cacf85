// The report of one ad group: its header records, main figures with the period series, result
// keywords (what searches brought traffic), its own search keywords with their bids, its negative
// keywords, its options and its placements.
//
// Every operation takes the group code; an unknown group fails with a message (the pages only
// open groups the store lists). Periods as in ads/summaries.h. Zero divisors give each figure's
// stated fallback, never NaN.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"
#include "reports/period.h"

namespace plumaro::ads {

// groupcode, groupname, bidtype (label), roastarget, pricing, smarttargetingpricingtype,
// keywordtargeting, smarttargetingpricing, isactive ("On"/"Off"), isai.
[[nodiscard]] Result<nlohmann::ordered_json> group_info(const std::string& groupcode);
// The group's campaign: campaignname, campaigncode, isactive, startdate, targettype, budget.
[[nodiscard]] Result<nlohmann::ordered_json> campaign_info(const std::string& groupcode);
// search_cnt and black_cnt: how many search and negative keywords the group holds.
[[nodiscard]] Result<nlohmann::ordered_json> keyword_cnt(const std::string& groupcode);

// total_datas, table_datas and chart_datas of the group's ad rows; the ad margin counts each
// bought option's expected margin rate before ads (an option without one adds no margin).
[[nodiscard]] Result<nlohmann::ordered_json> group_summary(const std::string& groupcode,
                                                           const reports::Period& period);

// Search-placement keywords that brought traffic, per keyword and product.
[[nodiscard]] Result<nlohmann::ordered_json> table_groupreport_keyword(
    const std::string& groupcode, const reports::Period& period);

// One record per search keyword of the group in table order, or JSON false when it has none.
[[nodiscard]] Result<nlohmann::ordered_json> table_groupreport_mannual_keyword(
    const std::string& groupcode, const reports::Period& period);

// One record {black_keyword} per negative keyword, in table order.
[[nodiscard]] Result<nlohmann::ordered_json> table_groupreport_black_keyword(
    const std::string& groupcode);

// One record per advertised option of the group (table order); a purchase of an option without a
// margin rate counts at 50 % margin.
[[nodiscard]] Result<nlohmann::ordered_json> group_option_table(const std::string& groupcode,
                                                                const reports::Period& period);

// The placement table: rows of display-text cells, the first row the header.
[[nodiscard]] Result<nlohmann::ordered_json> group_channel(const std::string& groupcode,
                                                           const reports::Period& period);

[[nodiscard]] std::vector<Operation> group_report_operations();

}  // namespace plumaro::ads
