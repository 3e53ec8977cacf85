// Fixtures for the importer tests: workbooks written by openpyxl from a table of cells, JSON files
// from testdata/, and a few reads of the store.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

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
  const auto spec = dir / (name + ".json");
  plumaro::testing::write_file(spec, json{{"sheets", {{{"name", sheet}, {"rows", rows}}}}}.dump());
  const auto out = dir / name;
  std::string output;
  const int rc = plumaro::testing::run_command(
      "/usr/bin/python3 '" + (source_dir() / "importers/testdata/write_workbook.py").string() +
          "' '" + spec.string() + "' '" + out.string() + "'",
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
    set_settings(s);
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

}  // namespace plumaro::importers::testing
