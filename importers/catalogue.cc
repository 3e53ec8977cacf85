/*
 * Fills the product catalogue from the product search answer and the price and inventory workbook,
 * picks the sold products for the coupon search, and turns applied coupons into one discounted
 * price per option and day. The importers that write read their whole input into memory first and
 * then write in a single transaction, so a bad field or cell leaves the store as it was. The two
 * catalogue sources share the rows of prdlist and optlist, and each upsert updates just the
 * columns its own source supplies. Exceptions stay inside: each public function turns them into a
 * failure with an operator message and the reason.
 */
#include "importers/catalogue.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "common/parse.h"
#include "common/settings.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/lookups.h"
#include "workbook/table.h"

namespace plumaro::importers {

using nlohmann::json;

namespace {

std::string thumbnail_base() {
  // Trailing slashes are stripped because the path added below starts with one; a setting with or
  // without them gives the same address.
  std::string base = settings().image_base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/thumbnails/remote/120x120/image/";
}

// Takes a JSON integer, a float without a fraction or a text: 2500 and 2500.0 both give 2500,
// while 2500.5, null or a list throws. `where` goes into the message for values of the wrong kind.
int64_t json_whole(const json& value, const std::string& where) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    // The finite test is needed as well, since infinity equals its own truncation and would pass
    // the second one.
    const double d = value.get<double>();
    if (std::isfinite(d) && d == std::trunc(d)) return static_cast<int64_t>(d);
  }
  if (value.is_string()) return parse::whole_or_throw(value.get<std::string>());
  throw std::invalid_argument(where + ": not a whole number: " + value.dump());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Product list from the product search answer.

namespace {

// One prdlist row in the making. `delivery` is the exception: it goes to the delprice of the
// product's options, not to the product.
struct ListedProduct {
  std::string code, catcode;
  double fee = 0;
  // Empty when the answer has a null image; it is then stored as NULL and replaces an older
  // thumbnail.
  std::optional<std::string> thumb;
  // Either null or a text by the time read_product is done with it.
  json createat;
  int64_t delivery = 0;
};

// `deltype` is "jet" or "direct", and write_delivery_prices later selects on that value.
struct ListedOption {
  std::string code, prdcode, deltype;
};

// What the product list's answer says, read whole before anything is written.
struct ListedCatalogue {
  std::vector<ListedProduct> products;
  // The options of all products in one flat list; each carries its product code, so nothing else
  // ties it to its product.
  std::vector<ListedOption> options;
};

// The product's sales fee with VAT: its category's rate, the unlisted categories' rate for a
// category the fee table lacks, the seller's default when the rate is nothing.
double product_fee(const std::string& catcode, const store::DecimalByKey& fees,
                   double default_fee) {
  const auto fee_it = fees.find(catcode);
  // Three outcomes have to be kept apart. A category missing from the table keeps this rate; a
  // listed one replaces it, even with an empty value. An empty or zero rate then falls through to
  // default_fee, not back to the unlisted rate.
  std::optional<double> rate = money::kUnlistedCategoryFeePercent;
  if (fee_it != fees.end()) rate = fee_it->second;
  if (rate && money::rate_with_vat(*rate) != 0) return money::rate_with_vat(*rate);
  return default_fee;
}

// The `i`-th product (from 0) into `out`, with its sellable items; throws naming the product
// and field.
void read_product(const json& p, size_t i, const store::DecimalByKey& fees, double default_fee,
                  const std::string& thumb_base, ListedCatalogue& out) {
  // Positions in messages count from 1. The product's code is added as soon as it is known, so
  // only a fault in the code itself is reported by position alone.
  std::string where = "product " + std::to_string(i + 1);
  ListedProduct prd;
  prd.code = json_code(member(p, "vendorInventoryId", where));
  where += " (vendorInventoryId " + prd.code + ")";
  prd.catcode = json_code(member(p, "displayCategoryCode", where));
  prd.fee = product_fee(prd.catcode, fees, default_fee);
  // A null image is accepted, but the field must be present, and any type other than text or null
  // refuses the whole list.
  const auto& image = member(p, "representativeImage", where);
  if (image.is_string()) {
    prd.thumb = thumb_base + image.get<std::string>();
  } else if (!image.is_null()) {
    throw std::invalid_argument(where + ": representativeImage is not a text");
  }
  prd.createat = member(p, "createdAt", where);
  // A value that is neither null nor text, for example a number, is kept as its JSON text so that
  // the column gets a text in that case too.
  if (!prd.createat.is_null() && !prd.createat.is_string()) prd.createat = prd.createat.dump();
  prd.delivery = json_whole(member(p, "deliveryCharge", where), where + ", deliveryCharge");
  const auto& items = member(p, "vendorInventoryItems", where);
  if (!items.is_array())
    throw std::invalid_argument(where + ": vendorInventoryItems is not a list");
  for (size_t k = 0; k < items.size(); ++k) {
    const std::string iwhere = where + ", item " + std::to_string(k + 1);
    ListedOption opt;
    opt.code = json_code(member(items[k], "vendorItemId", iwhere));
    // Codes of sellable items have at least 8 digits; shorter ones are not options.
    if (opt.code.size() < 8) continue;
    opt.prdcode = prd.code;
    const auto it = items[k].find("rocketMerchantVersion");
    // A missing field counts the same as a false one: the option is "direct".
    opt.deltype = it != items[k].end() && json_truthy(*it) ? "jet" : "direct";
    out.options.push_back(std::move(opt));
  }
  // Added even when all its items were skipped, so a product can be listed without options. If an
  // item throws, `out` is left half filled; that is harmless because the caller drops it.
  out.products.push_back(std::move(prd));
}

void write_products(SQLite::Database& db, const std::vector<ListedProduct>& prds,
                    const std::string& account) {
  // prdname is absent from both column lists, so a name stored by the price workbook survives and
  // a product that is new here starts without one.
  SQLite::Statement up(
      db,
      "INSERT INTO prdlist (account, prdcode, catcode, sellfee, thumb, createat) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (prdcode) DO UPDATE SET "
      "account = excluded.account, catcode = excluded.catcode, "
      "sellfee = excluded.sellfee, thumb = excluded.thumb, createat = excluded.createat");
  for (const auto& p : prds) {
    up.bind(1, account);
    up.bind(2, p.code);
    up.bind(3, p.catcode);
    up.bind(4, p.fee);
    // The NULL has to be bound explicitly. SQLite keeps bindings across reset(), so without the
    // else branch a product with no image would get the previous product's thumbnail.
    if (p.thumb)
      up.bind(5, *p.thumb);
    else
      up.bind(5);
    bind_json(up, 6, p.createat);
    up.exec();
    up.reset();
  }
}

void write_options(SQLite::Database& db, const std::vector<ListedOption>& opts,
                   const std::string& account) {
  // For an option that is already stored only deltype changes; its account, product and prices
  // stay. If an option occurs twice in the list, the later one decides.
  SQLite::Statement up(
      db,
      "INSERT INTO optlist (account, optcode, prdcode, deltype) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (optcode) DO UPDATE SET deltype = excluded.deltype");
  for (const auto& o : opts) {
    up.bind(1, account);
    up.bind(2, o.code);
    up.bind(3, o.prdcode);
    up.bind(4, o.deltype);
    up.exec();
    up.reset();
  }
}

// The seller-shipped options' delivery price is their product's delivery charge.
void write_delivery_prices(SQLite::Database& db, const std::vector<ListedProduct>& prds) {
  // Reaches all stored options of the product, including those that are not in this list. A jet
  // option is passed over and keeps whatever delprice it had.
  SQLite::Statement up(db,
                       "UPDATE optlist SET delprice = ? WHERE prdcode = ? AND deltype = 'direct'");
  for (const auto& p : prds) {
    up.bind(1, p.delivery);
    up.bind(2, p.code);
    up.exec();
    up.reset();
  }
}

}  // namespace

// An empty list is a success that writes nothing. The list is taken as a whole: one unreadable
// product refuses all of them, with its position in the message.
Status prdinformbyjson(const json& products, const std::string& account) {
  try {
    if (!products.is_array()) throw std::invalid_argument("the product list is not a JSON array");
    const auto fees = store::categoryfee();
    const double default_fee = static_cast<double>(store::default_cost_factor().sellfee);
    const std::string thumb_base = thumbnail_base();
    ListedCatalogue listed;
    listed.products.reserve(products.size());
    for (size_t i = 0; i < products.size(); ++i)
      read_product(products[i], i, fees, default_fee, thumb_base, listed);

    // Products, options and delivery prices are one unit: a run killed half way leaves no
    // option without its product's fee.
    auto db = store::db_conn();
    // Rolls back when it is destroyed without commit(), so an exception from one of the writes
    // below undoes the earlier ones.
    SQLite::Transaction tx(db);
    if (!listed.products.empty()) write_products(db, listed.products, account);
    if (!listed.options.empty()) write_options(db, listed.options, account);
    // Must come after write_options: the update finds options by their row and their deltype, so
    // new options and changed delivery types have to be in place.
    if (!listed.products.empty()) write_delivery_prices(db, listed.products);
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("상품 목록을 가져오지 못했습니다.", {std::string("product list: ") + e.what()});
  }
}

// ---------------------------------------------------------------------------------------------
// Price and inventory workbook.

Status priceFileUpdate(const std::filesystem::path& file, const std::string& account) {
  // One workbook line, which is one option. The product's code and name are repeated on each line
  // of the same product.
  struct Line {
    std::string prdcode, dispcode, optcode, sellerprdcode, dispname, prdname, optname, deltype;
    double price = 0, stock = 0;
    int onsale = 0;
  };
  try {
    std::vector<Line> lines;
    {
      xlsx::Workbook wb(file);
      // The column headings are in row 3 of the sheet "data", and the columns are read by
      // position, so the letters noted below must match the file.
      xlsx::Table t(wb, "data", {.header_row = 3, .skip_empty_rows = true});
      auto code = [&](uint32_t col) {
        // An empty code cell is stored as "0", so the code columns never receive an empty text.
        std::string s = code_text(t.cell(col));
        return s.empty() ? std::string("0") : s;
      };
      while (t.next()) {
        Line l;
        l.prdcode = code(0);                        // A
        l.dispcode = code(1);                       // B
        l.optcode = code(2);                        // C
        l.deltype = t.empty(4) ? "direct" : "jet";  // E: a barcode means the marketplace stores it
        l.sellerprdcode = t.text(5);                // F
        l.dispname = t.text(6);                     // G
        l.prdname = t.text(7);                      // H
        l.optname = t.text(8);                      // I
        l.price = t.decimal_or(9, 0);               // J
        // An exact match: any other sales status, and an empty cell, counts as not on sale.
        l.onsale = t.text(11) == "판매중" ? 1 : 0;  // L
        l.stock = t.decimal_or(12, 0);              // M
        lines.push_back(std::move(l));
      }
    }

    // Options, their products and the ad links they complete are one unit: a run killed half way
    // leaves no option whose product row is missing.
    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    if (!lines.empty()) {
      // On a conflict account and prdcode are not updated, so a known option stays with the
      // product it was first stored under. delprice is not touched either; it comes from the
      // product search.
      SQLite::Statement up(
          db,
          "INSERT INTO optlist (account, optcode, prdcode, dispcode, sellerprdcode, deltype, "
          "dispname, "
          "optname, price, stock, onsale) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (optcode) DO UPDATE SET dispcode = excluded.dispcode, "
          "sellerprdcode = excluded.sellerprdcode, deltype = excluded.deltype, "
          "dispname = excluded.dispname, optname = excluded.optname, price = excluded.price, "
          "stock = excluded.stock, onsale = excluded.onsale");
      for (const auto& l : lines) {
        up.bind(1, account);
        up.bind(2, l.optcode);
        up.bind(3, l.prdcode);
        up.bind(4, l.dispcode);
        up.bind(5, l.sellerprdcode);
        up.bind(6, l.deltype);
        up.bind(7, l.dispname);
        up.bind(8, l.optname);
        bind_number(up, 9, l.price);
        bind_number(up, 10, l.stock);
        up.bind(11, l.onsale);
        up.exec();
        up.reset();
      }
      SQLite::Statement prd(db,
                            "INSERT INTO prdlist (account, prdcode, prdname) VALUES (?, ?, ?) "
                            "ON CONFLICT (prdcode) DO UPDATE SET prdname = excluded.prdname");
      // A product has a line for each of its options, so this writes it once, with the name from
      // its first line. A product new to the store gets no category or fee here; those come from
      // the product search.
      std::unordered_set<std::string> seen;
      for (const auto& l : lines) {
        if (!seen.insert(l.prdcode).second) continue;
        prd.bind(1, account);
        prd.bind(2, l.prdcode);
        prd.bind(3, l.prdname);
        prd.exec();
        prd.reset();
      }
    }

    // Ad links stored before their option was in the catalogue get their product now (read on
    // this connection: the options above are not committed yet).
    {
      // Parameters are numbered because the account and the unknown code are needed in several
      // places but bound once. The EXISTS condition repeats the subquery's match: without it, a
      // link whose option is still unknown would have its placeholder overwritten with NULL. With
      // an empty account, options of any account match.
      SQLite::Statement up(
          db,
          "UPDATE groupprdlist SET prdcode = (SELECT o.prdcode FROM optlist o WHERE o.optcode = "
          "groupprdlist.optcode AND (?1 = '' OR o.account = ?1)) "
          "WHERE account = ?1 AND prdcode = ?2 AND EXISTS (SELECT 1 FROM optlist o WHERE "
          "o.optcode = groupprdlist.optcode AND (?1 = '' OR o.account = ?1) AND "
          "ifnull(o.prdcode, '') <> '')");
      up.bind(1, account);
      up.bind(2, std::string(kUnknownCode));
      // Runs even when the workbook had no lines, since options may have arrived through the
      // product search in the meantime.
      up.exec();
    }
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return file_failure("가격 및 재고 파일을 가져오지 못했습니다.", file, e);
  }
}

// ---------------------------------------------------------------------------------------------
// Sold products for the coupon search.

Result<std::string> new_save_sold_prdlist(const std::filesystem::path& file, const std::string&) {
  // At most this many product IDs go into the search; beyond that the search takes option IDs
  // until the running count reaches kLastCount.
  constexpr int kMaxProducts = 250;
  // The count is not reset when the search switches to option IDs. It stands at 251 by then, so at
  // most 298 - 251 = 47 option IDs are listed.
  constexpr int kLastCount = 298;
  struct Sold {
    std::string opt, prd;
    double amount = 0;
  };
  try {
    std::vector<Sold> rows;
    {
      xlsx::Workbook wb(file);
      xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
      while (t.next()) {
        const double amount = t.decimal_or(6, 0);  // G: sales amount
        // Drops lines without sales. A negative amount is not zero, so it stays and sorts to the
        // end.
        if (amount == 0) continue;
        rows.push_back({std::to_string(t.whole(0)), std::to_string(t.whole(3)), amount});
      }
    }
    // Caught at the end of this function, so a file without sales is reported as a failure and not
    // as an empty list.
    if (rows.empty()) throw std::invalid_argument(kNothingSold);
    // Stable, so lines with equal amounts keep the file's order and the same file gives the same
    // list.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Sold& a, const Sold& b) { return a.amount > b.amount; });

    std::vector<std::string> list;
    std::unordered_set<std::string> seen;
    int count = 0;
    bool too_many = false;
    // The lines are sorted, so a product's place is set by its single best line and not by the sum
    // over its options. With 250 or fewer distinct products the list is complete after this loop.
    for (const auto& r : rows) {
      if (!seen.insert(r.prd).second) continue;
      ++count;
      if (count > kMaxProducts) {
        too_many = true;
        break;
      }
      list.push_back(r.prd);
    }
    if (too_many) {
      // Both containers start afresh: the list must not mix product and option IDs, and a product
      // ID already seen must not suppress an option with the same number.
      list.clear();
      seen.clear();
      for (const auto& r : rows) {
        if (count >= kLastCount) break;
        if (!seen.insert(r.opt).second) continue;
        list.push_back(r.opt);
        ++count;
      }
    }
    std::string out;
    for (const auto& id : list) {
      if (!out.empty()) out += ',';
      out += id;
    }
    return out;
  } catch (const std::exception& e) {
    return file_failure("판매 분석 파일에서 판매된 상품을 읽지 못했습니다.", file, e);
  }
}

// ---------------------------------------------------------------------------------------------
// Applied coupons to daily discounted prices.

namespace {

// `amount` is what is taken off the price, in won even for percentage coupons. `start` must be in
// the form 2025-06-05, because it is compared with other days as text.
struct Coupon {
  std::string optcode, start;
  double amount = 0;
};

// Layout with "할인쿠폰상태", "할인방식", "할인율/액" and a start date such as
// "Thu Jun 05 00:00:00 KST 2025".
std::vector<Coupon> read_coupons_by_rate(const xlsx::Workbook& wb) {
  // Columns are found by heading. A heading that is not there has to end in an exception, for that
  // is what makes discountListUpdate try the other layout.
  xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
  const auto opt = t.column("옵션ID");
  const auto sale_price = t.column("판매가");
  const auto status = t.column("할인쿠폰상태");
  const auto method = t.column("할인방식");
  const auto rate = t.column("할인율/액");
  (void)t.column("할인금액");
  const auto start = t.column("시작일");
  std::vector<Coupon> out;
  while (t.next()) {
    if (t.text(status) != "APPLIED") continue;
    Coupon c;
    c.optcode = code_text(t.cell(opt));
    try {
      c.start = store::str_to_date(t.text(start));
      std::string cut = t.text(rate);
      if (const auto comma = cut.find(','); comma != std::string::npos) cut.resize(comma);
      const auto percent = cut.find('%');
      // Both the method and the % sign are required for a percentage. A price of 19900 with "15%"
      // gives 19900 x 15 / 100 = 2985; otherwise the text is taken as an amount in won.
      if (t.text(method).find("정률") != std::string::npos && percent != std::string::npos) {
        c.amount = t.decimal(sale_price) * std::stod(cut.substr(0, percent)) / 100;
      } else {
        c.amount = static_cast<double>(parse::whole_or_throw(cut));
      }
    } catch (const xlsx::Error&) {
      // Workbook errors pass through as they are, while other errors are wrapped below with the
      // place in the sheet.
      throw;
    } catch (const std::exception& e) {
      throw std::invalid_argument(t.where(rate) + ": " + e.what());
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Layout with "쿠폰 상태", "판매자부담액" ("1,000원 ...") and "유효기간" ("2025-06-05 ~ ...").
std::vector<Coupon> read_coupons_by_seller_share(const xlsx::Workbook& wb) {
  xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
  const auto opt = t.column("옵션ID");
  (void)t.column("판매가");
  const auto status = t.column("쿠폰 상태");
  (void)t.column("할인쿠폰명");
  const auto share = t.column("판매자부담액");
  const auto period = t.column("유효기간");
  std::vector<Coupon> out;
  while (t.next()) {
    if (t.text(status) != "APPLIED") continue;
    const std::string share_text = t.text(share);
    const auto won = share_text.find("원");
    // A text without 원 skips the coupon, whereas 원 with no digit in front of it is an error that
    // fails the file.
    if (won == std::string::npos) continue;
    std::string digits;
    // Collects the digits and drops separators: "1,000원" gives 1000. Going byte by byte works on
    // Korean text because the bytes of a multibyte UTF-8 character are never ASCII digits.
    for (size_t i = 0; i < won; ++i) {
      if (share_text[i] >= '0' && share_text[i] <= '9') digits.push_back(share_text[i]);
    }
    if (digits.empty()) throw std::invalid_argument(t.where(share) + ": no amount before 원");
    Coupon c;
    c.optcode = code_text(t.cell(opt));
    c.amount = static_cast<double>(parse::whole_or_throw(digits));
    std::string first = t.text(period);
    if (const auto sep = first.find(" ~ "); sep != std::string::npos) first.resize(sep);
    // Cuts off a time of day after the date. A shorter or empty text passes through here unchanged
    // and is refused by the check that follows.
    c.start = first.substr(0, 10);
    if (!is_day_text(c.start)) throw std::invalid_argument(t.where(period) + ": no start day");
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

Status discountListUpdate(const std::filesystem::path& file, const std::string& account) {
  // Today plus the 30 days before it, so up to 31 days per option: on 2025-06-20 the oldest day
  // kept is 2025-05-21.
  constexpr int kKeepDays = 30;
  struct Row {
    std::string key, optcode, day;
    double amount = 0;
  };
  try {
    const auto price_by_opt = store::priceByOpt(account);
    std::vector<Coupon> coupons;
    {
      xlsx::Workbook wb(file);
      // The layout is found by trying. An unreadable cell in the first layout also leads to the
      // second attempt, which is why the final message carries both reasons.
      try {
        coupons = read_coupons_by_rate(wb);
      } catch (const std::exception& first) {
        try {
          coupons = read_coupons_by_seller_share(wb);
        } catch (const std::exception& second) {
          throw std::invalid_argument(std::string("neither coupon layout fits (") + first.what() +
                                      "; " + second.what() + ")");
        }
      }
    }

    const std::string today = clock::today();
    const std::string oldest = clock::add_days(today, -kKeepDays);
    std::vector<Row> rows;
    std::unordered_map<std::string, size_t> index;
    for (const auto& c : coupons) {
      // A start before the window is moved up to its first day. A start after today yields no
      // rows, as the loop below does not run. A start of 2025-06-18 on 2025-06-20 yields three
      // rows, since an applied coupon counts through today.
      std::string day = c.start < oldest ? oldest : c.start;
      for (; day <= today; day = clock::add_days(day, 1)) {
        std::string key = day + c.optcode;
        // rows.size() is the position the new row is about to take, so the map entry must be made
        // before the push_back.
        const auto [it, fresh] = index.emplace(key, rows.size());
        if (fresh) {
          rows.push_back({std::move(key), c.optcode, day, c.amount});
        } else if (c.amount > rows[it->second].amount) {
          // Coupons on the same option and day are not added up; the largest discount counts.
          rows[it->second].amount = c.amount;
        }
      }
    }

    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    // A stored price for the same key is replaced whether it was higher or lower. Days that no
    // coupon of this file covers keep their rows until they grow too old.
    SQLite::Statement up(
        db,
        "INSERT INTO discount (primarykey, account, optcode, valdate, discountprice) "
        "VALUES (?, ?, ?, ?, ?) ON CONFLICT (primarykey) DO UPDATE SET "
        "discountprice = excluded.discountprice");
    for (const auto& r : rows) {
      const auto price = price_by_opt.find(r.optcode);
      // Without a price, or with a price of 0, there is nothing to subtract from. The option is
      // skipped and a row stored earlier stays.
      if (price == price_by_opt.end() || !price->second || *price->second == 0) continue;
      up.bind(1, r.key);
      up.bind(2, account);
      up.bind(3, r.optcode);
      up.bind(4, r.day);
      // The stored figure is the price after the discount and may have a fraction: 19900 - 2985 =
      // 16915.
      bind_number(up, 5, static_cast<double>(*price->second) - r.amount);
      up.exec();
      up.reset();
    }
    // Not limited to the account: rows older than the window go for all sellers, while the oldest
    // day itself stays.
    SQLite::Statement old(db, "DELETE FROM discount WHERE valdate < ?");
    old.bind(1, oldest);
    old.exec();
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return file_failure("쿠폰 파일을 가져오지 못했습니다.", file, e);
  }
}

}  // namespace plumaro::importers
