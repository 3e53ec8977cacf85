// Fixtures for the importer tests: workbooks written by openpyxl from a table of cells, JSON files
// from testdata/, and a few reads of the store.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "common/settings.h"
#include "common/testing/result_matchers.h"
#include "common/testing/testing.h"
#include "store/testing_store.h"

namespace plumaro::importers::testing {

using nlohmann::json;
using plumaro::testing::Fails;
using plumaro::testing::FailsWithDetail;
using plumaro::testing::source_dir;

// Writes `rows` (a JSON array of rows) as the only sheet `sheet` of `dir/name`; see
// testdata/write_workbook.py for the cell forms.
inline std::filesystem::path workbook(const plumaro::testing::TempDir& dir, const std::string& name,
                                      const std::string& sheet, const json& rows) {
  const auto layout = dir / (name + ".layout.json");
  plumaro::testing::write_file(layout,
                               json{{"sheets", {{{"name", sheet}, {"rows", rows}}}}}.dump());
  const auto out = dir / name;
  std::string output;
  const int rc = plumaro::testing::run_command(
      "/usr/bin/python3 '" + (source_dir() / "importers/testdata/write_workbook.py").string() +
          "' '" + layout.string() + "' '" + out.string() + "'",
      &output);
  EXPECT_EQ(rc, 0) << output;
  return out;
}

inline json testdata_json(const std::string& name) {
  return json::parse(plumaro::testing::read_file(source_dir() / "importers/testdata" / name));
}

// A set-up store whose installation settings carry an image server address.
class ImportStore : public store::testing::TestStore {
 public:
  ImportStore() {
    auto s = settings();
    s.image_base_url = "http://images.test";
    use_settings(s);
  }
  // The first column of the first row of a query, as text; nullopt when there is no row, "NULL"
  // for a NULL value.
  std::optional<std::string> one(const std::string& sql) const {
    auto d = db();
    SQLite::Statement q(d, sql);
    if (!q.executeStep()) return std::nullopt;
    if (q.getColumn(0).isNull()) return "NULL";
    return q.getColumn(0).getString();
  }
  int64_t count(const std::string& sql) const {
    auto d = db();
    SQLite::Statement q(d, sql);
    q.executeStep();
    return q.getColumn(0).getInt64();
  }
  // Every row of a query, each as its columns joined by "|".
  std::vector<std::string> rows(const std::string& sql) const {
    auto d = db();
    SQLite::Statement q(d, sql);
    std::vector<std::string> out;
    while (q.executeStep()) {
      std::string line;
      for (int i = 0; i < q.getColumnCount(); ++i) {
        if (i) line += '|';
        line += q.getColumn(i).isNull() ? "NULL" : q.getColumn(i).getString();
      }
      out.push_back(line);
    }
    return out;
  }
};

// The month rollup of total as it is and as total's rows make it (key, row count and every
// summed figure per line); the two are equal when the rollup is exact.
inline std::pair<std::string, std::string> month_rollup(const store::testing::TestStore& store) {
  auto db = store.db();
  auto lines = [&](const std::string& from) {
    std::string out;
    SQLite::Statement q(db, "SELECT * FROM (" + from + ") ORDER BY 1, 2, 3");
    while (q.executeStep()) {
      for (int i = 0; i < q.getColumnCount(); ++i) out += q.getColumn(i).getString() + ",";
      out += "\n";
    }
    return out;
  };
  const std::string sums =
      "COALESCE(SUM(orderamount), 0), COALESCE(SUM(shipamount), 0), COALESCE(SUM(margin), 0), "
      "COALESCE(SUM(adscost), 0), COALESCE(SUM(adsorderamount), 0), COALESCE(SUM(sellfee), 0), "
      "COALESCE(SUM(jetcost), 0), COALESCE(SUM(storagefee), 0), COALESCE(SUM(returnfee), 0), "
      "COALESCE(SUM(compensation), 0)";
  return {lines("SELECT account, month, prdcode, rows, orderamount, shipamount, margin, adscost, "
                "adsorderamount, sellfee, jetcost, storagefee, returnfee, compensation "
                "FROM total_month"),
          lines("SELECT COALESCE(account, ''), substr(COALESCE(orderdate, ''), 1, 7), "
                "COALESCE(prdcode, ''), COUNT(*), " +
                sums + " FROM total GROUP BY 1, 2, 3")};
}

}  // namespace plumaro::importers::testing
