/*
 * Works out what fraction of an option's price is left after purchase cost, sales fee and shipping
 * or jet cost. Both public functions get priced options from option_costs, which fills gaps with
 * the default factors, and turn them into fractions with rate. Options with price 0 must be
 * filtered out between these two steps, because rate divides by the price. One function lets
 * exceptions through; the other turns them into a failed Result.
 */
#include "store/margin_rate.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>

#include "common/numfmt.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::store {
namespace {

struct OptionCost {
  std::string optcode;
  std::string prdcode;
  double price = 0;  // with the buyer's delivery charge for seller-shipped options
  double cost = 0;
};

// Unfilled cells read as 0, which option_costs then treats as "not entered" for costs.
double value(const SQLite::Column& c) {
  if (c.isNull() || (c.isText() && c.size() == 0)) return 0;
  return c.getDouble();
}

// The options whose `key_column` (optcode or prdcode, fixed names) is one of `codes`, priced with
// their costs. The codes travel as one JSON parameter, so the list can be of any length.
std::vector<OptionCost> option_costs(const char* key_column,
                                     const std::vector<std::string>& codes) {
  // Throws when there are no default factors, so no option is priced without them.
  const RateByKey fee_rate = sellFeeByPrd();
  const DefaultCostFactor df = default_cost_factor();
  auto db = db_conn();
  SQLite::Statement q(
      db, std::string("SELECT optcode, ifnull(prdcode, ''), deltype, price, delprice, prdcost, "
                      "realshipcost, jetcost FROM optlist WHERE ") +
              key_column + " IN (SELECT value FROM json_each(?)) ORDER BY rowid");
  q.bind(1, nlohmann::json(codes).dump());
  std::vector<OptionCost> out;
  while (q.executeStep()) {
    OptionCost o{q.getColumn(0).getString(), q.getColumn(1).getString()};
    const bool direct = !q.getColumn(2).isNull() && q.getColumn(2).getString() == "direct";
    // Must come before purchase cost and fee, which are percentages of this sum: 9000 plus 1000
    // delivery is charged as 10000.
    o.price = value(q.getColumn(3)) + (direct ? value(q.getColumn(4)) : 0);
    double purchase = value(q.getColumn(5));
    if (purchase == 0) purchase = o.price * static_cast<double>(df.prdcost) / 100;
    auto rate = fee_rate.find(o.prdcode);
    // A product without a row is charged 10 %, while a NULL rate already arrives from sellFeeByPrd
    // as 11. On a price of 10000 that is 1000 against 1100.
    const double fee = (rate == fee_rate.end() ? 10.0 : rate->second) * o.price / 100;
    double shipping = 0, jet = 0;
    if (direct) {
      shipping = value(q.getColumn(6));
      // A stored 0 counts as missing, so it is charged the default too.
      if (shipping == 0) shipping = static_cast<double>(df.realshipcost);
    } else {
      jet = value(q.getColumn(7));
      if (jet == 0) jet = static_cast<double>(df.jetcost);
    }
    o.cost = purchase + fee + shipping + jet;
    out.push_back(std::move(o));
  }
  return out;
}

// price must not be 0. A cost of 11160 on a price of 20000 gives 0.442; a cost above the price
// gives a negative rate.
double rate(double cost, double price) { return numfmt::round_half_even(1 - cost / price, 3); }

}  // namespace

MarginRates default_margin_rate(const std::vector<std::string>& prdcodes) {
  MarginRates rates;
  std::unordered_map<std::string, std::pair<double, double>> sums;  // product -> (cost, price)
  for (const auto& o : option_costs("prdcode", prdcodes)) {
    if (o.price == 0) continue;
    rates[o.optcode] = rate(o.cost, o.price);
    auto& s = sums[o.prdcode];
    s.first += o.cost;
    s.second += o.price;
  }
  // Dividing the sums weights options by price. Costs 11160 and 9080 on prices 20000 and 10000
  // give 0.325, where the plain mean of 0.442 and 0.092 would be 0.267.
  for (const auto& [prd, s] : sums) rates[prd] = rate(s.first, s.second);
  return rates;
}

Result<MarginRates> pure_margin_rate_opt(const std::vector<std::string>& optcodes) {
  try {
    MarginRates rates;
    for (const auto& o : option_costs("optcode", optcodes)) {
      if (o.price != 0) rates[o.optcode] = rate(o.cost, o.price);
    }
    return rates;
  } catch (const std::exception& e) {
    return fail("예상 마진율을 계산하지 못했습니다.", {std::string("margin rates: ") + e.what()});
  }
}

}  // namespace plumaro::store
