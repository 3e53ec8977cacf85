// The simulated marketplace's data: a few seller accounts, each with products and options (seller-
// shipped and jet), prices, coupons, orders and returns of the past months, campaigns, ad groups,
// keywords and a daily ad report, jet settlements and the jet inventory. Everything follows from
// the seed and the day the world is made for, so a test can ask what is true.
//
// The figures are the portal's own: ad costs and jet fees before VAT, as the reports state them.
// ground_truth() says what a store that collected everything holds after its recompute.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace plumaro::sim::market {

struct Option {
  std::string optcode, prdcode, dispcode, sellerprdcode, name;
  std::string barcode;  // jet items carry one
  bool jet = false;
  int64_t price = 0, stock = 0;
  int64_t jet_unit_cost = 0;  // expected fulfilment cost per unit the inventory page shows
};

struct Product {
  std::string prdcode, name, category, created_at, image;
  int64_t delivery_charge = 0;
  std::vector<size_t> options;  // indexes into Account::options
};

struct OrderLine {
  std::string ordernum, ordered_at, optcode;  // ordered_at: YYYY-MM-DD HH:MM:SS
  int64_t qty = 0, paid = 0, ship = 0;        // ship: the order's charge, on every line
};

struct Return {
  std::string receipt, ordernum, optcode, status, completed;  // completed: YYYY.MM.DD HH:MM
  std::string requested, done;                                // YYYY-MM-DD
  int64_t qty = 0, refund = 0;
  bool seller_pays = false;
};

struct Coupon {
  std::string optcode, name, start;  // start: YYYY-MM-DD
  int64_t amount = 0;                // borne by the seller, won
};

struct Keyword {
  std::string text, type;
  int64_t bid = 0;
};

struct Group {
  std::string code, name, bid_type, created, updated;
  int64_t version = 1, bid = 0;
  bool active = true;
  std::vector<Keyword> keywords;
  std::vector<std::string> optcodes;
};

struct Campaign {
  std::string code, name, start, updated, vendor_type;  // vendor_type "3P" or "Retail"
  int64_t budget = 0, roas_target = 0;
  bool active = true;
  std::vector<Group> groups;
};

// One row of the daily keyword report (per day, group, advertised and sold option, placement,
// keyword), figures as the portal reports them (cost before VAT).
struct AdRow {
  std::string date;
  size_t campaign = 0, group = 0;
  std::string exeopt, soldopt, placement, keyword;
  int64_t impressions = 0, clicks = 0, cost = 0, q1 = 0, r1 = 0, q14 = 0, r14 = 0;
};

// One settled jet sale, as the sales fee report and the warehousing report show it.
struct JetSale {
  std::string date, ordernum, optcode, prdcode;
  int64_t qty = 0, amount = 0, discount = 0, unit_price = 0;
  double rate = 0;              // fee rate before VAT, percent
  int64_t fee = 0, vat = 0;     // fee and its VAT
  int64_t inout = 0, ship = 0;  // warehousing and shipping cost before VAT
};

// Jet fees of one option and day before VAT.
struct JetDayFee {
  std::string date, optcode, prdcode;
  int64_t storage = 0, pickup = 0, restock = 0;
};

struct Account {
  std::string login, password, vendor_id;
  std::vector<std::string> overbilled;  // jet options billed above their expected cost
  std::vector<Product> products;
  std::vector<Option> options;
  std::vector<OrderLine> orders;  // lines of one order stand together, oldest first
  std::vector<Return> returns;
  std::vector<Coupon> coupons;
  std::vector<Campaign> campaigns;
  std::vector<AdRow> ads;
  std::vector<JetSale> jet_sales;
  std::vector<JetDayFee> jet_fees;

  const Option* option(const std::string& optcode) const;
  bool has_jet() const;
};

struct Size {
  int options = 0;  // options of the demo account; 0: the standard world
  int days = 90;    // history in days
};

// How the marketplace settles and attributes over time. The default settles and attributes every
// past day in full at once; a test that follows figures over several days turns on what it needs.
struct Settling {
  // Settlement periods: the sales fee report holds each sale once its day is past, but a week's
  // warehousing and shipping, storage and return fees are billed only once the week has ended.
  // The billed fulfilment cost of a jet sale is then the expected cost of its option (the
  // inventory page's cost then also holds the unit's sales fee before VAT, which the store takes
  // off it), except for every third jet option of an account, billed at half as much again
  // (Account::overbilled).
  bool periods = false;
  // A day's ad orders and revenue keep growing this many days: each 1-day order of a row shows in
  // the first or the second report of its day, each later 14-day order from a day between the
  // second and this one, derived from the row. 0 or 1: all in the first report.
  int ads_days = 0;

  bool operator==(const Settling&) const = default;
};

struct World {
  std::string today;  // the day the world was made for
  std::vector<Account> accounts;
  Settling settling;

  const Account* account(const std::string& login) const;
};

// The world of `seed` as it stands on `today` (YYYY-MM-DD). The first account is the demo
// account "wingseller01" (with jet items); "wingseller02" sells only what it ships itself.
World make_world(uint64_t seed, const std::string& today, const Size& size = {});
// The world made on `made` and lived on to `today`: the history up to `made` is the one
// make_world(seed, made) holds, and each later day is made on its own, so moving `today` on adds
// days and leaves the ones before as they were (returns still complete when their day is past).
World make_world(uint64_t seed, const std::string& made, const std::string& today,
                 const Size& size);

// Makes the world settle as `settling` says (once, after it was made and its bids applied).
void apply_settling(World& world, const Settling& settling);
// The settling a control value asks for ({"periods", "ads_days"}); null or anything else: none.
Settling settling_of(const nlohmann::json& value);

// The expected fulfilment cost per unit the jet inventory page shows for an option.
int64_t page_cost(const World& world, const Option& option);

// The portal's comparison of keywords: letter case and blanks do not count.
std::string keyword_key(const std::string& keyword);

// A search keyword's bid as the advertising portal saved it on `day`.
struct BidChange {
  std::string groupcode, keyword, day;  // keyword in keyword_key form
  int64_t bid = 0;
};

// What a bid does, part of the ground truth: from the day after a change was saved, each report
// row of that keyword in that group has its impressions and its clicks multiplied by the bid in
// force over the keyword's first bid (rounded down, clicks never above impressions) and keeps its
// cost per click; its orders and revenue stay. The bid in force on a day is the last one saved
// before it (`changes` in the order they were saved). Keywords nobody changed keep their rows.
void apply_bid_changes(World& world, const std::vector<BidChange>& changes);

// A weekly settlement period (Monday to Sunday) of the jet settlement page.
struct SettlementPeriod {
  std::string start, end;
  std::string type;  // "주" (week) or "월" (month)
};
// The periods the settlement page lists for `start_from` on: the weeks from the one containing
// `start_from` to the one containing today.
std::vector<SettlementPeriod> settlement_periods(const World& world, const std::string& start_from);

// Days [today-14, today-1]: what a first collection covers and the daily totals recompute.
std::vector<std::string> truth_days(const World& world);

// The true figures per option and day of those days, as a store that collected everything holds
// them after its recompute (money in won, fees with VAT):
//   {"account", "today", "days": [first, last], "rows": [{"date", "optcode", "deltype", "orderq",
//    "orderamount", "shipamount", "adscost", "adsorderamount", "jet_fees"}]}
// jet_fees is the sum of the sales fee with its VAT, the billed warehousing and shipping cost,
// the storage fee and the return fees of a jet option. Rows whose figures are all 0 are left out.
// With settlement periods on, "overbilled" lists the jet options billed above their expected cost.
nlohmann::json ground_truth(const World& world, const std::string& login);

// A keyword's report figures per day in one group, as a store that collected the report holds
// them: {"account", "group", "keyword", "today", "days": [{"date", "impressions", "clicks", "cost"
// (with VAT, each row rounded half to even), "orders", "revenue" (14-day)}]}; null for no account.
nlohmann::json keyword_truth(const World& world, const std::string& login,
                             const std::string& groupcode, const std::string& keyword);

// An ad cost before VAT with its VAT, rounded as the importers round it.
int64_t cost_with_vat(int64_t cost);

// Halves to the even neighbour, as the importers round VAT.
int64_t round_half_even(double v);

}  // namespace plumaro::sim::market
