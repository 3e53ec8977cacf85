/*
 * Builds the dashboard's ranked product lists and its chart series from SQL sums, for the month or
 * the year that yesterday falls in. A list goes through product_sums, which adds up each product's
 * months, then through rank_products, which sorts, cuts and formats. top_five joins the two for
 * one list, while dashboard_top_lists reads the sums once per span and ranks them four ways. A
 * chart goes through chart, which lays out the points first and then adds the query's rows to
 * them. The public functions choose a span and a ranking or measure, and dashboard_list_operations
 * ties them to their operation names.
 */
#include "reports/dashboard_lists.h"

#include <algorithm>
#include <functional>

#include "common/numfmt.h"
#include "reports/dashboard.h"
#include "reports/dashboard_sums.h"
#include "reports/rates.h"
#include "reports/series.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using numfmt::round_half_even;

namespace {

enum class Span { kMonth, kYear };
enum class Ranking { kSales, kMargin, kMarginReverse, kRoas };

// One product's totals over the span. Apart from roas they are left unrounded, so the division by
// 1,000 in rank_products works on exact sums.
struct ProductSums {
  std::string prdcode;
  double orderamount = 0;  // without shipping fees: the order of the sales list
  double sales = 0;
  double margin = 0;
  double roas = 0;
};

// The first and last month (YYYY-MM) of the span, the keys of total's month rollup.
std::pair<std::string, std::string> span_months(Span span) {
  // A year runs from January to December even while it is not over; months without rows add
  // nothing. YYYY-MM has a fixed width, so comparing the keys as text is the same as comparing
  // them by date.
  const auto d = dashboard_days();
  if (span == Span::kMonth) return {d.month, d.month};
  return {d.year + "-01", d.year + "-12"};
}

// Groups by prdcode alone, so under `all` a code found in several accounts becomes one product
// with their joint sums. The query promises no order; rank_products does the sorting.
std::vector<ProductSums> product_sums(const std::string& account, Span span) {
  const auto [first, last] = span_months(span);
  auto db = store::db_conn();
  // The parameter number 3 is given to account_filter here and to bind_account below, and has to
  // change in both places together. The filter belongs to the WHERE clause, so it must come before
  // GROUP BY.
  SQLite::Statement q(db,
                      "SELECT prdcode, TOTAL(orderamount), TOTAL(shipamount), TOTAL(margin), "
                      "TOTAL(adsorderamount), TOTAL(adscost) FROM total_month "
                      "WHERE month BETWEEN ?1 AND ?2" +
                          account_filter(account, "account", 3) + " GROUP BY prdcode");
  q.bind(1, first);
  q.bind(2, last);
  bind_account(q, 3, account);
  std::vector<ProductSums> out;
  while (q.executeStep()) {
    ProductSums p;
    p.prdcode = q.getColumn(0).getString();
    p.orderamount = q.getColumn(1).getDouble();
    p.sales = p.orderamount + q.getColumn(2).getDouble();
    p.margin = q.getColumn(3).getDouble();
    // ROAS comes from the summed revenue and the summed cost, not from an average of monthly
    // rates: 30,000 over 10,000 gives 300. It is rounded before the sort, so products at 299.6 and
    // 300.4 tie at 300 and their codes decide.
    p.roas = round_half_even(rate(q.getColumn(4).getDouble(), q.getColumn(5).getDouble()));
    out.push_back(std::move(p));
  }
  return out;
}

// One list from the span's product sums (taken by value: each list sorts its own copy).
nlohmann::ordered_json rank_products(std::vector<ProductSums> products, Ranking ranking,
                                     const store::CodeByKey& thumbs) {
  // Ties go to the smaller product code, so that a list reads the same at every call.
  auto by = [](auto key, bool largest_first) {
    // Comparing the key first and the code second gives std::sort the strict ordering it requires.
    // Codes are unique within the products because the query groups by them, so no tie is left
    // open.
    return [key, largest_first](const ProductSums& a, const ProductSums& b) {
      const double ka = key(a), kb = key(b);
      if (ka != kb) return largest_first ? ka > kb : ka < kb;
      return a.prdcode < b.prdcode;
    };
  };
  // Each case sets the sort and this function together, as the key that orders a list need not be
  // the number it shows.
  std::function<double(const ProductSums&)> value;
  switch (ranking) {
    case Ranking::kSales:
      std::sort(products.begin(), products.end(),
                by([](const ProductSums& p) { return p.orderamount; }, true));
      // The shown value includes shipping fees that the order leaves out, so a lower entry can
      // show the larger number: 10,000 without fees ranks above 9,000 with 3,000 of fees, yet they
      // show 10 and 12.
      value = [](const ProductSums& p) { return round_half_even(p.sales / 1000); };
      break;
    case Ranking::kMargin:
    case Ranking::kMarginReverse:
      std::sort(products.begin(), products.end(),
                by([](const ProductSums& p) { return p.margin; }, ranking == Ranking::kMargin));
      // A margin of -600 gives -0.6 and rounds to -1; -500 gives -0.5, which goes to the even 0
      // and so ends the loss list.
      value = [](const ProductSums& p) { return round_half_even(p.margin / 1000); };
      break;
    case Ranking::kRoas:
      std::sort(products.begin(), products.end(),
                by([](const ProductSums& p) { return p.roas; }, true));
      value = [](const ProductSums& p) { return p.roas; };
      break;
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  int rank = 0;
  for (const auto& p : products) {
    // In the loss list the margins rise along the walk and rounding keeps their order, so once one
    // value is above -1 all later ones are too. Stopping there leaves out nothing that belongs in
    // the list.
    const double v = value(p);
    // A loss list holds only the products that lost at least 500 won (value -1 or less).
    if (ranking == Ranking::kMarginReverse && v > -1) break;
    // This stands before ++rank, so leaving out the placeholder opens no gap in the ranks and the
    // next product can still take the fifth place.
    if (p.prdcode == kPlaceholderProduct) continue;
    const auto thumb = thumbs.find(p.prdcode);
    // The cast loses nothing, as ROAS is already whole. It writes 1234 as "1234", where
    // display_text would put in a separator.
    out.push_back({{"rank", ++rank},
                   {"prdcode", p.prdcode},
                   {"thumb", thumb == thumbs.end() ? kNoThumb : thumb->second},
                   {"value", ranking == Ranking::kRoas ? std::to_string(static_cast<int64_t>(v))
                                                       : display_text(v)}});
    if (rank == 5) break;
  }
  return out;
}

// Reads the sums and the thumbnails afresh for a single list.
Result<nlohmann::ordered_json> top_five(const std::string& account, Span span, Ranking ranking) {
  return rank_products(product_sums(account, span), ranking, store::thumbByPrd(account));
}

enum class Measure { kSales, kMargin, kRoas };

Result<nlohmann::ordered_json> chart(const std::string& account, Span span, Measure measure) {
  const auto d = dashboard_days();
  // This flag picks the points, the key column, the table and the bounds, and all of them have to
  // agree: days (YYYY-MM-DD) go with total, months (YYYY-MM) with total_month.
  const bool daily = span == Span::kMonth;
  auto points = daily ? day_points(d.month_first, d.month_last, 8)
                      : month_points(d.year, 1, 12, /*korean_label=*/true);
  auto db = store::db_conn();
  // The days of the month from total itself, the months of the year from its month rollup.
  SQLite::Statement q(db, std::string("SELECT ") + (daily ? "orderdate" : "month") +
                              ", TOTAL(orderamount) + TOTAL(shipamount), TOTAL(margin), "
                              "TOTAL(adsorderamount), TOTAL(adscost) FROM " +
                              (daily ? "total WHERE orderdate" : "total_month WHERE month") +
                              " BETWEEN ?1 AND ?2" + account_filter(account, "account", 3) +
                              " GROUP BY 1");
  const auto [first, last] = daily ? std::pair(d.month_first, d.month_last) : span_months(span);
  q.bind(1, first);
  q.bind(2, last);
  bind_account(q, 3, account);
  // The names stand in the order of the query's four sums after the key column; changing one order
  // means changing the other.
  Series s(std::move(points), {"orderamount", "margin", "adsorderamount", "adscost"});
  s.add_rows(q);

  nlohmann::ordered_json out = {{"labels", s.labels()}};
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  for (size_t i = 0; i < s.size(); ++i) {
    switch (measure) {
      case Measure::kSales:
        values.push_back(plain_number(s["orderamount"][i]));
        break;
      case Measure::kMargin:
        values.push_back(plain_number(s["margin"][i]));
        break;
      case Measure::kRoas:
        // The rate is taken from the point's finished sums, since rates of single rows could not
        // be added up.
        values.push_back(
            plain_number(round_half_even(rate(s["adsorderamount"][i], s["adscost"][i]))));
        break;
    }
  }
  // `roas` is not a series of s but is computed above, so the key follows from the measure.
  const char* name = measure == Measure::kSales    ? "orderamount"
                     : measure == Measure::kMargin ? "margin"
                                                   : "roas";
  out[name] = std::move(values);
  return out;
}

}  // namespace

// Span and ranking are written into a function of its own for each list, because the table in
// dashboard_list_operations holds plain function pointers, which cannot carry them.
Result<nlohmann::ordered_json> month_sales(const std::string& account) {
  return top_five(account, Span::kMonth, Ranking::kSales);
}
Result<nlohmann::ordered_json> month_margin(const std::string& account) {
  return top_five(account, Span::kMonth, Ranking::kMargin);
}
Result<nlohmann::ordered_json> month_margin_reverse(const std::string& account) {
  return top_five(account, Span::kMonth, Ranking::kMarginReverse);
}
Result<nlohmann::ordered_json> month_roas(const std::string& account) {
  return top_five(account, Span::kMonth, Ranking::kRoas);
}
Result<nlohmann::ordered_json> year_sales(const std::string& account) {
  return top_five(account, Span::kYear, Ranking::kSales);
}
Result<nlohmann::ordered_json> year_margin(const std::string& account) {
  return top_five(account, Span::kYear, Ranking::kMargin);
}
Result<nlohmann::ordered_json> year_margin_reverse(const std::string& account) {
  return top_five(account, Span::kYear, Ranking::kMarginReverse);
}
Result<nlohmann::ordered_json> year_roas(const std::string& account) {
  return top_five(account, Span::kYear, Ranking::kRoas);
}

Result<nlohmann::ordered_json> dashboard_top_lists(const std::string& account) {
  // Thumbnails do not depend on the span, so one read serves both rounds of the loop.
  const auto thumbs = store::thumbByPrd(account);
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so these two loops also set the order of the keys. Prefix
  // and name together must spell the operation's name, as "year_" and "sales" do.
  for (const auto& [span, prefix] :
       {std::pair(Span::kYear, "year_"), std::pair(Span::kMonth, "month_")}) {
    const auto products = product_sums(account, span);
    for (const auto& [ranking, name] :
         {std::pair(Ranking::kSales, "sales"), std::pair(Ranking::kMargin, "margin"),
          std::pair(Ranking::kMarginReverse, "margin_reverse"), std::pair(Ranking::kRoas, "roas")})
      out[std::string(prefix) + name] = rank_products(products, ranking, thumbs);
  }
  return out;
}

// The span is the range a chart covers, not its step: daily charts take kMonth, monthly charts
// kYear.
Result<nlohmann::ordered_json> chart_dashboard_daily_sales(const std::string& account) {
  return chart(account, Span::kMonth, Measure::kSales);
}
Result<nlohmann::ordered_json> chart_dashboard_daily_margin(const std::string& account) {
  return chart(account, Span::kMonth, Measure::kMargin);
}
Result<nlohmann::ordered_json> chart_dashboard_daily_roas(const std::string& account) {
  return chart(account, Span::kMonth, Measure::kRoas);
}
Result<nlohmann::ordered_json> chart_dashboard_monthly_sales(const std::string& account) {
  return chart(account, Span::kYear, Measure::kSales);
}
Result<nlohmann::ordered_json> chart_dashboard_monthly_margin(const std::string& account) {
  return chart(account, Span::kYear, Measure::kMargin);
}
Result<nlohmann::ordered_json> chart_dashboard_monthly_roas(const std::string& account) {
  return chart(account, Span::kYear, Measure::kRoas);
}

std::vector<Operation> dashboard_list_operations() {
  using Fn = Result<nlohmann::ordered_json> (*)(const std::string&);
  // A new list or chart with this signature becomes an operation through one more row here; the
  // string is the name callers use.
  const std::vector<std::pair<const char*, Fn>> by_account = {
      {"month_sales", month_sales},
      {"month_margin", month_margin},
      {"month_margin_reverse", month_margin_reverse},
      {"month_roas", month_roas},
      {"year_sales", year_sales},
      {"year_margin", year_margin},
      {"year_margin_reverse", year_margin_reverse},
      {"year_roas", year_roas},
      {"dashboard_top_lists", dashboard_top_lists},
      {"chart_dashboard_daily_sales", chart_dashboard_daily_sales},
      {"chart_dashboard_daily_margin", chart_dashboard_daily_margin},
      {"chart_dashboard_daily_roas", chart_dashboard_daily_roas},
      {"chart_dashboard_monthly_sales", chart_dashboard_monthly_sales},
      {"chart_dashboard_monthly_margin", chart_dashboard_monthly_margin},
      {"chart_dashboard_monthly_roas", chart_dashboard_monthly_roas},
  };
  std::vector<Operation> ops;
  for (const auto& [name, fn] : by_account) {
    // `fn = fn` copies the pointer into the closure, which outlives by_account; a reference would
    // dangle once this function returns.
    ops.push_back({name, {{"account", "all"}}, [fn = fn](const OperationArgs& a) {
                     return fn(a.text("account"));
                   }});
  }
  return ops;
}

}  // namespace plumaro::reports
