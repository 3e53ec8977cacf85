/*
 * Turns a captured inventory into stored rows in a fixed order: thumbnails, matching, products,
 * option rows, estimates. The JSON reader first checks and normalises the input, so the later
 * steps work on plain typed collections. Matching only reads the store and collects its results in
 * memory; the two write steps after it apply them. Estimates come last because they look up each
 * option's product and price in the store and so use the rows just written. Each writing step has
 * its own transaction, so a failure in one does not undo the steps before it.
 */
#include "importers/jet_inventory.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "common/parse.h"
#include "common/settings.h"
#include "importers/maker_report.h"
#include "store/bind.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::importers {
namespace {

// ---- JSON ------------------------------------------------------------------------------------

std::string code(const nlohmann::json& v, const char* what) {
  // Text passes unchanged, so leading zeros survive, while the number 1002 and the text "1002" end
  // up as the same key.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Whole doubles below 9e15 are under 2^53 and therefore exact: 1002.0 becomes "1002" with no
    // exponent or decimal point. Anything larger or fractional is refused.
    if (std::trunc(d) == d && std::fabs(d) < 9e15) return std::to_string(static_cast<int64_t>(d));
  }
  throw std::runtime_error(std::string(what) + ": expected a code (text or whole number), got " +
                           v.dump());
}

// Amounts are never rounded here: 12900, 12900.0 and "12,900" all give 12900, while 4500.5 or a
// text that is no whole number throws with the name of the collection.
int64_t won(const nlohmann::json& v, const char* what) {
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>())
    return static_cast<int64_t>(v.get<double>());
  if (v.is_string()) {
    // The page writes won with thousands separators.
    std::string s;
    for (char c : v.get<std::string>())
      if (c != ',') s += c;
    if (auto n = parse::whole(s)) return *n;
  }
  throw std::runtime_error(std::string(what) + ": expected a whole number of won, got " + v.dump());
}

// Every collection must be present, even when empty; a missing key throws. The result refers into
// `j`, so `j` has to outlive it.
const nlohmann::json& member(const nlohmann::json& j, const char* key, bool array) {
  if (!j.contains(key)) throw std::runtime_error(std::string("missing \"") + key + "\"");
  const auto& v = j.at(key);
  if (array ? !v.is_array() : !v.is_object())
    throw std::runtime_error(std::string("\"") + key + "\" must be " +
                             (array ? "a list" : "an object"));
  return v;
}

template <class Value>
void read_object(const nlohmann::json& j, const char* key, std::map<std::string, Value>& out) {
  // The value type of the map picks the reader: int64_t maps go through won(), text maps through
  // code(). One unreadable value throws and ends the whole read.
  for (const auto& [k, v] : member(j, key, false).items()) {
    if constexpr (std::is_same_v<Value, int64_t>) {
      out[k] = won(v, key);
    } else {
      out[k] = code(v, key);
    }
  }
}

// ---- matching --------------------------------------------------------------------------------

// Code points of a UTF-8 text (names are Korean; a byte is not a character). Invalid bytes count
// as characters of their own so that nothing is dropped.
std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence: 0xEA >> 4 is 14, so three bytes. A stray
    // continuation byte fits no pattern and gives 0.
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      // 0x110000 is one past the last Unicode code point, so a raw byte kept this way can never
      // equal a real character.
      out.push_back(0x110000 + b);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte. For EA B0 80 it is 0x7F >> 3 = 0x0F,
    // leaving 0xA; adding six bits from each of the other two bytes gives 0x2B0, then 0xAC00.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Removes plain spaces only; tabs and other blank characters stay. " Red XL" becomes "RedXL".
std::string without_blanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

// Returns at least one part, even for an empty text, so callers may read parts[0] unchecked. Empty
// parts are kept: "A," gives "A" and "".
std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    size_t at = s.find(',', from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

// The root option among the candidate products' options, or none. `assumed` is the option part
// of the title without blanks.
std::optional<std::string> root_by_characters(const std::vector<std::string>& products,
                                              const std::string& assumed) {
  const std::u32string a = code_points(assumed);
  // Sets make a repeated character count once. The comparison is case-sensitive.
  const std::set<char32_t> in_assumed(a.begin(), a.end());
  std::vector<std::pair<std::string, size_t>> scored;
  for (const auto& prd : products) {
    for (const auto& cand : store::optnamelistByprdcode(prd)) {
      const std::u32string c = code_points(cand.optname);
      const std::set<char32_t> in_cand(c.begin(), c.end());
      size_t score = 0;
      for (char32_t ch : in_assumed) score += in_cand.count(ch);
      scored.emplace_back(cand.optcode, score);
      // A candidate whose characters all occur in the title's option wins at once, without a look
      // at the scores: "Red" fits "RedXL". When several would fit, the first in candidate order is
      // taken.
      if (std::all_of(c.begin(), c.end(), [&](char32_t ch) { return in_assumed.count(ch) > 0; }))
        return cand.optcode;
    }
  }
  if (scored.empty()) return std::nullopt;
  size_t best = 0;
  for (const auto& s : scored) best = std::max(best, s.second);
  // Without a full fit, only a single highest score decides. For "Bd", "Red" shares d and "Blue"
  // shares B, so both score 1 and the result is none rather than a guess.
  const auto tops =
      std::count_if(scored.begin(), scored.end(), [&](const auto& s) { return s.second == best; });
  if (tops != 1) return std::nullopt;
  return std::find_if(scored.begin(), scored.end(), [&](const auto& s) { return s.second == best; })
      ->first;
}

// Keeps the path from "/image/" on and puts it under the configured host and the 120x120 size; an
// address without that part is stored as shown. The thumbnail lookup compares whole addresses, so
// a shown one must pass through here first.
std::string stored_thumb(const std::string& shown) {
  const auto at = shown.find("/image/");
  if (at == std::string::npos) return shown;
  return settings().image_base_url + "/thumbnails/remote/120x120" + shown.substr(at);
}

template <class Map>
std::optional<std::string> text_of(const Map& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// One row for upsert_options. An empty optional is bound as NULL, and the upsert decides per
// column whether NULL replaces the stored value or leaves it.
struct OptionRow {
  std::string optcode, prdcode, dispcode;
  std::optional<std::string> dispname, optname, thumb;
  std::optional<int64_t> price;
  std::optional<int64_t> prdcost;  // none: keep the stored cost
};

struct NewProduct {
  std::string prdcode, prdname;
  std::optional<std::string> thumb;
};

// ---- estimates -------------------------------------------------------------------------------

struct Pair {
  double cost = 0, returnfee = 0;
};

// The row order is fixed because estimates() gives a tie between two equally near costs to the
// earlier pair.
std::vector<Pair> schedule(SQLite::Database& cat, int term) {
  SQLite::Statement q(cat,
                      "SELECT jetcost, returnfee FROM jetreturnfee WHERE term = ? ORDER BY rowid");
  q.bind(1, term);
  std::vector<Pair> out;
  while (q.executeStep()) out.push_back({q.getColumn(0).getDouble(), q.getColumn(1).getDouble()});
  return out;
}

// The day from which the second schedule applies to everything but fashion.
constexpr const char* kLastDayOfFirstSchedule = "2025-03-31";
constexpr const char* kFashion = "패션의류잡화";

// For each cost: add VAT, subtract the sales fee, find the schedule pair with the nearest cost and
// scale its return fee to the unit cost. With cost 5000, price 12000 and a 10 % fee, the unit is
// 5500 - 1200 = 4300; a nearest pair (4000, 5000) gives 5000 x 4300 / 4000 = 5375, and the price
// band adds 600, so 5975 is stored.
void estimates(const JetInventory& inv, const std::string& account) {
  std::unordered_set<std::string> fashion;
  std::vector<Pair> term1, term2;
  {
    auto cat = store::db_cat();
    SQLite::Statement q(cat, "SELECT category FROM coupangfee WHERE first = ?");
    q.bind(1, kFashion);
    while (q.executeStep()) fashion.insert(q.getColumn(0).getString());
    term1 = schedule(cat, 1);
    term2 = schedule(cat, 2);
  }
  // Read after upsert_options has committed, so the prices are those of this capture.
  const auto category = store::catcodeByOpt();
  const auto product = store::prdCodeByOpt();
  const auto price = store::priceByOpt();
  const auto rate = store::sellFeeByPrd();
  const auto discount = store::discountPrice(account);
  const std::string today = clock::today();

  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  SQLite::Statement set(db, "UPDATE optlist SET jetcost = ?, returnfee = ? WHERE optcode = ?");
  for (const auto& [cost, opt] : inv.costs) {
    try {
      double unit = money::with_vat_unrounded(cost);
      const auto prd = text_of(product, opt);
      // A cost for an option the store does not hold is passed over; there is no row to update.
      if (!prd) continue;
      double p = 0;
      // The key is the day directly followed by the option code, as in "2025-04-01D1", so a
      // discount of another day is not found. An empty or zero discount falls back to the regular
      // price.
      if (auto it = discount.find(today + opt);
          it != discount.end() && it->second && *it->second != 0) {
        p = *it->second;
      } else if (auto it2 = price.find(opt); it2 != price.end() && it2->second) {
        p = static_cast<double>(*it2->second);
      }
      // With no usable price there is no sales fee to subtract, so the stored estimate is left
      // alone.
      if (p == 0) continue;
      double r = money::kUnlistedCategoryFeePercent;
      if (auto it = rate.find(*prd); it != rate.end()) r = it->second;
      // The fee is cut to whole won before it is subtracted; moving the truncation to the end
      // could change the result by one won.
      unit -= numfmt::truncate(r * p / 100);
      const auto cat = text_of(category, opt);
      const bool fashion_item = cat && fashion.count(*cat);
      // ISO dates sort as text, so a plain comparison works: 2025-03-31 still uses the first
      // schedule and 2025-04-01 the second. An option without a category counts as not fashion.
      const auto& pairs = (today > kLastDayOfFirstSchedule && !fashion_item) ? term2 : term1;
      if (pairs.empty()) throw std::runtime_error("no return fee schedule");
      const Pair* best = &pairs.front();
      for (const auto& pr : pairs)
        if (std::fabs(pr.cost - unit) < std::fabs(best->cost - unit)) best = &pr;
      // The reference cost is the divisor below, so zero must leave through the per-option catch.
      if (best->cost == 0) throw std::runtime_error("reference cost 0");
      const auto fee = static_cast<int64_t>(numfmt::truncate(best->returnfee * unit / best->cost));
      set.bind(1, static_cast<int64_t>(numfmt::truncate(unit)));
      set.bind(2, fee + price_band_charge(static_cast<int64_t>(p)));
      set.bind(3, opt);
      set.exec();
      // SQLite refuses new values on a statement that has run and has not been reset.
      set.reset();
    } catch (const std::exception&) {
      set.reset();
      // This option keeps its previous estimate; the others go on.
    }
  }
  tx.commit();
}

// Step A of the update: the thumbnails shown, whatever the option's account.
void store_thumbnails(const JetInventory& inv) {
  auto db = store::db_conn();
  // The transaction rolls back in its destructor unless commit() was reached, so an exception
  // midway leaves no partial set of thumbnails.
  SQLite::Transaction tx(db);
  SQLite::Statement set(db, "UPDATE optlist SET thumb = ? WHERE optcode = ?");
  // This also reaches options that have a thumbnail but no title, which the later upsert does not
  // touch. A code the store does not know updates no row.
  for (const auto& [opt, shown] : inv.thumbs) {
    set.bind(1, stored_thumb(shown));
    set.bind(2, opt);
    set.exec();
    set.reset();
  }
  tx.commit();
}

// Step B: what the store already knows of the options, read once.
struct Lookups {
  // Two lookups are not limited to the account, so an option of another account still counts as
  // known; its display name and cost then come back as none.
  explicit Lookups(const std::string& account)
      : product_all(store::prdCodeByOpt()),
        optname_all(store::optNameByOpt()),
        dispname(store::dispnameByOpt(account)),
        prdcost(store::prdCostByOpt(account)),
        by_thumb(store::prdcodelistBythumb(account)),
        by_disp(store::prdcodelistByDisp(account)),
        by_title(store::optcodeByprdnameplusoptname(account)),
        by_dispname(store::optcodeBydispname(account)) {}

  [[nodiscard]] std::optional<int64_t> cost_of(const std::string& opt) const {
    auto it = prdcost.find(opt);
    if (it == prdcost.end()) return std::nullopt;
    return it->second;
  }

  // The types follow whatever the store functions return; a call inside decltype is not executed.
  decltype(store::prdCodeByOpt()) product_all;
  decltype(store::optNameByOpt()) optname_all;
  decltype(store::dispnameByOpt("")) dispname;
  decltype(store::prdCostByOpt("")) prdcost;
  decltype(store::prdcodelistBythumb("")) by_thumb;
  decltype(store::prdcodelistByDisp("")) by_disp;
  decltype(store::optcodeByprdnameplusoptname("")) by_title;
  decltype(store::optcodeBydispname("")) by_dispname;
};

// Step C: one option row per title, matched to a known option where the store has one, and the
// products to add for the items that match nothing.
struct Matched {
  std::vector<OptionRow> options;
  std::vector<NewProduct> products;
};

// Tries the surest evidence first: the option code itself, then the whole title, then the
// characters of the option part among products that share the thumbnail or display code. Nothing
// is written here, so an item matched in this run cannot serve as root for a later one.
Matched match_titles(const JetInventory& inv, const std::string& account, const Lookups& l) {
  Matched out;
  for (const auto& [opt, title] : inv.titles) {
    OptionRow row;
    row.optcode = opt;
    auto d = inv.dispcodes.find(opt);
    row.dispcode = d == inv.dispcodes.end() ? "0" : d->second;
    std::optional<std::string> thumb;
    if (auto t = inv.thumbs.find(opt); t != inv.thumbs.end()) thumb = stored_thumb(t->second);
    row.thumb = thumb;
    if (auto p = inv.prices.find(opt); p != inv.prices.end()) row.price = p->second;

    // A known option needs no matching. Its names and cost are handed back as looked up, and a
    // missing one stays none so that the upsert keeps what is stored.
    if (auto known = text_of(l.product_all, opt)) {
      row.prdcode = *known;
      row.dispname = text_of(l.dispname, opt);
      row.optname = text_of(l.optname_all, opt);
      row.prdcost = l.cost_of(opt);
      out.options.push_back(std::move(row));
      continue;
    }

    // Only the first two parts are used: "A, Red, XL" gives "A" and " Red". The leading blank
    // remains in the stored name and is removed only for the comparison.
    const auto parts = split_commas(title);
    const bool has_option_part = parts.size() >= 2;
    const std::string product_part = parts[0];
    const std::string option_part = has_option_part ? parts[1] : title;

    std::optional<std::string> root;
    if (auto it = l.by_title.find(title); it != l.by_title.end()) root = it->second;
    if (!root) {
      if (auto it = l.by_dispname.find(title); it != l.by_dispname.end()) root = it->second;
    }
    if (!root && has_option_part) {
      std::vector<std::string> candidates;
      if (thumb) {
        if (auto it = l.by_thumb.find(*thumb); it != l.by_thumb.end()) candidates = it->second;
      }
      // The display code is consulted only when the thumbnail leads to no product.
      if (candidates.empty()) {
        if (auto it = l.by_disp.find(row.dispcode); it != l.by_disp.end()) candidates = it->second;
      }
      root = root_by_characters(candidates, without_blanks(option_part));
    }

    if (root) {
      row.prdcode = text_of(l.product_all, *root).value_or("");
      row.dispname = text_of(l.dispname, *root);
      row.optname = std::string(kAutoCreated) + text_of(l.optname_all, *root).value_or("");
      // A new row has no stored cost to keep, so an unknown cost is written as 0 here, unlike for
      // a known option.
      row.prdcost = l.cost_of(*root).value_or(0);
    } else {
      // Reported before the product code is checked, so an item that is then dropped for lack of
      // one is still reported.
      report_to_maker(kUnmatchedReport, account);
      auto p = inv.prdcodes.find(opt);
      if (p == inv.prdcodes.end() || p->second.empty()) continue;
      row.prdcode = p->second;
      row.dispname = std::string(kAutoCreatedUnmatched) + title;
      row.optname = std::string(kAutoCreatedUnmatched) + option_part;
      row.prdcost = 0;
      out.products.push_back(
          {row.prdcode, std::string(kAutoCreatedUnmatched) + product_part, thumb});
    }
    out.options.push_back(std::move(row));
  }
  return out;
}

// Step D, first part: the products of unmatched items. One that cannot be added leaves its
// options pointing at a product code the pages show without a name; the options themselves
// still matter for the margin.
void add_products(const std::string& account, const std::vector<NewProduct>& products) {
  try {
    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    // A product that collides with a stored one under a uniqueness rule is skipped, and the stored
    // name and thumbnail stay.
    SQLite::Statement ins(
        db, "INSERT OR IGNORE INTO prdlist (account, prdcode, prdname, thumb) VALUES (?,?,?,?)");
    for (const auto& p : products) {
      ins.bind(1, account);
      ins.bind(2, p.prdcode);
      ins.bind(3, p.prdname);
      store::bind_text_or_null(ins, 4, p.thumb);
      ins.exec();
      ins.reset();
    }
    tx.commit();
  } catch (const std::exception&) {
  }
}

// Step D, second part: the option rows. Price and thumbnail are what the capture shows: an item
// shown without them has none now, so they replace the stored ones. Names and product cost come
// from the store's own lookups, where no value means the lookup has none (an option of another
// account), not that the value was cleared, so those keep what is stored.
void upsert_options(const std::string& account, const std::vector<OptionRow>& options) {
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  // Account, display code and deltype are absent from the update list, so they are written only
  // when the row is new; a known option keeps its own.
  SQLite::Statement up(
      db,
      "INSERT INTO optlist (account, optcode, prdcode, dispcode, dispname, optname, deltype, "
      "price, prdcost, thumb) VALUES (?,?,?,?,?,?,'jet',?,?,?) "
      "ON CONFLICT (optcode) DO UPDATE SET prdcode = excluded.prdcode, "
      "dispname = COALESCE(excluded.dispname, dispname), "
      "optname = COALESCE(excluded.optname, optname), price = excluded.price, "
      "prdcost = COALESCE(excluded.prdcost, prdcost), thumb = excluded.thumb");
  for (const auto& o : options) {
    up.bind(1, account);
    up.bind(2, o.optcode);
    up.bind(3, o.prdcode);
    up.bind(4, o.dispcode);
    store::bind_text_or_null(up, 5, o.dispname);
    store::bind_text_or_null(up, 6, o.optname);
    // Bindings survive reset(), so a missing price must be bound as NULL explicitly; otherwise the
    // row would take the price of the option before it.
    if (o.price) {
      up.bind(7, *o.price);
    } else {
      up.bind(7);
    }
    if (o.prdcost) {
      up.bind(8, *o.prdcost);
    } else {
      up.bind(8);
    }
    store::bind_text_or_null(up, 9, o.thumb);
    up.exec();
    up.reset();
  }
  tx.commit();
}

}  // namespace

// Each limit belongs to the higher band: 9999 gives 400 and 10000 gives 600.
int64_t price_band_charge(int64_t price) {
  if (price < 5000) return 300;
  if (price < 10000) return 400;
  if (price < 15000) return 600;
  if (price < 20000) return 800;
  return 1000;
}

// The try block spans the whole function, so errors of the JSON library and of the checks here end
// in the same failure, and no partly filled inventory is returned.
Result<JetInventory> jet_inventory_from_json(const nlohmann::json& j) try {
  if (!j.is_object()) throw std::runtime_error("the jet inventory must be a JSON object");
  JetInventory inv;
  for (const auto& e : member(j, "costs", true)) {
    if (!e.is_array() || e.size() != 2)
      throw std::runtime_error("\"costs\": each entry must be [cost, option code]");
    // The code comes second in "costs" but first in "titles".
    inv.costs.emplace_back(won(e[0], "costs"), code(e[1], "costs"));
  }
  for (const auto& e : member(j, "titles", true)) {
    if (!e.is_array() || e.size() != 2 || !e[1].is_string())
      throw std::runtime_error("\"titles\": each entry must be [option code, title]");
    inv.titles.emplace_back(code(e[0], "titles"), e[1].get<std::string>());
  }
  read_object(j, "prices", inv.prices);
  read_object(j, "thumbs", inv.thumbs);
  read_object(j, "dispcodes", inv.dispcodes);
  read_object(j, "prdcodes", inv.prdcodes);
  return inv;
} catch (const std::exception& e) {
  return fail("제트 재고 정보를 읽지 못했습니다.", {e.what()});
}

Status jetCostUpdate(const JetInventory& inv, const std::string& account) {
  try {
    store_thumbnails(inv);
    // The lookups are read after the thumbnails are stored, so matching by thumbnail sees the
    // refreshed addresses. They can be a temporary because the result holds its own copies.
    const Matched matched = match_titles(inv, account, Lookups(account));
    add_products(account, matched.products);
    upsert_options(account, matched.options);
    estimates(inv, account);
    return ok();
  } catch (const std::exception& e) {
    return fail("제트 재고 정보를 가져오지 못했습니다.",
                {std::string("jet inventory: ") + e.what()});
  }
}

}  // namespace plumaro::importers
