// How much of a figure is settled and how much is still an estimate, and the jet costs the
// marketplace billed against the ones the seller expected.
//
// A day's estimated amount is the part of its costs that no settlement has confirmed yet
// (importers/settled.h): the jet fulfilment cost not yet billed plus the sales fee of seller-
// shipped options. Its estimated share is that amount as a percentage of the marketplace's
// charges of the day (sales fee, ad cost, jet cost, storage and return fees), one decimal, 0
// without charges. A day is still moving while the daily totals may still change it (it lies in
// their recompute window) and one of these holds: part of its jet cost is estimated; it lies
// within the ad attribution window (its ad orders and revenue are a floor); it lies within the
// days returns may still arrive. A day that is not moving is final. The two windows are settings
// of the seller (EstimateSettings).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// Settings keys and their defaults.
inline constexpr const char* kAdsWindowSetting = "estimate_ads_days";        // 14
inline constexpr const char* kReturnWindowSetting = "estimate_return_days";  // 7
inline constexpr const char* kOverbillSetting = "overbill_threshold";        // percent, 10

struct EstimateSettings {
  int64_t ads_days = 14;      // ad orders and revenue of a day keep growing this many days
  int64_t return_days = 7;    // returns of a day may still arrive this many days
  int64_t overbill_pct = 10;  // billed jet cost above the estimate by more than this is flagged
};
// The settings as stored; a missing or unreadable value gives its default (0 to 90 days, 0 to
// 1000 percent).
[[nodiscard]] EstimateSettings estimate_settings();
// Stores one of the three settings after checking it as above; anything else is refused.
Status change_estimate_setting(const std::string& key, const std::string& value);

// The split of the summary's spans {year, month, yesterday, seven}, each {margin, charges,
// estimated, jetcost_est, jetcost_billed, sellfee_est, estimated_share, ads_provisional,
// moving_days, final}, plus the settings in force. Money as plain whole numbers.
[[nodiscard]] Result<nlohmann::ordered_json> settled_summary(const std::string& account);

// One record per day of the current month (that of yesterday) up to yesterday: {day, label,
// margin, charges, estimated, jetcost_est, jetcost_billed, sellfee_est, estimated_share,
// ads_provisional, ads_open, returns_open, moving}.
[[nodiscard]] Result<nlohmann::ordered_json> settled_daily(const std::string& account);

// The same records for one product over the report period (days before today), and their sums:
// {days: [...], total: {...}}.
[[nodiscard]] Result<nlohmann::ordered_json> settled_product(const std::string& prdcode,
                                                             int64_t start, int64_t end);

// Per account and settlement period whose warehousing and shipping report was imported, newest
// first: {account, start, end, estimated, billed, difference, options: [{optcode, prdcode,
// prdname, optname, units, estimated, billed, difference, difference_rate, over}], over: [optcode
// ...]}. Only sale lines whose cost was billed and whose estimate was kept count. An option is
// over when its billed cost exceeds its estimate by more than the threshold percent.
[[nodiscard]] Result<nlohmann::ordered_json> billed_vs_expected(const std::string& account);

[[nodiscard]] std::vector<Operation> settled_operations();

}  // namespace plumaro::reports
