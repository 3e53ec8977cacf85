// plumaroctl report, run as a program: names, arguments, exit codes and the JSON it prints.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/testing/testing.h"

namespace plumaro {
namespace {

using testing::run_command;

std::string plumaroctl() { return (testing::build_dir() / "bin" / "plumaroctl").string(); }

TEST(ReportCommand, NamesArgumentsAndExitCodes) {
  testing::TempDir home;
  const std::string ctl = "PLUMARO_NOW='2024-05-10 09:00:00' " + plumaroctl() + " --home '" +
                          home.path().string() + "' ";
  ASSERT_EQ(run_command(ctl + "init"), 0);
  {
    SQLite::Database db((home / "data" / "db.db").string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO notice VALUES ('3', '0', '2024-05-01', '2024-05-31', '<b>공지</b>', 'x', 0)");
  }
  struct Case {
    std::string args;
    int code;
    std::string output_has;
  };
  const std::vector<Case> cases = {
      {"report display_notice", 0, R"("notice_number":"3")"},
      {"report no_such_operation", 2, "display_notice"},
      {"report display_notice start=7", 2, "start"},
      {"report display_notice =7", 2, "NAME=VALUE"},
      {"report attention_stock mode=sum", 1, "mode"},
      // A result word prints as a JSON string; a bad value of a known argument is a failure.
      {"report dashboard_summary account=nobody", 0, "\"NoData\""},
      {"report dashboard_summary mission=weekly", 1, "mission"},
      {"report chart_dashboard_monthly_roas", 0, R"({"labels":["1월",)"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run_command(ctl + c.args + " 2>&1", &out), c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.output_has), std::string::npos) << c.args << "\n" << out;
  }
  std::string out;
  ASSERT_EQ(run_command(ctl + "report display_notice", &out), 0);
  const auto j = nlohmann::json::parse(out);
  ASSERT_TRUE(j.is_array());
  EXPECT_EQ(j[0]["title"], "<b>공지</b>");

  // A list in count mode prints its length as a bare number.
  ASSERT_EQ(run_command(ctl + "report attention_amount_inc mode=count", &out), 0);
  EXPECT_EQ(nlohmann::json::parse(out), 0);
}

}  // namespace
}  // namespace plumaro
