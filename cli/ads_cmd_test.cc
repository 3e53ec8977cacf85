// plumaroctl ads and the ads operations of plumaroctl report, run as a program: the queue's
// answers, exit codes, the change list's JSON.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/testing/testing.h"

namespace plumaro {
namespace {

using testing::run_command;

// The cases share one home and run in order, each as its own process, so what one queues reaches
// the next only through the stored data. Moving or removing a case can change the answers of later
// ones.
TEST(AdsCommand, QueueListDropAndReports) {
  testing::TempDir home;
  // The fixed clock makes the seeded ad report row of 2024-01-02 yesterday's, whatever day the
  // test runs.
  const std::string ctl = "PLUMARO_NOW='2024-01-03 09:00:00' " +
                          (testing::build_dir() / "bin" / "plumaroctl").string() + " --home '" +
                          home.path().string() + "' ";
  ASSERT_EQ(run_command(ctl + "init"), 0);
  {
    // Opened without the create flag, so it throws unless init has made the file. The enclosing
    // block closes the connection before the commands run.
    SQLite::Database db((home / "data" / "db.db").string(), SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO campaign (account, campaigncode, campaignname, isactive, budget)"
        " VALUES ('acc1', 'c1', '봄캠페인', 1, 50000);"
        "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, pricing,"
        " isactive) VALUES ('acc1', 'c1', 'g1', '자동그룹', 'AUTO_BID', 150, 1);"
        "INSERT INTO adsreport (account, adsdate, groupcode, prdcode, exeoptcode, soldoptcode,"
        " dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderamount,"
        " adsorderamount14) VALUES ('acc1', '2024-01-02', 'g1', 'p1', 'o1', 'o1', '검색 영역',"
        " 'x', 'x', 10, 2, 1000, 0, 0)");
  }
  struct Case {
    std::string args;
    int code;
    std::string output_has;
  };
  // "Red Shoes" and redshoes count as the same keyword, so the second is unchanged. The price of
  // 80 is refused and leaves no entry, which is why 200 then answers queued and 300 replaced; it
  // runs twice to check both the reason and the JSON.
  const std::vector<Case> cases = {
      // The page's answer: what became of the change, from the queue itself.
      {"ads queue add_blacklist groupcode=g1 onoff=on 'keyword=Red Shoes'", 0,
       R"({"answer":"queued","word":"true")"},
      {"ads queue add_blacklist groupcode=g1 onoff=on keyword=redshoes", 0,
       R"({"answer":"unchanged","word":"true")"},
      {"ads queue nonkeyword_pricing groupcode=g1 pricing=80", 1, "at least 100"},
      {"ads queue nonkeyword_pricing groupcode=g1 pricing=80", 1, R"({"answer":"fail")"},
      {"ads queue nonkeyword_pricing groupcode=g1 pricing=200", 0, R"("answer":"queued")"},
      {"ads queue nonkeyword_pricing groupcode=g1 pricing=300", 0, R"("answer":"replaced")"},
      {"ads queue no_such_thing", 2, "add_search_list_to_another"},
      {"ads queue group_roas groupcode", 2, "NAME=VALUE"},
      {"ads list", 0, R"("keyword":"redshoes")"},
      {"ads drop groupcode=g1 'settype=비검색영역 입찰가 변경'", 0, "dropped"},
      {"ads drop settype=nosuch", 1, "no kind"},
      {"report table_grouplist account=acc1 start=3", 0, R"("groupcode":"g1")"},
      {"report dashboard_attention_keyword account=acc1", 0, R"("adscost":"1,000")"},
      {"report group_channel groupcode=g1 start=3", 0, "항목"},
      {"report group_info groupcode=nosuch", 1, "no ad group"},
  };
  for (const auto& c : cases) {
    std::string out;
    // stderr is merged in because usage errors and failure reasons may be printed there.
    EXPECT_EQ(run_command(ctl + c.args + " 2>&1", &out), c.code) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.output_has), std::string::npos) << c.args << "\n" << out;
  }
  std::string out;
  // No merging here: the output must be JSON alone to parse.
  ASSERT_EQ(run_command(ctl + "ads list", &out), 0);
  const auto list = nlohmann::json::parse(out);
  // Has to stop the test on a mismatch, since list[0] is read next.
  ASSERT_EQ(list.size(), 1u);  // the bid was dropped
  EXPECT_EQ(list[0]["settype"], "제외키워드 등록");
}

}  // namespace
}  // namespace plumaro
