// Time of the daily totals recompute on a large account: 5,000 options, 200,000 seller-shipped
// order rows and 100,000 jet order rows over two months (the window covers the last 15 days of
// them). Prints the time of totalUpdate, its ratio to the goal of 0.5 s and to a reference: one
// scan that sums the window's order rows per day and option, the least any recompute must do.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "common/clock.h"
#include "common/money.h"
#include "importers/totals.h"
#include "store/testing_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// CPU time of the process: on a machine shared with other work the wall time also counts waiting
// for the processor, which says nothing about the recompute.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void fill(SQLite::Database& db) {
  constexpr int kOptions = 5000, kJetOptions = 2000, kOrders = 200000, kJetOrders = 100000,
                kDays = 60;
  // The fixed seed gives the same rows on each run. The standard prescribes this generator's
  // output, and plain remainders avoid the library distributions, whose results may differ between
  // implementations, so digests from two builds can be compared.
  std::mt19937 rng(42);
  SQLite::Transaction tx(db);
  SQLite::Statement prd(
      db, "INSERT INTO prdlist (account, prdcode, prdname, sellfee) VALUES ('acc', ?, ?, ?)");
  for (int p = 0; p < kOptions / 5; ++p) {
    prd.bind(1, std::to_string(10000 + p));
    prd.bind(2, "상품 " + std::to_string(p));
    if (p % 4 == 0) {
      // Bindings survive a reset, so NULL has to be bound explicitly; otherwise the previous
      // product's fee would carry over. The same holds for the other one-argument binds in this
      // function.
      prd.bind(3);
    } else {
      prd.bind(3, plumaro::money::rate_with_vat(10.8));
    }
    prd.exec();
    prd.reset();
  }
  SQLite::Statement opt(db,
                        "INSERT INTO optlist (account, optcode, prdcode, deltype, price, prdcost, "
                        "realshipcost, jetcost) "
                        "VALUES ('acc', ?, ?, ?, ?, ?, ?, ?)");
  for (int o = 0; o < kOptions; ++o) {
    // Options 0 to 1999 are jet and the rest direct. As 2000 is a multiple of five, no product
    // mixes the two kinds.
    const bool jet = o < kJetOptions;
    opt.bind(1, std::to_string(500000 + o));
    opt.bind(2, std::to_string(10000 + o / 5));
    opt.bind(3, jet ? "jet" : "direct");
    // Prices run from 5,000 to 24,000. Both order loops repeat this expression for their amounts,
    // so a change here must be made there too.
    opt.bind(4, 5000 + (o % 20) * 1000);
    if (o % 3 == 0) {
      opt.bind(5);
    } else {
      opt.bind(5, 2000 + (o % 7) * 300);
    }
    opt.bind(6, jet ? 0 : 3000);
    opt.bind(7, jet ? 3500 : 0);
    opt.exec();
    opt.reset();
  }
  // Cycles through the sixty days before today, ending yesterday. With the clock pinned by main
  // these are 2025-04-21 to 2025-06-19.
  auto day = [&](int i) { return plumaro::clock::days_before_today(1 + i % kDays); };
  // A row that collides with a unique key is skipped without an error, so kOrders is the number of
  // attempts. The table name is quoted because ORDER is an SQL keyword.
  SQLite::Statement order(
      db, "INSERT OR IGNORE INTO \"order\" VALUES ('acc', ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)");
  for (int i = 0; i < kOrders; ++i) {
    // Draws from options 2000 to 4999 only, which keeps jet options out of the seller-shipped
    // orders.
    const int o = kJetOptions + static_cast<int>(rng() % (kOptions - kJetOptions));
    const bool ret = i % 20 == 0;
    const int q = 1 + static_cast<int>(rng() % 3);
    order.bind(1, day(i));
    // Two consecutive rows share a number: rows 22 and 23 both get 1000011. A return carries the
    // prefix, so row 20 is R1000010 beside order 1000010 in row 21.
    order.bind(2, (ret ? "R" : "") + std::to_string(1000000 + i / 2));
    order.bind(3, ret ? "return" : "order");
    order.bind(4, std::to_string(10000 + o / 5));
    order.bind(5, std::to_string(500000 + o));
    order.bind(6, ret ? -q : q);
    // Returns are negative in quantity and amount: two of option 2003 at 8,000 give 16,000 as an
    // order and -16,000 as a return.
    order.bind(7, (ret ? -1 : 1) * q * (5000 + (o % 20) * 1000));
    // The condition groups as (ret || i % 2), so shipping is charged on even rows that are not
    // returns: row 2 has 3000, rows 3 and 20 have 0.
    order.bind(8, ret || i % 2 ? 0 : 3000);
    if (ret) {
      order.bind(9);
    } else {
      order.bind(9, 0.5);
    }
    order.exec();
    order.reset();
  }
  SQLite::Statement jet(db,
                        "INSERT OR IGNORE INTO jet_order (account, orderdate, ordernum, status, "
                        "prdcode, optcode, orderq, "
                        "orderamount, sellfee, jetcost, jetinoutcost, jetshipcost) VALUES ('acc', "
                        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  for (int i = 0; i < kJetOrders; ++i) {
    const int o = static_cast<int>(rng() % kJetOptions);
    const bool ret = i % 25 == 0;
    const int q = ret ? -1 : 1 + static_cast<int>(rng() % 2);
    const int amount = q * (5000 + (o % 20) * 1000);
    jet.bind(1, day(i));
    jet.bind(2, std::to_string(9000000 + i));
    jet.bind(3, ret ? "return" : "sold");
    jet.bind(4, std::to_string(10000 + o / 5));
    jet.bind(5, std::to_string(500000 + o));
    jet.bind(6, q);
    jet.bind(7, amount);
    // Amounts are multiples of 1,000, so the integer division loses nothing: 7,000 gives 840, and
    // a return of the same gives -840.
    jet.bind(8, amount * 12 / 100);
    jet.bind(9, q * 3500);
    if (i % 2) {
      jet.bind(10, 1200);
      jet.bind(11, 2100);
    } else {
      jet.bind(10);
      jet.bind(11);
    }
    jet.exec();
    jet.reset();
  }
  tx.commit();
}

double reference_scan(SQLite::Database& db) {
  const double t = cpu_seconds();
  SQLite::Statement q(
      db,
      "SELECT orderdate, optcode, SUM(orderq), SUM(orderamount), SUM(shipamount), "
      "SUM(shipcostfactor) "
      "FROM \"order\" WHERE account = 'acc' AND orderdate >= ? GROUP BY orderdate, optcode");
  // Uses the importer's own window constant, so the scan's range follows if the window is changed.
  q.bind(1, plumaro::clock::days_before_today(plumaro::importers::kTotalWindowDays));
  int64_t rows = 0;
  while (q.executeStep()) ++rows;
  const double s = cpu_seconds() - t;
  // With no rows the time is still returned, but this message warns that the ratios built on it
  // mean nothing.
  if (rows == 0) std::printf("reference scan read nothing\n");
  return s;
}

// A digest of every figure of total and total_month (each value with its type), so that two
// builds of the recompute can be compared for the same figures, not only the same margin sum.
uint64_t figures_digest(SQLite::Database& db) {
  uint64_t h = 14695981039346656037ULL;  // FNV-1a
  auto mix = [&](const std::string& text) {
    // Unsigned arithmetic wraps at 64 bits by definition, which the hash relies on.
    for (const unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
  };
  // The ordering is needed because the hash depends on sequence, and SQLite promises no row order
  // without it.
  for (const char* sql : {"SELECT * FROM total ORDER BY orderdate, optcode",
                          "SELECT * FROM total_month ORDER BY account, month, prdcode"}) {
    SQLite::Statement q(db, sql);
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) {
        const auto c = q.getColumn(i);
        // The type number tells NULL (5:|) from empty text (3:|) and integer 1 from text 1. The
        // closing bar keeps neighbouring values apart, so 1 and 23 do not hash like 12 and 3.
        mix(std::to_string(c.getType()) + ':' + (c.isNull() ? "" : c.getString()) + '|');
      }
    }
  }
  return h;
}

}  // namespace

int main() {
  // Must come before the fill, since order days and the window are both counted from today. It
  // stays in force until main ends.
  plumaro::clock::ScopedPin pin("2025-06-20 10:00:00");
  plumaro::store::testing::TestStore store;
  {
    auto db = store.db();
    const auto t = Clock::now();
    fill(db);
    std::printf("filled 5,000 options, 200,000 order rows, 100,000 jet order rows in %.2f s\n",
                seconds_since(t));
  }
  double ref = 0;
  {
    auto db = store.db();
    ref = reference_scan(db);
  }

  constexpr double kGoal = 0.5;
  // The first run starts without totals from an earlier run; the second meets the rows the first
  // wrote, so both situations are timed.
  for (const char* run : {"first", "second"}) {
    const auto t = Clock::now();
    const double c = cpu_seconds();
    const bool ok = plumaro::importers::totalUpdate("acc").ok();
    const double s = cpu_seconds() - c;
    const double wall = seconds_since(t);
    std::printf(
        "totalUpdate (%s run): %.3f s CPU (%.3f s wall)%s; ratio to the 0.5 s goal %.2f; "
        "ratio to the reference scan (%.3f s CPU) %.1f\n",
        run, s, wall, ok ? "" : " (FAILED)", s / kGoal, ref, ref > 0 ? s / ref : 0.0);
    if (!ok) return 1;
  }
  auto db = store.db();
  SQLite::Statement q(db, "SELECT COUNT(*), SUM(margin) FROM total WHERE orderdate >= ?");
  q.bind(1, plumaro::clock::days_before_today(plumaro::importers::kTotalWindowDays));
  // An aggregate without grouping yields one row even when nothing matches; the sum is then NULL,
  // which SQLite reads as integer 0.
  q.executeStep();
  std::printf("window rows: %lld, margin sum: %lld, figures digest %016llx\n",
              static_cast<long long>(q.getColumn(0).getInt64()),
              static_cast<long long>(q.getColumn(1).getInt64()),
              static_cast<unsigned long long>(figures_digest(db)));
  return 0;
}
