// Read-only lookups over the store: maps from a code to a value, named value-By-key. Each call
// opens its own connection, runs one query, closes and returns a fresh snapshot; build a map once
// per operation and look keys up in memory. Database errors propagate as SQLite::Exception.
//
// A key that the tables do not hold has no entry; callers choose their own fallback. Where several
// rows give the same key, the row read last (table order) wins. Values that can be missing in the
// store are std::optional (a stored NULL is no value); the members documented "empty as 0" return
// NULL and empty text as 0.
//
// Account filters: "all accounts when empty" (default ""), "all accounts when `all`" (default
// "all"), "required" (that account's rows only), or none (every row).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plumaro::store {

using TextByKey = std::unordered_map<std::string, std::optional<std::string>>;
using NumberByKey = std::unordered_map<std::string, std::optional<int64_t>>;
using DecimalByKey = std::unordered_map<std::string, std::optional<double>>;
using WonByKey = std::unordered_map<std::string, int64_t>;  // empty as 0
using RateByKey = std::unordered_map<std::string, double>;
using CodeByKey = std::unordered_map<std::string, std::string>;
using CodesByKey = std::unordered_map<std::string, std::vector<std::string>>;

// Category code -> fee rate in percent before VAT, from coupangfee.db (not the main store).
[[nodiscard]] DecimalByKey categoryfee();

// Option code -> product code. All accounts when `account` is empty.
[[nodiscard]] TextByKey prdCodeByOpt(const std::string& account = "");
// Option code -> category code of its product; no value when the product has no row. All rows.
[[nodiscard]] TextByKey catcodeByOpt();
// Option code -> product cost per unit (won), empty as 0. One account.
[[nodiscard]] WonByKey prdCostByOpt(const std::string& account);
// Option code -> real shipping cost per parcel (won), empty as 0. One account.
[[nodiscard]] WonByKey realShipCostByOpt(const std::string& account);
// Option code -> jet cost per unit (won), empty as 0. One account.
[[nodiscard]] WonByKey jetCostByOpt(const std::string& account);
// Option code -> option name; the options of `prdcode`, or all options when it is empty.
[[nodiscard]] TextByKey optNameByOpt(const std::string& prdcode = "");
// Option code -> "jet" or "direct". All accounts when `account` is "all".
[[nodiscard]] TextByKey delTypeByOpt(const std::string& account = "all");
// Option code -> sale price (won). All accounts when `account` is empty.
[[nodiscard]] NumberByKey priceByOpt(const std::string& account = "");
// Option code -> stock. All accounts when `account` is "all".
[[nodiscard]] NumberByKey stockByOpt(const std::string& account = "all");
// Option code -> display (storefront) name. All accounts when `account` is empty.
[[nodiscard]] TextByKey dispnameByOpt(const std::string& account = "");
// Option code -> delivery charge paid by the buyer (won), empty as 0. One account.
[[nodiscard]] WonByKey delpriceByOpt(const std::string& account);
// Option code -> thumbnail URL, for the options of one product.
[[nodiscard]] TextByKey dict_thumb_by_opt(const std::string& prdcode);

// Product code -> product name. All accounts when `account` is "all".
[[nodiscard]] TextByKey prdNameByPrd(const std::string& account = "all");
// Product code -> thumbnail URL; products without a thumbnail are left out. "all" = every account.
[[nodiscard]] CodeByKey thumbByPrd(const std::string& account = "all");
// Product code -> sales fee rate in percent, VAT included; a NULL rate reads 11. "" = every
// account.
[[nodiscard]] RateByKey sellFeeByPrd(const std::string& account = "");

// Day (YYYY-MM-DD) + option code -> discounted unit price, for the days from today - 15 on.
[[nodiscard]] DecimalByKey discountPrice(const std::string& account);
// Option code -> discounted unit price of today or later (the day read last wins). All rows.
[[nodiscard]] DecimalByKey today_promotion_price();

// Campaign code -> budget. One account.
[[nodiscard]] NumberByKey campBudgetByCampCode(const std::string& account);
// Campaign code -> campaign name. All rows.
[[nodiscard]] TextByKey campnameByCampCode();
// Group code -> ad group name. All rows.
[[nodiscard]] TextByKey groupnameByGroupCode();
// Campaign code followed directly by group name -> group code. A key that more than one group
// would give is left out, so an ambiguous name never resolves to the wrong group.
[[nodiscard]] CodeByKey groupcodeByCampcodeGroupname();
// Campaign code -> its group code, for campaigns with exactly one group.
[[nodiscard]] CodeByKey groupcodeByCampcode();

// Display name -> option code, over the account's jet options not created by matching (names
// beginning with "(자동생성)" are left out).
[[nodiscard]] CodeByKey optcodeBydispname(const std::string& account);
// "product name, option name" -> option code, over the same options; options whose product has no
// name are skipped.
[[nodiscard]] CodeByKey optcodeByprdnameplusoptname(const std::string& account);
// Thumbnail URL -> distinct product codes of the account's jet options, in the order first met.
[[nodiscard]] CodesByKey prdcodelistBythumb(const std::string& account);
// Display code -> distinct product codes of the account's jet options, in the order first met.
[[nodiscard]] CodesByKey prdcodelistByDisp(const std::string& account);

struct OptionNameCode {
  std::string optname;  // every blank removed
  std::string optcode;
  bool operator==(const OptionNameCode&) const = default;
};
// The jet options of one product whose name does not contain "(자동생성)" anywhere.
[[nodiscard]] std::vector<OptionNameCode> optnamelistByprdcode(const std::string& prdcode);

struct DefaultCostFactor {
  int64_t sellfee = 0;       // percent
  int64_t prdcost = 0;       // percent of the sale price
  int64_t realshipcost = 0;  // won per parcel
  int64_t jetcost = 0;       // won per unit
};
// The first row of df (the row "디폴트"), each value truncated to a whole number. Throws
// std::runtime_error when df has no row.
[[nodiscard]] DefaultCostFactor default_cost_factor();

// Option code -> unit cost without advertising (won), every option of every account: product cost
// (or price x default percent), plus jet cost or real shipping cost (or their defaults), plus the
// sales fee at the product's rate (11 when it has none); amounts rounded half to even.
[[nodiscard]] WonByKey costexcepadscostbyopt();

// Product code -> the other active manual-bid groups (of active campaigns, same account as
// `groupcode`) that advertise it. Order within a list is not defined.
[[nodiscard]] CodesByKey manual_gcode_exept_me_by_prdcode(const std::string& groupcode);

}  // namespace plumaro::store
