// Product costs: the lists behind the product cost page, a single edited cost, the cost workbook
// (export and read-back) and the default cost factors. Costs saved here reach the daily totals at
// their next recompute, for the days it covers.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "common/result.h"

namespace plumaro::importers {

// Products of the account (every account for "all"): account, prdcode, prdname, sellfee (rounded
// to 2 decimals), thumb, createat; missing values as 0.
[[nodiscard]] nlohmann::ordered_json ajax_prdlist(const std::string& account);

struct OptionList {
  nlohmann::ordered_json rows;  // optcode, optname, deltype, price, delprice, prdcost,
                                // realshipcost, jetcost, returnfee, onsale; missing as 0
  size_t count = 0;
};
[[nodiscard]] OptionList ajax_optlist(const std::string& prdcode);

// Sets one cost of one option. `column` must be price, delprice, prdcost, realshipcost, jetcost or
// returnfee; `value` a whole number, or empty to clear. Fails when refused, when no option has
// the code, or on a database error.
Status savecost(const std::string& optcode, const std::string& column, const std::string& value);

inline constexpr const char* kCostWorkbookPrefix = "Plumaro_상품_기본비용입력_";
inline constexpr const char* kPlainCostWorkbook = "Plumaro_상품_기본비용입력_simple.xlsx";
inline constexpr const char* kExportFailed =
    "엑셀파일 생성에 실패했습니다. 관리자에게 문의해 주세요.";

// Exports the options of the account ("all": every account) to a copy of the template
// static/excelfile/edit_cost_file.xlsx in the export folder (the fallback folder when that
// fails), or to the plain workbook when the template cannot be used. Returns the workbook's path,
// or a failure with the message kExportFailed. Earlier cost workbooks in the export folders are
// deleted first.
Result<std::string> prdToExcel(const std::string& account);

// Reads the last exported workbook back into prdcost and realshipcost of optlist, all or
// nothing, then forgets and deletes it. Fails, writing nothing, when no workbook is found or on
// any error.
Status savePrdInfobyUser();

// Stores the posted defaults prdcost, realshipcost and jetcost on the "디폴트" row of df; an
// absent field keeps its current value, a field that is not a number is refused (current value
// kept). Fails only on a database error.
Status save_defualt_value(const std::map<std::string, std::string>& form);

// The current prdcost, realshipcost and jetcost defaults as stored.
[[nodiscard]] nlohmann::ordered_json default_val();

}  // namespace plumaro::importers
