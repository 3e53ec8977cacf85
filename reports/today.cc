/*
 * Builds the current day's figures from the today_orders and today_adscosts tables: one summary of
 * sales, ad spending and margin, one table of sold options and one of campaigns. Each function
 * opens its own connection, keeps rows whose timestamp is greater than clock::today() and returns
 * ordered JSON. The two tables also join in a lookup map loaded before their query. The operation
 * list at the end makes the three reachable by name.
 */
#include "reports/today.h"

#include "common/clock.h"
#include "common/numfmt.h"
#include "reports/rates.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::reports {

using numfmt::F;

Result<nlohmann::ordered_json> today_render_summary() {
  // Read once and bound to both sums, so orders and ad spending cover the same day even if
  // midnight passes between the queries.
  const auto today = clock::today();
  auto db = store::db_conn();
  SQLite::Statement orders(db,
                           "SELECT COALESCE(SUM(orderamount), 0), COALESCE(SUM(margin), 0) "
                           "FROM today_orders WHERE timestamp > ?");
  orders.bind(1, today);
  // An aggregate without GROUP BY yields one row even when nothing matches, and COALESCE turns its
  // NULL sum into 0, so an empty day reads as zeros.
  orders.executeStep();
  const int64_t orderamount = orders.getColumn(0).getInt64();
  const int64_t margin_before_ads = orders.getColumn(1).getInt64();

  SQLite::Statement spend(
      db, "SELECT COALESCE(SUM(spentbudget), 0) FROM today_adscosts WHERE timestamp > ?");
  spend.bind(1, today);
  spend.executeStep();
  const int64_t adscost = spend.getColumn(0).getInt64();

  SQLite::Statement refreshed(db, "SELECT MAX(logdate) FROM log WHERE actionname = 'log_today'");
  refreshed.executeStep();
  const auto latest = refreshed.getColumn(0);

  nlohmann::ordered_json out;
  out["orderamount"] = F(orderamount);
  out["adscost"] = F(adscost);
  // Ad spending is taken off only here: an order margin of 6000 with 5000 spent shows 1000, and
  // spending without orders shows a negative margin.
  out["margin"] = F(margin_before_ads - adscost);
  // MAX over no log rows is NULL; the current time then stands in.
  out["now"] = latest.isNull() ? clock::now_text() : latest.getString();
  return out;
}

Result<nlohmann::ordered_json> table_today_soldprd() {
  const auto thumbs = store::thumbByPrd();
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT account, deltype, prdcode, prdname, optcode, optname, "
                      "COALESCE(orderamount, 0), COALESCE(margin, 0), COALESCE(orderq, 0), "
                      "COALESCE(cancel_orderq, 0), COALESCE(total_orderq, 0) FROM today_orders "
                      "WHERE timestamp > ? ORDER BY COALESCE(orderamount, 0) DESC, optcode");
  q.bind(1, clock::today());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  // Keeps a NULL column as JSON null instead of empty text. It reads the row q currently stands
  // on, so call it only after a successful executeStep.
  auto text = [&](int column) -> nlohmann::ordered_json {
    const auto c = q.getColumn(column);
    if (c.isNull()) return nullptr;
    return c.getString();
  };
  while (q.executeStep()) {
    nlohmann::ordered_json r;
    const auto prdcode = q.getColumn(2).getString();
    const auto thumb = thumbs.find(prdcode);
    r["thumb"] = thumb == thumbs.end() ? nlohmann::ordered_json(nullptr)
                                       : nlohmann::ordered_json(thumb->second);
    r["account"] = text(0);
    r["deltype"] = text(1);
    r["prdcode"] = text(2);
    r["prdname"] = text(3);
    r["optcode"] = text(4);
    r["optname"] = text(5);
    r["orderamount"] = F(q.getColumn(6).getInt64());
    r["margin"] = F(q.getColumn(7).getInt64());
    r["orderq"] = q.getColumn(8).getInt64();
    r["cancelq"] = q.getColumn(9).getInt64();
    r["totalq"] = q.getColumn(10).getInt64();
    out.push_back(std::move(r));
  }
  return out;
}

Result<nlohmann::ordered_json> table_today_campaign() {
  const auto groups = store::groupcodeByCampcode();
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT account, campaigncode, campaignname, COALESCE(budget, 0), "
                      "COALESCE(spentbudget, 0) FROM today_adscosts WHERE timestamp > ? "
                      "ORDER BY account, campaigncode");
  q.bind(1, clock::today());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  while (q.executeStep()) {
    const auto campaigncode = q.getColumn(1).getString();
    const auto group = groups.find(campaigncode);
    const int64_t budget = q.getColumn(3).getInt64();
    const int64_t spent = q.getColumn(4).getInt64();
    nlohmann::ordered_json r;
    r["account"] = q.getColumn(0).getString();
    r["campaigncode"] = campaigncode;
    r["campaignname"] = q.getColumn(2).getString();
    // A campaign without a known group keeps its row, with an empty groupcode.
    r["groupcode"] = group == groups.end() ? std::string() : group->second;
    r["budget"] = budget;
    r["spentbudget"] = spent;
    // Rounding comes before the cast, which alone would drop the fraction and turn 66.7 into 66.
    r["spentrate"] = static_cast<int64_t>(
        numfmt::round_half_even(rate(static_cast<double>(spent), static_cast<double>(budget))));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Operation> today_operations() {
  // None of the three takes parameters, so the lambdas ignore their arguments.
  return {
      {"today_render_summary", {}, [](const OperationArgs&) { return today_render_summary(); }},
      {"table_today_soldprd", {}, [](const OperationArgs&) { return table_today_soldprd(); }},
      {"table_today_campaign", {}, [](const OperationArgs&) { return table_today_campaign(); }},
  };
}

}  // namespace plumaro::reports
