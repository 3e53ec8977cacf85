// plumaroctl forecast, run as a program: from the store of a program folder and from a file.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/testing/testing.h"

namespace plumaro {
namespace {

using testing::run_command;

std::string plumaroctl() { return (testing::build_dir() / "bin" / "plumaroctl").string(); }

// Parses from the last line that begins with a brace, so other output may come before it. This
// relies on the JSON being printed on a single line. When no newline precedes a brace, the whole
// output is parsed.
nlohmann::json last_json_line(const std::string& out) {
  auto pos = out.rfind("\n{");
  return nlohmann::json::parse(pos == std::string::npos ? out : out.substr(pos + 1));
}

TEST(ForecastCommand, KeywordFromTheStore) {
  testing::TempDir home;
  ASSERT_EQ(run_command(plumaroctl() + " --home '" + home.path().string() + "' init"), 0);
  {
    SQLite::Database db((home / "data" / "db.db").string(), SQLite::OPEN_READWRITE);
    // One transaction covers all 681 inserts (24 months of 28 days, plus 9); otherwise each would
    // be committed on its own.
    SQLite::Transaction tx(db);
    SQLite::Statement ins(
        db,
        "INSERT INTO naver_daily_search (keyword, last_check, period, search_cnt) "
        "VALUES ('텐트', '2024-11-10', ?, ?)");
    // 24 months from 2022-11 with a yearly peak in summer, then 9 days of November 2024.
    for (int m = 0; m < 24; ++m) {
      // The offset of 10 makes m = 0 give 2022-11; m = 2 gives 2023-01 and m = 23 gives 2024-10.
      const int year = 2022 + (m + 10) / 12, month = (m + 10) % 12 + 1;
      for (int d = 1; d <= 28; ++d) {
        char day[32];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", year, month, d);
        ins.bind(1, day);
        // The count rises by one a month, with 60 more from June to August: November 2022 has 100
        // a day, July 2023 (m = 8) has 168.
        ins.bind(2, 100 + (month >= 6 && month <= 8 ? 60 : 0) + m);
        ins.exec();
        ins.reset();
      }
    }
    for (int d = 1; d <= 9; ++d) {
      // The literal zero in the date holds only for single-digit days, which the loop's limit of 9
      // ensures.
      ins.bind(1, "2024-11-0" + std::to_string(d));
      ins.bind(2, 130);
      ins.exec();
      ins.reset();
    }
    tx.commit();
  }
  std::string out;
  ASSERT_EQ(run_command("PLUMARO_NOW='2024-11-10 09:00:00' " + plumaroctl() + " --home '" +
                            home.path().string() + "' forecast 텐트 --json",
                        &out),
            0)
      << out;
  auto j = last_json_line(out);
  // The 31 labels are 24 past months, the current one at index 24, and six forecast months.
  ASSERT_EQ(j["chart"]["labels"].size(), 31u);
  EXPECT_EQ(j["chart"]["labels"][24], "2024-11");
  // The first month has 28 days of 100 searches each, so its total is 2800.
  EXPECT_EQ(j["chart"]["result"][0], 28 * 100);
  EXPECT_TRUE(j["chart"]["cal"][24].is_number_integer());
  ASSERT_TRUE(j["factors"].is_object()) << out;
  EXPECT_EQ(j["factors"]["label"].size(), 7u);

  ASSERT_EQ(run_command("PLUMARO_NOW='2024-11-10 09:00:00' " + plumaroctl() + " --home '" +
                            home.path().string() + "' forecast 없는키워드",
                        &out),
            1);
  EXPECT_NE(out.find("no forecast"), std::string::npos) << out;
}

TEST(ForecastCommand, SeriesFile) {
  testing::TempDir dir;
  testing::write_file(
      dir / "s.json",
      R"({"totals": [1200, 1300, 1250, 1400, 1600, 2100, 2500, 2300, 1800, 1500, 1300, 1250,
                                     1300, 1400, 1350, 1500, 1700, 2200, 2700, 2400, 1900, 1600, 1400, 1300],
                          "current": 500, "standard": 1400})");
  std::string out;
  ASSERT_EQ(run_command("PLUMARO_NOW='2025-01-10 09:00:00' " + plumaroctl() +
                            " forecast --series '" + (dir / "s.json").string() + "' --json",
                        &out),
            0)
      << out;
  // With the date set to January 2025, the 24 totals end at index 23 with December 2024. Index 30
  // is the sixth month after the current one, and the factors begin with the current month.
  auto j = last_json_line(out);
  EXPECT_EQ(j["chart"]["labels"][0], "2023-01");
  EXPECT_EQ(j["chart"]["labels"][23], "2024-12");
  EXPECT_EQ(j["chart"]["labels"][30], "2025-07");
  EXPECT_EQ(j["factors"]["label"][0], "2025-01");

  struct Bad {
    const char* text;
    const char* message;
  };
  // Each text fails for its own reason: a negative number, a fraction, an object without the list,
  // a parse error, and a valid but empty list that yields no chart.
  const Bad bad[] = {{"[1, 2, -3]", "at least 0"},
                     {"[1, 2.5]", "whole number"},
                     {"{\"x\": 1}", "no \"totals\""},
                     {"not json", "not JSON"},
                     {"[]", "no search data"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    testing::write_file(dir / "bad.json", b.text);
    ASSERT_EQ(run_command(plumaroctl() + " forecast --series '" + (dir / "bad.json").string() + "'",
                          &out),
              1);
    EXPECT_NE(out.find(b.message), std::string::npos) << out;
  }
  // Exit code 2 marks wrong usage, as opposed to 1 for a run that failed. Giving no source and
  // giving both are refused alike.
  EXPECT_EQ(run_command(plumaroctl() + " forecast", &out), 2);
  EXPECT_EQ(run_command(
                plumaroctl() + " forecast 텐트 --series '" + (dir / "s.json").string() + "'", &out),
            2);
}

}  // namespace
}  // namespace plumaro
