// Test helper: compares a store's recomputed daily totals with the simulated marketplace's ground
// truth (the JSON of market::ground_truth), figure by figure and to the won.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace plumaro::sim::testing {

// Adds a test failure for every option and day where the store's totals differ from `truth`
// (rows whose figures are all 0 count as absent, as in the truth).
inline void expect_totals_equal_truth(SQLite::Database& db, const nlohmann::json& truth) {
  using json = nlohmann::json;
  std::map<std::pair<std::string, std::string>, json> want, got;
  for (const auto& r : truth["rows"]) want[{r["date"], r["optcode"]}] = r;
  SQLite::Statement q(db,
                      "SELECT orderdate, optcode, deltype, COALESCE(orderq,0), "
                      "COALESCE(orderamount,0), COALESCE(shipamount,0), COALESCE(adscost,0), "
                      "COALESCE(adsorderamount,0), COALESCE(sellfee,0) * (deltype = 'jet') + "
                      "COALESCE(jetcost,0) + COALESCE(storagefee,0) + COALESCE(returnfee,0) "
                      "FROM total WHERE account = ? AND orderdate BETWEEN ? AND ?");
  q.bind(1, truth["account"].get<std::string>());
  q.bind(2, truth["days"][0].get<std::string>());
  q.bind(3, truth["days"][1].get<std::string>());
  const char* figures[] = {"orderq",  "orderamount",    "shipamount",
                           "adscost", "adsorderamount", "jet_fees"};
  while (q.executeStep()) {
    json r = {{"date", q.getColumn(0).getString()},
              {"optcode", q.getColumn(1).getString()},
              {"deltype", q.getColumn(2).getString()}};
    bool zero = true;
    for (int i = 0; i < 6; ++i) {
      r[figures[i]] = q.getColumn(3 + i).getInt64();
      zero = zero && r[figures[i]] == 0;
    }
    if (!zero) got[{r["date"], r["optcode"]}] = r;
  }
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [key, r] : want) {
    auto it = got.find(key);
    if (it == got.end())
      ADD_FAILURE() << "missing in the store: " << r.dump();
    else
      EXPECT_EQ(it->second, r);
  }
}

}  // namespace plumaro::sim::testing
