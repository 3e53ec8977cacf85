/*
 * Turns two portal workbooks into rows of `order`, delivery lines as 'order' and completed returns
 * as 'return'. Both imports first load the catalogue's option-to-product map, then read the sheet
 * into a list, and only then open a transaction and write the list. Standard exceptions from these
 * steps end in one catch per import that turns them into a failure, and an uncommitted transaction
 * rolls back. The delivery list needs a pass between reading and writing, since a line's share
 * depends on how many lines its order has.
 */
#include "importers/orders.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "common/clock.h"
#include "store/db.h"
#include "store/lookups.h"
#include "workbook/table.h"

namespace plumaro::importers {

namespace {

// Gives an empty text alike for an unknown option, a null product and an empty one; the callers
// differ in what they do with it.
std::string product_of(const store::TextByKey& prd_by_opt, const std::string& opt) {
  const auto it = prd_by_opt.find(opt);
  if (it == prd_by_opt.end() || !it->second || it->second->empty()) return {};
  return *it->second;
}

}  // namespace

Status orderListUpdate(const std::filesystem::path& file, const std::string& account) {
  struct Line {
    std::string day, ordernum, prdcode, optcode;
    int64_t quantity = 0, shipping = 0;
    double paid = 0;
    double amount = 0;
    int64_t shipamount = 0;
    double share = 0;
  };
  try {
    const auto discount = store::discountPrice(account);
    const auto prd_by_opt = store::prdCodeByOpt(account);
    const std::string today = clock::today();

    std::vector<Line> lines;
    {
      xlsx::Workbook wb(file);
      xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
      // The headings are looked up before any row is read, 배송비구분 too although its values aren't
      // used, so a file without it is refused.
      const auto num = t.column("주문번호");
      const auto date = t.column("주문일");
      const auto opt = t.column("옵션ID");
      const auto paid = t.column("결제액");
      (void)t.column("배송비구분");
      const auto ship = t.column("배송비");
      const auto qty = t.column("구매수(수량)");
      while (t.next()) {
        if (t.cell(date).type != xlsx::CellType::kString) {
          throw std::invalid_argument(t.where(date) + ": the order date is not a text");
        }
        Line l;
        l.day = t.text(date).substr(0, 10);
        l.ordernum = code_text(t.cell(num));
        l.optcode = code_text(t.cell(opt));
        l.quantity = t.whole(qty);
        l.shipping = t.whole(ship);
        l.paid = t.decimal_or(paid, 0);
        // Dropped only after its cells were read, so a bad number in today's line still fails the
        // file. Dropped lines count neither in the shares nor in the delivery charges.
        if (l.day == today) continue;  // the day is not complete yet
        l.prdcode = product_of(prd_by_opt, l.optcode);
        // The line is kept under a placeholder code, so its amount isn't lost; the returns import
        // drops such options instead.
        if (l.prdcode.empty()) l.prdcode = kUnknownCode;
        lines.push_back(std::move(l));
      }
    }

    std::unordered_map<std::string, int> lines_of_order;
    for (const auto& l : lines) ++lines_of_order[l.ordernum];
    std::string previous;
    // Needed because previous starts empty: a first line with an empty order number would
    // otherwise look like a repeat and lose its charge.
    bool first = true;
    // Delivery charge of one unit per product, from the last single-unit line of the file.
    std::unordered_map<std::string, int64_t> charge_by_prd;
    std::vector<std::string> charge_order;
    for (auto& l : lines) {
      // An order with three kept lines gives each 1/3, wherever they stand in the file.
      l.share = 1.0 / lines_of_order[l.ordernum];
      l.shipamount = (!first && l.ordernum == previous) ? 0 : l.shipping;
      previous = l.ordernum;
      first = false;
      // The key is day and option code run together, such as 2025-06-1880000000021; a null price
      // counts as no discount.
      const auto d = discount.find(l.day + l.optcode);
      if (d != discount.end() && d->second) {
        // The fraction goes before multiplying: 12900.7 for 2 units gives 12900 * 2 = 25800.
        l.amount = std::trunc(*d->second) * static_cast<double>(l.quantity);
      } else {
        l.amount = l.paid;
      }
      // Options whose product is unknown have no product to carry a delivery charge.
      if (l.quantity == 1 && l.prdcode != kUnknownCode) {
        // Later lines overwrite the charge, while charge_order holds each product once: 3000,
        // 3000, 2500 leaves 2500.
        if (charge_by_prd.emplace(l.prdcode, l.shipping).second) {
          charge_order.push_back(l.prdcode);
        } else {
          charge_by_prd[l.prdcode] = l.shipping;
        }
      }
    }

    auto db = store::db_conn();
    // Orders and delivery charges share this transaction, so a failure in either leaves both
    // unwritten.
    SQLite::Transaction tx(db);
    SQLite::Statement ins(
        db,
        "INSERT OR IGNORE INTO \"order\" (account, orderdate, ordernum, status, prdcode, "
        "optcode, orderq, orderamount, shipamount, shipcostfactor) "
        "VALUES (?, ?, ?, 'order', ?, ?, ?, ?, ?, ?)");
    for (const auto& l : lines) {
      ins.bind(1, account);
      ins.bind(2, l.day);
      ins.bind(3, l.ordernum);
      ins.bind(4, l.prdcode);
      ins.bind(5, l.optcode);
      ins.bind(6, l.quantity);
      bind_number(ins, 7, l.amount);
      ins.bind(8, l.shipamount);
      ins.bind(9, l.share);
      ins.exec();
      ins.reset();
    }
    SQLite::Statement del(
        db, "UPDATE optlist SET delprice = ? WHERE prdcode = ? AND deltype = 'direct'");
    for (const auto& prd : charge_order) {
      del.bind(1, charge_by_prd[prd]);
      del.bind(2, prd);
      del.exec();
      del.reset();
    }
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return file_failure("주문 파일을 가져오지 못했습니다.", file, e);
  }
}

Result<Skipped> cancelListupdate(const std::filesystem::path& file, const std::string& account) {
  struct Return {
    std::string day, receipt, prdcode, optcode;
    int64_t quantity = 0;
    double refund = 0;
  };
  try {
    const auto prd_by_opt = store::prdCodeByOpt(account);
    std::vector<Return> rows;
    Skipped skipped;
    {
      xlsx::Workbook wb(file);
      xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
      const auto receipt = t.column("접수번호");
      const auto status = t.column("반품상태");
      const auto qty = t.column("수량");
      (void)t.column("배송비 부담");
      const auto refund = t.column("환불예정금액");
      (void)t.column("주문번호");
      const auto done = t.column("반품완료");
      const auto opt = t.column("옵션 ID");
      while (t.next()) {
        // Tested first, so open returns may have an empty completion day without being reported.
        if (t.text(status) != "반품완료") continue;
        Return r;
        r.day = t.text(done);
        for (auto& c : r.day) {
          if (c == '.') c = '-';
        }
        // "2025.06.05 14:02" has become "2025-06-05 14:02" and loses its time here.
        r.day = r.day.substr(0, 10);
        if (!is_day_text(r.day)) {
          skipped.push_back(file.filename().string() + ": " + t.where(done) +
                            ": no completion day (\"" + t.text(done) + "\"); return " +
                            code_text(t.cell(receipt)) + " left out");
          continue;
        }
        r.optcode = code_text(t.cell(opt));
        r.receipt = code_text(t.cell(receipt));
        r.quantity = t.whole(qty);
        r.refund = t.decimal_or(refund, 0);
        r.prdcode = product_of(prd_by_opt, r.optcode);
        if (r.prdcode.empty()) continue;  // not in the catalogue
        rows.push_back(std::move(r));
      }
    }

    auto db = store::db_conn();
    SQLite::Transaction tx(db);
    SQLite::Statement ins(
        db,
        "INSERT OR IGNORE INTO \"order\" (account, orderdate, ordernum, status, prdcode, "
        "optcode, orderq, orderamount) VALUES (?, ?, ?, 'return', ?, ?, ?, ?)");
    for (const auto& r : rows) {
      ins.bind(1, account);
      ins.bind(2, r.day);
      ins.bind(3, r.receipt);
      ins.bind(4, r.prdcode);
      ins.bind(5, r.optcode);
      // Negative, so that a sum over both kinds of rows takes returns off.
      ins.bind(6, -r.quantity);
      bind_number(ins, 7, -r.refund);
      ins.exec();
      ins.reset();
    }
    tx.commit();
    return skipped;
  } catch (const std::exception& e) {
    return file_failure("반품 파일을 가져오지 못했습니다.", file, e);
  }
}

}  // namespace plumaro::importers
