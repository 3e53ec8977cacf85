// Watch lists: options about to sell out, and products whose recent daily sales, margin, ad cost
// or ROAS moved up or down by more than a threshold against their longer-term average. The
// thresholds (26 named whole numbers with defaults) are shared by every account and kept in
// attention_value; the user changes them per list.
//
// A window of N days is the rows dated today - N or later. Lists read every account for "all".
// In mode "count" a list answers its length (a JSON number), otherwise its records. The
// placeholder product "99999999" is never listed.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::reports {

// Every threshold by name, the stored value or its default, in the order of the thresholds table.
// A stored value that is not a whole number, or a day count below 1, reads as the default.
[[nodiscard]] Result<nlohmann::ordered_json> attention_prd_value();

// Saves a list's thresholds form and answers its `attention_name` (stock, amount_inc, ...,
// roas_dec), the list the page shows next. Every other field must be one of the 26 threshold
// names with a whole number (day counts 1 or more, deltas 0 or more); otherwise the whole form is
// refused with a message naming the field and nothing is stored.
[[nodiscard]] Result<std::string> change_attention_vals(
    const std::map<std::string, std::string>& form);

// Options whose stock lasts the target days or less at their average daily sales. Records:
// prdcode, prdname, thumb, deltype, optname, stock, avg_orderq, estimatesoldout; soonest first.
[[nodiscard]] Result<nlohmann::ordered_json> attention_stock(const std::string& account,
                                                             const std::string& mode);

// The trend lists, by their operation names. Records: prdcode, thumb, prdname, base_value,
// target_value, delta_value (F), largest change first.
enum class TrendList {
  attention_amount_inc,
  attention_amount_dec,
  attention_margin_inc,
  attention_margin_dec,
  attention_adscost_inc,
  attention_adscost_dec,
  attention_roas_inc,
  attention_roas_dec,
};

[[nodiscard]] Result<nlohmann::ordered_json> attention_trend(TrendList list,
                                                             const std::string& account,
                                                             const std::string& mode);

// The nine counts for the dashboard and the report start page: attention_stock_cnt,
// attention_amount_inc_cnt, ..., attention_roas_dec_cnt.
[[nodiscard]] Result<nlohmann::ordered_json> attention_prd(const std::string& account);

[[nodiscard]] std::vector<Operation> watch_list_operations();

}  // namespace plumaro::reports
