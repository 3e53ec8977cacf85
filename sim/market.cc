// Generation of the simulated marketplace and its ground truth.
#include "sim/market.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "common/clock.h"

namespace plumaro::sim::market {
namespace {

using json = nlohmann::json;

// Each draw advances the one generator, so the order and number of draws decide all later values.
// Adding, removing or reordering a draw changes everything made after it from the same Rng.
class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  int64_t between(int64_t lo, int64_t hi) {  // both included
    return std::uniform_int_distribution<int64_t>(lo, hi)(gen_);
  }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(gen_) < p; }

 private:
  std::mt19937_64 gen_;
};

// make_catalogue picks from this list with a literal 9 and from kOptionNames with a literal 6, and
// make_ads from kKeywords with a literal 11. These are the array lengths, so a change to a list
// needs its literal changed too.
const char* kProductNames[] = {"무지 반팔 티셔츠", "스테인리스 텀블러", "캠핑 접이식 의자",
                               "방수 등산 양말",   "실리콘 주방 장갑",  "LED 무드등",
                               "면 손수건 세트",   "여행용 파우치",     "고양이 스크래쳐"};
const char* kOptionNames[] = {"블랙 M", "화이트 L", "네이비 XL", "레드", "그레이 350ml", "베이지"};
const char* kKeywords[] = {"Red Shoes", "텀블러", "캠핑의자", "등산 양말",   "주방장갑", "무드등",
                           "손수건",    "파우치", "스크래쳐", "여름 티셔츠", "x"};

std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Minutes count from midnight: 75 gives "01:15:00" and 1439 gives "23:59:00". Beyond a day the
// hour wraps, but the date does not move on.
std::string moment(const std::string& day, int64_t minutes) {
  return day + " " + two(static_cast<int>(minutes / 60 % 24)) + ":" +
         two(static_cast<int>(minutes % 60)) + ":00";
}

// Turns 2024-05-03 into 2024.05.03, the form of Return::completed. ground_truth turns it back
// before it compares days.
std::string dotted(const std::string& day) {
  std::string d = day;
  std::replace(d.begin(), d.end(), '-', '.');
  return d;
}

// Whether a coupon lowers the option's price on `day` (the store keeps discounts of 30 days).
const Coupon* coupon_on(const Account& a, const std::string& optcode, const std::string& day,
                        const std::string& today) {
  // Dates are YYYY-MM-DD, so comparing strings compares days. With today 2024-05-31 the earliest
  // day that counts is 2024-05-01, however long ago the coupon began. The first match wins.
  for (const auto& c : a.coupons)
    if (c.optcode == optcode && day >= c.start && day >= clock::add_days(today, -30) &&
        day <= today)
      return &c;
  return nullptr;
}

void make_catalogue(Account& a, Rng& rng, int account_no, int option_count, bool with_jet) {
  // Three options a product, rounded up: 16 options make five products of three and one of one, 7
  // make 3 + 3 + 1, and 0 make no product.
  int n_products = option_count > 0 ? (option_count + 2) / 3 : 0;
  int made = 0;
  for (int p = 0; p < n_products; ++p) {
    Product prd;
    // The product's place goes into the tens and up, which keeps codes distinct: account 1 with p
    // = 2 gives 1001000027.
    prd.prdcode = std::to_string(1000000000LL + account_no * 1000000LL + p * 10 + 7);
    prd.name = std::string(kProductNames[p % 9]) + (p >= 9 ? " " + std::to_string(p) : "");
    prd.category = std::to_string(p % 3 == 0 ? 56137 : 79120 + p % 4);
    prd.created_at =
        "2024-0" + std::to_string(1 + p % 9) + "-1" + std::to_string(p % 10) + "T09:00:00";
    prd.image = "vendor_inventory/" + std::to_string(account_no) + "/" + std::to_string(p) + ".jpg";
    // Jet is decided per product, the second of each three, so the options of a product are either
    // all jet or all seller-shipped. Six products give jet at p = 1 and 4.
    bool jet = with_jet && p % 3 == 1;
    prd.delivery_charge = jet ? 0 : (p % 2 == 0 ? 3000 : 0);
    int per = std::min(3, option_count - made);
    for (int o = 0; o < per; ++o, ++made) {
      Option opt;
      opt.optcode = std::to_string(70000000000LL + account_no * 100000000LL + p * 10 + o);
      opt.prdcode = prd.prdcode;
      opt.dispcode = std::to_string(8000000 + account_no * 100000 + p);
      opt.sellerprdcode =
          "SKU-" + std::to_string(account_no) + "-" + std::to_string(p) + "-" + std::to_string(o);
      opt.name = kOptionNames[(p + o) % 6];
      opt.jet = jet;
      if (jet) opt.barcode = "880" + std::to_string(1000000000LL + p * 10 + o);
      opt.price = 100 * rng.between(59, 349);
      opt.stock = rng.between(0, 300);
      // Only a jet option draws here, so the same seed yields different later prices and stocks
      // with and without jet.
      opt.jet_unit_cost = jet ? 10 * rng.between(250, 480) : 0;
      // The size before the push is the index the option is about to get, so this line must come
      // before the push_back.
      prd.options.push_back(a.options.size());
      a.options.push_back(opt);
    }
    a.products.push_back(prd);
  }
}

// Order numbers and return receipts of the days after the day the world was first made start
// here, a block of a thousand per day, clear of the numbers of its history.
constexpr int64_t kLaterDays = 5000000;

// One day's seller-shipped orders and their returns. `coupon_day` is the day whose last 30 days
// of coupons lower the price (the day the world was made for); `with_returns` is false for the
// last days of that history, whose returns had not been asked for yet.
void orders_of_day(Account& a, Rng& rng, const std::vector<const Option*>& direct,
                   const std::string& day, const std::string& coupon_day, bool with_returns,
                   int64_t& number, int64_t& receipt) {
  // Needs a non-empty `direct`, as the index draw below runs to size - 1; both callers check that.
  // Ten options allow up to max(2, 3) = 3 orders a day. `direct` points into a.options, which must
  // not grow meanwhile.
  int64_t orders_today = rng.between(0, std::max<int64_t>(2, direct.size() / 3));
  for (int64_t k = 0; k < orders_today; ++k) {
    std::string ordernum = std::to_string(++number);
    std::string at = moment(day, rng.between(0, 23 * 60 + 59));
    size_t first = static_cast<size_t>(rng.between(0, direct.size() - 1));
    std::vector<const Option*> lines{direct[first]};
    // The second line takes the neighbouring option, wrapping at the end, so an order does not
    // hold the same option twice.
    if (direct.size() > 1 && rng.chance(0.3)) lines.push_back(direct[(first + 1) % direct.size()]);
    const Product* prd = nullptr;
    for (const auto& p : a.products)
      if (p.prdcode == lines[0]->prdcode) prd = &p;
    // The charge comes from the first line's product, and every line of the order repeats it.
    // ground_truth therefore counts it once per order number.
    int64_t ship = prd && prd->delivery_charge ? prd->delivery_charge : 0;
    for (const Option* o : lines) {
      OrderLine l;
      l.ordernum = ordernum;
      l.ordered_at = at;
      l.optcode = o->optcode;
      l.qty = rng.between(1, 2);
      const Coupon* c = coupon_on(a, o->optcode, day, coupon_day);
      // The coupon counts per unit: a 12000 option with a 1000 coupon bought twice is paid 22000.
      // Prices start at 5900 and make_account's coupons end at 2000, so the amount stays positive.
      l.paid = (o->price - (c ? c->amount : 0)) * l.qty;
      l.ship = ship;
      a.orders.push_back(l);
      // The first test short-circuits, so days without returns make no return draws at all.
      if (with_returns && rng.chance(0.08)) {
        Return r;
        r.receipt = std::to_string(++receipt);
        r.ordernum = ordernum;
        r.optcode = o->optcode;
        r.qty = l.qty;
        r.refund = l.paid;
        r.seller_pays = rng.chance(0.5);
        // A return is asked for on the order day or the next and done one to three days later, so
        // at most four days after the order.
        int requested_after = static_cast<int>(rng.between(0, 1));
        int done_after = requested_after + static_cast<int>(rng.between(1, 3));
        r.requested = clock::add_days(day, requested_after);
        r.done = clock::add_days(day, done_after);
        // `completed` is filled in even if the day lies ahead; settle_returns clears it while the
        // return is still open.
        r.completed = dotted(r.done) + " 14:0" + std::to_string(k % 10);
        a.returns.push_back(r);
      }
    }
  }
}

std::vector<const Option*> direct_options(const Account& a) {
  std::vector<const Option*> direct;
  for (const auto& o : a.options)
    if (!o.jet) direct.push_back(&o);
  return direct;
}

void make_orders(Account& a, Rng& rng, const std::string& today, int days, int account_no) {
  const auto direct = direct_options(a);
  if (direct.empty()) return;
  int64_t number = 3000000000LL + account_no * 10000000LL;
  int64_t receipt = 500000000LL + account_no * 1000000LL;
  // Days run oldest first, with both counters carried along by reference, so order numbers rise
  // with the date.
  for (int back = days; back >= 0; --back)
    orders_of_day(a, rng, direct, clock::add_days(today, -back), today, back >= 2, number, receipt);
}

// One day's rows of the keyword report of every campaign.
void ads_of_day(Account& a, Rng& rng, const std::string& day) {
  const char* placements[] = {"검색 영역", "비검색 영역"};
  for (size_t ci = 0; ci < a.campaigns.size(); ++ci) {
    const auto& camp = a.campaigns[ci];
    for (size_t gi = 0; gi < camp.groups.size(); ++gi) {
      const auto& grp = camp.groups[gi];
      for (const auto& opt : grp.optcodes) {
        for (const auto& k : grp.keywords) {
          // Only search keywords get report rows; the group's blacklist keywords are passed over.
          if (k.type != "manual") continue;
          for (const char* place : placements) {
            // Two in five combinations of option, keyword and placement get no row that day, so a
            // reader must cope with gaps.
            if (!rng.chance(0.6)) continue;
            AdRow r;
            r.date = day;
            // Campaign and group are stored as positions, not codes. Reordering or removing either
            // afterwards would attach rows to the wrong group.
            r.campaign = ci;
            r.group = gi;
            r.exeopt = opt;
            // Most rows sell the advertised option itself; the rest draw from all the account's
            // options, which may still hit the same one.
            r.soldopt =
                rng.chance(0.85)
                    ? opt
                    : a.options[static_cast<size_t>(rng.between(0, a.options.size() - 1))].optcode;
            r.placement = place;
            r.keyword = k.text;
            r.impressions = rng.between(50, 3000);
            r.clicks = rng.between(0, std::min<int64_t>(40, r.impressions));
            // The cost is a whole 100 to 600 per click, so apply_bid_changes can recover the cost
            // per click by an exact division.
            r.cost = 10 * r.clicks * rng.between(10, 60);
            // Rows of five clicks or fewer have no 1-day orders, though the 14-day draw below can
            // still give them one.
            r.q1 = r.clicks > 5 && rng.chance(0.4) ? rng.between(1, 2) : 0;
            const Option* sold = a.option(r.soldopt);
            // Revenue is orders times one unit price, which lets attribute_by divide it back
            // without a remainder.
            r.r1 = r.q1 * (sold ? sold->price : 10000);
            r.q14 = r.q1 + (rng.chance(0.2) ? 1 : 0);
            r.r14 = r.q14 * (sold ? sold->price : 10000);
            a.ads.push_back(r);
          }
        }
      }
    }
  }
}

void make_ads(Account& a, Rng& rng, const std::string& today, int days, int account_no) {
  if (a.options.empty()) return;
  int64_t code = 600000000LL + account_no * 1000000LL;
  int kw = account_no;
  const int n_campaigns = 3;
  for (int c = 0; c < n_campaigns; ++c) {
    Campaign camp;
    // Campaigns and groups share one counter: for account 1 the first campaign is 601000001 and
    // its first group 601000002.
    camp.code = std::to_string(++code);
    // ground_truth counts ad figures of "3P" campaigns only, so this campaign's rows appear in the
    // report but not in the option totals.
    camp.vendor_type = c == 2 ? "Retail" : "3P";
    camp.name = c == 2 ? "로켓 캠페인" : "매출 성장 캠페인 " + std::to_string(c + 1);
    camp.start = clock::add_days(today, -(days + 30));
    camp.updated = clock::add_days(today, -(c + 1));
    camp.budget = 10000 * (c + 1);
    camp.roas_target = c == 0 ? 300 : 0;
    camp.active = c != 1 || account_no % 2 == 0;
    int n_groups = c == 2 ? 1 : 2;
    for (int g = 0; g < n_groups; ++g) {
      Group grp;
      grp.code = std::to_string(++code);
      grp.name = "광고그룹 " + std::to_string(g + 1);
      grp.bid_type = g == 0 ? "MANUAL_BID" : "AUTO_BID";
      grp.bid = 100 * rng.between(2, 9);
      grp.created = camp.start + "T10:00:00";
      grp.updated = clock::add_days(today, -static_cast<int>(rng.between(1, 20))) + "T08:30:00";
      grp.version = rng.between(1, 9);
      for (int k = 0; k < 2; ++k) {
        // The running index gives each group the next two words, the first to search for and the
        // second as a negative. Account 1 starts at index 1, so its first group gets "텀블러" and
        // "캠핑의자".
        grp.keywords.push_back(
            {kKeywords[kw++ % 11], k == 0 ? "manual" : "blacklist", 100 * rng.between(1, 9)});
      }
      size_t start = static_cast<size_t>((c * 2 + g) % a.options.size());
      // Capped at the number of options, so an account with a single option does not list it twice
      // in a group.
      for (size_t i = 0; i < std::min<size_t>(2, a.options.size()); ++i)
        grp.optcodes.push_back(a.options[(start + i) % a.options.size()].optcode);
      camp.groups.push_back(grp);
    }
    a.campaigns.push_back(camp);
  }
  // Stops at the day before `today`, since that day's own report is not out yet; make_later_days
  // picks up from there.
  for (int back = days; back >= 1; --back) ads_of_day(a, rng, clock::add_days(today, -back));
}

// One day's jet sales and fees.
void jet_of_day(Account& a, Rng& rng, const std::string& day, int64_t& number) {
  for (const auto& o : a.options) {
    if (!o.jet) continue;
    int64_t sales = rng.between(0, 2);
    for (int64_t s = 0; s < sales; ++s) {
      JetSale js;
      js.date = day;
      js.ordernum = std::to_string(++number);
      js.optcode = o.optcode;
      js.prdcode = o.prdcode;
      js.qty = rng.between(1, 2);
      js.unit_price = o.price;
      js.amount = o.price * js.qty;
      js.discount = rng.chance(0.2) ? 500 * js.qty : 0;
      js.rate = 10.8;
      // Dividing by 10000 and multiplying by 10 takes 10.8 percent rounded down to whole tens:
      // 12300 gives 132, so 1320. The VAT below is then exact, 132.
      js.fee = 10 * ((js.amount - js.discount) * 108 / 10000);
      js.vat = js.fee / 10;
      js.inout = 10 * rng.between(80, 150) * js.qty;
      js.ship = 10 * rng.between(200, 320) * js.qty;
      a.jet_sales.push_back(js);
    }
    // The day's fee row is made for each jet option, whether or not it sold anything, so storage
    // is charged without a sale.
    JetDayFee f;
    f.date = day;
    f.optcode = o.optcode;
    f.prdcode = o.prdcode;
    f.storage = 10 * rng.between(1, 30);
    if (rng.chance(0.1)) {
      f.pickup = 10 * rng.between(100, 300);
      f.restock = 10 * rng.between(50, 150);
    }
    a.jet_fees.push_back(f);
  }
}

void make_jet(Account& a, Rng& rng, const std::string& today, int days) {
  int64_t number = 9100000000LL;
  for (int back = days; back >= 0; --back)
    jet_of_day(a, rng, clock::add_days(today, -back), number);
}

// The days after `made` up to `today`, each from a generator of its own, so a day once made
// stays as it was however far the world moves on: orders and jet business of (made, today], ad
// report rows of [made, today - 1] (the report of `made` itself was not out yet when the world
// was made).
void make_later_days(Account& a, uint64_t seed, int no, const std::string& made,
                     const std::string& today) {
  const auto direct = direct_options(a);
  for (std::string day = made; day <= today; day = clock::add_days(day, 1)) {
    const int64_t n = clock::days_between(made, day);
    // The report rows of a day come out a day after its orders: each has a generator of its own.
    auto day_rng = [&](uint64_t part) {
      // Part 1 seeds the report rows and part 2 the orders and jet business. Were they to share a
      // generator, a day's orders would change once its report came out.
      return Rng(seed * 1000003ULL + static_cast<uint64_t>(no) * 7919ULL +
                 static_cast<uint64_t>(clock::days_between("2000-01-01", day)) * 104729ULL + part);
    };
    if (day < today) {
      Rng ads = day_rng(1);
      ads_of_day(a, ads, day);
    }
    // The orders and jet sales of `made` belong to the history already; only its report rows were
    // still to come.
    if (day == made) continue;
    Rng rng = day_rng(2);
    // Account 1 two days after `made` starts from 3015002000, so its first order is 3015002001.
    // Receipts get blocks of a hundred: there they start from 501500200.
    int64_t number = 3000000000LL + no * 10000000LL + kLaterDays + n * 1000;
    int64_t receipt = 500000000LL + no * 1000000LL + kLaterDays / 10 + n * 100;
    // Returns are drawn even for the latest days, and settle_returns hides those not asked for
    // yet. Skipping the draws would change the day as `today` moves on. With `day` also as the
    // coupon day, only the coupon's start limits it.
    if (!direct.empty()) orders_of_day(a, rng, direct, day, day, true, number, receipt);
    int64_t jet_number = 9100000000LL + kLaterDays + n * 1000;
    jet_of_day(a, rng, day, jet_number);
  }
}

// A return shows once it was asked for and is done once its completion day is past.
void settle_returns(Account& a, const std::string& today) {
  std::erase_if(a.returns, [&](const Return& r) { return r.requested > today; });
  for (auto& r : a.returns) {
    // Strictly before today: a return whose completion day is today is still under way and has no
    // completion time.
    if (r.done < today) {
      r.status = "반품완료";
    } else {
      r.status = "회수중";
      r.completed.clear();
    }
  }
}

Account make_account(uint64_t seed, const std::string& made, const std::string& today, int no,
                     const std::string& login, int option_count, bool with_jet, int days) {
  // Seeded by `made`, not `today`, so the history stays the same as the world moves on. The calls
  // below share this generator, and their order matters twice over: orders and ads pick from the
  // catalogue, and orders need the coupons.
  Rng rng(seed * 1000003ULL + static_cast<uint64_t>(no) * 7919ULL +
          static_cast<uint64_t>(clock::days_between("2000-01-01", made)));
  Account a;
  a.login = login;
  a.password = "sim-" + login;
  a.vendor_id = "A00" + std::to_string(123450 + no);
  make_catalogue(a, rng, no, option_count, with_jet);
  // Coupons on a few seller-shipped options: one running for three weeks, one that began long ago
  // (the store keeps only the last 30 days of it).
  int coupons = 0;
  for (const auto& o : a.options) {
    if (o.jet || coupons >= 2) continue;
    a.coupons.push_back({o.optcode, "여름 할인쿠폰 " + std::to_string(coupons + 1),
                         clock::add_days(made, coupons == 0 ? -20 : -45), 1000 * (coupons + 1)});
    ++coupons;
  }
  make_orders(a, rng, made, days, no);
  make_ads(a, rng, made, days, no);
  make_jet(a, rng, made, days);
  if (today > made) make_later_days(a, seed, no, made, today);
  // Comes last, so that it sees the returns of the history and of the later days alike.
  settle_returns(a, today);
  return a;
}

// A number derived from the text, the same in every run (FNV-1a).
uint64_t derived(const std::string& text) {
  // Bytes are read as unsigned, since signed ones would extend their sign into the hash for Korean
  // text. The multiplication wraps modulo 2^64 by definition.
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// The sales fee before VAT of one unit at `price`, as the sales fee report computes it.
int64_t unit_fee(int64_t price) { return 10 * (price * 108 / 10000); }

// Bills each jet sale's fulfilment cost from its option's expected cost, over it for every third
// jet option; before VAT in whole tens, about a third warehousing and the rest shipping.
void bill_from_expected(Account& a) {
  std::set<std::string> over;
  int n = 0;
  // n counts jet options only, because the test for jet comes first: the first, fourth, seventh
  // and so on are billed over. The set leaves Account::overbilled sorted by code.
  for (const auto& o : a.options)
    if (o.jet && n++ % 3 == 0) over.insert(o.optcode);
  a.overbilled.assign(over.begin(), over.end());
  for (auto& s : a.jet_sales) {
    const Option* o = a.option(s.optcode);
    if (!o) continue;
    const int64_t expected = o->jet_unit_cost * s.qty;
    // An expected 5000 is billed as 7500, and 2510 as 3760, the half on top being rounded down to
    // tens. Of 7500, 2250 is warehousing and the remaining 5250 shipping, so the two parts add up
    // to the bill.
    const int64_t billed = over.count(s.optcode) ? expected * 3 / 20 * 10 : expected;
    s.inout = billed * 3 / 100 * 10;
    s.ship = billed - s.inout;
  }
}

// The orders of each ad report row that are attributed by `today`: each of its 1-day orders shows
// in the first or the second report of its day, each later one of its 14-day orders from a day in
// [2, days] after it, the day derived from the row.
void attribute_by(Account& a, const std::string& today, int days) {
  for (auto& r : a.ads) {
    const int64_t age = clock::days_between(r.date, today);
    // By the age of `days` each order has shown, as the longest delay drawn below is `days`
    // itself. Rows without orders are skipped, which also keeps the division by r.q14 below from
    // zero.
    if (age >= days || r.q14 == 0) continue;
    int64_t q1 = 0, q14 = 0;
    for (int64_t k = 0; k < r.q14; ++k) {
      // Hashing the row and the order's number, rather than drawing, gives an order the same delay
      // whatever `today` is. So a row's figures only grow as days pass.
      const uint64_t h = derived(r.date + "|" + r.exeopt + "|" + r.soldopt + "|" + r.placement +
                                 "|" + r.keyword + "|" + std::to_string(k));
      const bool first_day = k < r.q1;
      const int64_t after = first_day
                                ? 1 + static_cast<int64_t>(h % 2)
                                : 2 + static_cast<int64_t>(h % static_cast<uint64_t>(days - 1));
      if (after > age) continue;
      ++q14;
      q1 += first_day;
    }
    // Dividing first recovers the unit price: two orders worth 24000 with one shown leave 12000.
    // The full figures are overwritten, so the old counts must still be in r.q1 and r.q14 here.
    if (r.q1 > 0) r.r1 = r.r1 / r.q1 * q1;
    r.r14 = r.r14 / r.q14 * q14;
    r.q1 = q1;
    r.q14 = q14;
  }
}

}  // namespace

void apply_settling(World& world, const Settling& settling) {
  world.settling = settling;
  for (auto& a : world.accounts) {
    if (settling.periods) bill_from_expected(a);
    // attribute_by takes a remainder by days - 1, so it must not run with 1 or less.
    if (settling.ads_days > 1) attribute_by(a, world.today, settling.ads_days);
  }
}

Settling settling_of(const nlohmann::json& value) {
  Settling s;
  if (!value.is_object()) return s;
  if (auto p = value.find("periods"); p != value.end() && p->is_boolean()) s.periods = *p;
  // Whole numbers are forced into 0 to 30, so 45 becomes 30 and -3 becomes 0. A fraction or a
  // string leaves the default.
  if (auto d = value.find("ads_days"); d != value.end() && d->is_number_integer())
    s.ads_days = std::clamp(d->get<int>(), 0, 30);
  return s;
}

int64_t page_cost(const World& world, const Option& option) {
  // With periods on, an option at 12300 costing 2500 shows 3820, as its sales fee of 1320 is
  // added.
  return option.jet_unit_cost + (world.settling.periods ? unit_fee(option.price) : 0);
}

const Option* Account::option(const std::string& optcode) const {
  for (const auto& o : options)
    if (o.optcode == optcode) return &o;
  return nullptr;
}

// "Red Shoes" becomes "redshoes". The unsigned char matters: isspace and tolower are undefined for
// negative values, which bytes of Korean text can be.
std::string keyword_key(const std::string& keyword) {
  std::string out;
  for (unsigned char c : keyword)
    if (!std::isspace(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

void apply_bid_changes(World& world, const std::vector<BidChange>& changes) {
  if (changes.empty()) return;
  for (auto& a : world.accounts) {
    for (auto& r : a.ads) {
      const Group& g = a.campaigns[r.campaign].groups[r.group];
      const std::string key = keyword_key(r.keyword);
      // The group's own keyword list holds the first bid, the base of every ratio below. Without a
      // matching search keyword it stays 0 and the row is left alone, which also avoids dividing
      // by zero.
      int64_t first = 0;
      for (const auto& k : g.keywords)
        if (k.type == "manual" && keyword_key(k.text) == key) first = k.bid;
      if (first <= 0) continue;
      int64_t bid = first;
      for (const auto& c : changes)
        if (c.groupcode == g.code && c.keyword == key && c.day < r.date) bid = c.bid;
      if (bid == first) continue;
      // Taken before the clicks change, and impressions are scaled before the clicks they cap.
      // From bid 300 to 200, a row of 1000 impressions, 7 clicks and cost 2100 becomes 666, 4 and
      // 1200.
      const int64_t per_click = r.clicks ? r.cost / r.clicks : 0;
      r.impressions = r.impressions * bid / first;
      r.clicks = std::min(r.impressions, r.clicks * bid / first);
      r.cost = per_click * r.clicks;
    }
  }
}

bool Account::has_jet() const {
  return std::any_of(options.begin(), options.end(), [](const Option& o) { return o.jet; });
}

const Account* World::account(const std::string& login) const {
  for (const auto& a : accounts)
    if (a.login == login) return &a;
  return nullptr;
}

World make_world(uint64_t seed, const std::string& today, const Size& size) {
  return make_world(seed, today, today, size);
}

World make_world(uint64_t seed, const std::string& made, const std::string& today,
                 const Size& size) {
  // If `made` lies after `today`, the history ends at `today` and no later days are added.
  const std::string from = std::min(made, today);
  World w;
  w.today = today;
  // size.options changes this account only. The third account has no options, so its orders, ads
  // and jet business stay empty.
  w.accounts.push_back(make_account(seed, from, today, 1, "wingseller01",
                                    size.options > 0 ? size.options : 16, true, size.days));
  w.accounts.push_back(make_account(seed, from, today, 2, "wingseller02", 7, false, size.days));
  w.accounts.push_back(make_account(seed, from, today, 3, "wingseller03", 0, false, size.days));
  return w;
}

std::vector<SettlementPeriod> settlement_periods(const World& world,
                                                 const std::string& start_from) {
  // 2000-01-03 was a Monday.
  auto monday_of = [](const std::string& day) {
    int d = clock::days_between("2000-01-03", day);
    // The remainder is negative for days before the reference Monday, so it is shifted into 0 to
    // 6. Sunday 2000-01-02 gives -1, then 6, and so Monday 1999-12-27.
    return clock::add_days(day, -(((d % 7) + 7) % 7));
  };
  std::vector<SettlementPeriod> out;
  // The running week is listed too, even though its end may lie after today. A start whose Monday
  // is past today gives an empty list.
  for (std::string m = monday_of(start_from); m <= world.today; m = clock::add_days(m, 7))
    out.push_back({m, clock::add_days(m, 6), "주"});
  std::reverse(out.begin(), out.end());  // newest first, as the portal lists them
  return out;
}

std::vector<std::string> truth_days(const World& world) {
  std::vector<std::string> days;
  // Oldest first, because ground_truth takes the front and back as its first and last day.
  for (int back = 14; back >= 1; --back) days.push_back(clock::add_days(world.today, -back));
  return days;
}

int64_t cost_with_vat(int64_t cost) {
  // Whole costs times 1.1: exact in tenths.
  int64_t tenths = cost * 11;
  int64_t whole = tenths / 10, rest = tenths % 10;
  // Exact halves go to the even neighbour: 15 makes 165 tenths and gives 16, while 5 makes 55
  // tenths and gives 6. Integers avoid the error a product with 1.1 would bring.
  if (rest > 5 || (rest == 5 && whole % 2 != 0)) ++whole;
  return whole;
}

int64_t round_half_even(double v) {
  double r = std::nearbyint(v);  // the default rounding mode rounds halves to even
  return static_cast<int64_t>(r);
}

json keyword_truth(const World& world, const std::string& login, const std::string& groupcode,
                   const std::string& keyword) {
  const Account* a = world.account(login);
  if (!a) return nullptr;
  const std::string key = keyword_key(keyword);
  // The map keeps days in date order and creates a day's zeros at its first row. Days without a
  // row are left out of the answer.
  std::map<std::string, std::array<int64_t, 5>> days;
  for (const auto& r : a->ads) {
    if (a->campaigns[r.campaign].groups[r.group].code != groupcode || keyword_key(r.keyword) != key)
      continue;
    auto& d = days[r.date];
    d[0] += r.impressions;
    d[1] += r.clicks;
    // VAT is rounded per row and then summed; taxing the day's total could give another figure.
    d[2] += cost_with_vat(r.cost);
    d[3] += r.q14;
    d[4] += r.r14;
  }
  json out = {{"account", login},
              {"group", groupcode},
              {"keyword", keyword},
              {"today", world.today},
              {"days", json::array()}};
  for (const auto& [day, d] : days)
    out["days"].push_back({{"date", day},
                           {"impressions", d[0]},
                           {"clicks", d[1]},
                           {"cost", d[2]},
                           {"orders", d[3]},
                           {"revenue", d[4]}});
  return out;
}

json ground_truth(const World& world, const std::string& login) {
  const Account* a = world.account(login);
  if (!a) return nullptr;
  auto days = truth_days(world);
  const std::string first = days.front(), last = days.back();
  struct Figures {
    int64_t orderq = 0, orderamount = 0, shipamount = 0, adscost = 0, adsorderamount = 0,
            jet_fees = 0;
  };
  std::map<std::pair<std::string, std::string>, Figures> rows;
  auto in = [&](const std::string& d) { return d >= first && d <= last; };
  // Seller-shipped orders: each order's shipping charge once.
  std::set<std::string> charged;
  for (const auto& l : a->orders) {
    std::string d = l.ordered_at.substr(0, 10);
    if (!in(d)) continue;
    auto& f = rows[{d, l.optcode}];
    f.orderq += l.qty;
    f.orderamount += l.paid;
    // insert reports true only for an order number's first line, so the whole charge goes to that
    // line's option.
    if (charged.insert(l.ordernum).second) f.shipamount += l.ship;
  }
  for (const auto& r : a->returns) {
    if (r.status != "반품완료") continue;
    std::string d = r.completed.substr(0, 10);
    std::replace(d.begin(), d.end(), '.', '-');
    if (!in(d)) continue;
    auto& f = rows[{d, r.optcode}];
    // A return is booked on its completion day, not the order's day, so an option's figures for a
    // day can turn negative. The shipping charge is not taken back.
    f.orderq -= r.qty;
    f.orderamount -= r.refund;
  }
  for (const auto& r : a->ads) {
    if (!in(r.date) || a->campaigns[r.campaign].vendor_type != "3P") continue;
    // Cost and revenue both go to the advertised option, even where another one was sold.
    auto& f = rows[{r.date, r.exeopt}];
    f.adscost += cost_with_vat(r.cost);
    f.adsorderamount += r.r14;
  }
  for (const auto& s : a->jet_sales) {
    if (!in(s.date)) continue;
    auto& f = rows[{s.date, s.optcode}];
    f.orderq += s.qty;
    f.orderamount += s.amount - s.discount;
    // Costs are whole tens, so x 1.1 is exact.
    f.jet_fees += s.fee + s.vat + s.inout * 11 / 10 + s.ship * 11 / 10;
  }
  for (const auto& fee : a->jet_fees) {
    if (!in(fee.date)) continue;
    auto& f = rows[{fee.date, fee.optcode}];
    // A storage fee of 150 with pickup 1200 and restock 700 adds 165 + 2090 = 2255. All three are
    // whole tens, so nothing is lost in the division.
    f.jet_fees += fee.storage * 11 / 10 + (fee.pickup + fee.restock) * 11 / 10;
  }
  json out = {{"account", login},
              {"today", world.today},
              {"days", json::array({first, last})},
              {"rows", json::array()}};
  if (world.settling.periods) out["overbilled"] = a->overbilled;
  // The key is day, then option code, so rows come out in that order.
  for (const auto& [key, f] : rows) {
    // Tests the sums, so a sale and an equal return on the same day can cancel out and drop the
    // row.
    if (!f.orderq && !f.orderamount && !f.shipamount && !f.adscost && !f.adsorderamount &&
        !f.jet_fees)
      continue;
    const Option* o = a->option(key.second);
    out["rows"].push_back({{"date", key.first},
                           {"optcode", key.second},
                           {"deltype", o && o->jet ? "jet" : "direct"},
                           {"orderq", f.orderq},
                           {"orderamount", f.orderamount},
                           {"shipamount", f.shipamount},
                           {"adscost", f.adscost},
                           {"adsorderamount", f.adsorderamount},
                           {"jet_fees", f.jet_fees}});
  }
  return out;
}

}  // namespace plumaro::sim::market
