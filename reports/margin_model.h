// The margin arithmetic of the product pages on top of the stored daily margin: a period's sales
// split into revenue, costs and margin; the unit margin of each option at today's price and the
// edit of one option cost; the margin calculator's starting figures and its simulation of a
// planned daily ad spend.
//
// Reads only, except api_cost_change_ (one cost of one option). Money is whole won; display texts
// go through numfmt::F. A zero divisor gives the figure's fallback (0 unless stated), never nan.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"
#include "reports/period.h"

namespace plumaro::reports {

// Sums of the period's daily totals as display texts: total_amount, saleamount, shipamount,
// before_compensation, adscost, prdcost, sellfee, shipcost, total_basic_cost, jetship,
// storagefee, returnfee, loss_prdcost, total_jetcost, sale_margin, compensation, total_margin,
// then each figure's share of total_amount under the key + "_rate" (one decimal, "0.0" when
// total_amount is 0). With a product code only that product's rows count (the account is then
// ignored); otherwise the account's rows, or every account's for "all".
[[nodiscard]] Result<nlohmann::ordered_json> margin_model(const std::string& account,
                                                          const std::string& prdcode,
                                                          const Period& period);

// The sums margin_model reads (missing values as 0), and its record of them.
struct PeriodSums {
  int64_t orderamount = 0, shipamount = 0, margin = 0, prdcost = 0, sellfee = 0, realshipcost = 0,
          jetcost = 0, returnfee = 0, storagefee = 0, compensation = 0, loss_prdcost = 0,
          adscost = 0;
};
[[nodiscard]] nlohmann::ordered_json margin_model_of(const PeriodSums& sums);

// One record per option of the product, in table order: today's selling price, the costs (entered
// or from the default factors, with the flag user/df) and the unit margin with its rate.
[[nodiscard]] Result<nlohmann::ordered_json> option_cost_margin(const std::string& prdcode);

// Sets one cost of one option. `id` is the column (prdcost, realshipcost or jetcost), an
// underscore and the option code; `costval` a whole number of won, 0 or more. Anything else, or
// an option that does not exist, is refused with a message and changes nothing.
[[nodiscard]] Status api_cost_change_(const std::string& id, const std::string& costval);

// The calculator's starting figures over the last 14 days, for the product's account and for the
// product: account_roas, account_adsorderamount_rate, account_adscost, prd_roas,
// prd_adsorderamount_rate, prd_adscost (truncated, F). The daily average ad cost divides by the
// days from the earliest row to today, counted as 1 when the earliest row is of today. A product
// without a catalogue row is refused.
[[nodiscard]] Result<nlohmann::ordered_json> cal_margin_basic(const std::string& prdcode);

// The margin of a planned daily ad cost (won), ROAS (percent) and ad share of sales (percent),
// spread over the product's options by their sales of the last 14 days (evenly over the options
// that are not auto-generated when there were none). Refused with a message when the ad cost or
// ROAS is below 0 or the ad share is not between 1 and 100 (total sales would be undefined).
[[nodiscard]] Result<nlohmann::ordered_json> cal_ads_margin(const std::string& prdcode,
                                                            int64_t set_adscost, int64_t set_roas,
                                                            int64_t set_adsorderamount_rate);

[[nodiscard]] std::vector<Operation> margin_model_operations();

}  // namespace plumaro::reports
