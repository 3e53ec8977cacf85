// The ad change history: what the applier's bookkeeping keeps (and that it keeps it with the
// queue's own change or not at all), that it outlives the queue and the group, the effect of a
// change with the marks that warn about its comparison, and the undo through the queue.
#include "ads/history.h"

#include <gtest/gtest.h>

#include "ads/applied_rows.h"
#include "ads/testing_ads.h"
#include "common/clock.h"

namespace plumaro::ads {
namespace {

using nlohmann::ordered_json;

class History : public ::testing::Test {
 protected:
  void SetUp() override { testing::fill_ad_store(store_); }

  // Queues through the queue operation at `queued`, then lets the applier's bookkeeping judge
  // the account's pending row of that kind at `applied` as the portal showing `shown` before.
  void change(const std::string& op, const Form& form, const std::string& settype,
              const std::string& queued, const std::string& applied,
              std::optional<std::string> shown, const std::string& why = "") {
    {
      clock::ScopedPin at(queued);
      auto answer = queue(op, form);
      ASSERT_TRUE(answer.ok()) << answer.error();
    }
    clock::ScopedPin at(applied);
    auto rows = pending_changes("acc1");
    ASSERT_TRUE(rows.ok());
    for (const auto& row : *rows) {
      if (row.settype != settype) continue;
      const Attempt a{"run-" + applied.substr(0, 10), std::move(shown), std::nullopt, why};
      auto done = why.empty() ? remove_taken(row, a) : mark_failed(row, a);
      ASSERT_TRUE(done.ok()) << done.error();
      return;
    }
    FAIL() << "nothing queued of kind " << settype;
  }
  void bid(const std::string& keyword, const std::string& cpc, const std::string& applied,
           const std::string& shown) {
    change("groupreport_cpc_change",
           {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"keyword", keyword}, {"cpc", cpc}},
           "change_cpc", clock::add_days(applied.substr(0, 10), -1) + " 20:00:00", applied, shown);
  }
  // The history through its operation, as the pages and plumaroctl read it.
  static Result<ordered_json> read(const std::map<std::string, std::string>& args) {
    static const auto ops = history_operations();
    return run_operation(ops.at(0), args);
  }
  static ordered_json history(const std::map<std::string, std::string>& args = {}) {
    auto h = read(args);
    EXPECT_TRUE(h.ok()) << h.error();
    return h.ok() ? *h : ordered_json();
  }
  int64_t count(const std::string& sql) const {
    auto db = store_.db();
    return db.execAndGet(sql).getInt64();
  }
  store::testing::TestStore store_;
};

TEST_F(History, KeepsEveryAttemptAndOutlivesTheQueueAndTheGroup) {
  bid("텀블러", "450", "2024-03-08 10:00:00", "300");
  change("group_roas", {{"groupcode", "g1"}, {"roas", "500"}}, "group_roas", "2024-03-08 09:00:00",
         "2024-03-08 10:05:00", "300", "the portal shows 300 after saving");
  change("add_blacklist", {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "Blue Cap"}},
         "add_blacklist", "2024-03-08 09:30:00", "2024-03-08 10:06:00", std::nullopt,
         "not made: the page never showed");

  // What took left the queue; what failed stays, marked; the queued moments of the gone rows too.
  EXPECT_EQ(count("SELECT count(*) FROM changegroupset WHERE settype = 'change_cpc'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM changegroupset WHERE applied = 'fail'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM changequeued"), 2);

  // The seller empties the change list and the group disappears from the portal.
  store_.exec(
      "DELETE FROM changegroupset; DELETE FROM adsgroup WHERE groupcode IN ('g1', 'g2');"
      "DELETE FROM keyword WHERE groupcode = 'g2'");
  clock::ScopedPin now("2024-04-01 09:00:00");
  const ordered_json h = history();
  ASSERT_EQ(h["changes"].size(), 3u);
  const ordered_json& failed_negative = h["changes"][0];
  EXPECT_EQ(failed_negative["keyword"], "bluecap");
  EXPECT_EQ(failed_negative["outcome"], "failed");
  EXPECT_EQ(failed_negative["reason"], "not made: the page never showed");
  EXPECT_EQ(failed_negative["before"], "off");  // the queue's value: the portal was not read
  EXPECT_EQ(failed_negative["before_from"], "queue");
  EXPECT_TRUE(failed_negative["effect"].is_null());
  EXPECT_EQ(failed_negative["undo"], false);

  const ordered_json& taken = h["changes"][2];
  EXPECT_EQ(taken["account"], "acc1");
  EXPECT_EQ(taken["campaigncode"], "c1");
  EXPECT_EQ(taken["campaignname"], "봄캠페인");
  EXPECT_EQ(taken["groupcode"], "g2");
  EXPECT_EQ(taken["groupname"], "수동그룹");
  EXPECT_EQ(taken["settype"], "change_cpc");
  EXPECT_EQ(taken["label"], "수동키워드 입찰가 변경");
  EXPECT_EQ(taken["keyword"], "텀블러");
  EXPECT_EQ(taken["before"], "300");
  EXPECT_EQ(taken["before_from"], "portal");
  EXPECT_EQ(taken["toward"], "450");
  EXPECT_EQ(taken["queuedat"], "2024-03-07 20:00:00");
  EXPECT_EQ(taken["appliedat"], "2024-03-08 10:00:00");
  EXPECT_EQ(taken["runid"], "run-2024-03-08");
  EXPECT_EQ(taken["outcome"], "applied");
  EXPECT_EQ(h["changes"][1]["reason"], "the portal shows 300 after saving");
  EXPECT_EQ(h["total"]["applied"], 1);
  EXPECT_EQ(h["total"]["failed"], 2);

  // Filters: group, keyword in any spelling, kind, applied days.
  const std::vector<std::pair<std::map<std::string, std::string>, size_t>> filters = {
      {{{"groupcode", "g2"}}, 2},    {{{"keyword", "Blue Cap"}}, 1}, {{{"kind", "group_roas"}}, 1},
      {{{"from", "2024-03-09"}}, 0}, {{{"to", "2024-03-08"}}, 3},    {{{"account", "acc2"}}, 0},
  };
  for (const auto& [f, n] : filters) EXPECT_EQ(history(f)["changes"].size(), n);
  for (const auto& bad :
       std::vector<std::map<std::string, std::string>>{{{"from", "2024-3-9"}},
                                                       {{"kind", "change_everything"}},
                                                       {{"days", "0"}},
                                                       {{"days", "99999999999"}},
                                                       {{"nosuch", "1"}}})
    EXPECT_FALSE(read(bad).ok());
}

TEST_F(History, TheQueueChangeAndItsHistoryRowAreOneWrite) {
  {
    clock::ScopedPin at("2024-03-08 09:00:00");
    ASSERT_TRUE(queue("group_roas", {{"groupcode", "g1"}, {"roas", "500"}}).ok());
    ASSERT_TRUE(queue("group_name", {{"groupcode", "g1"}, {"groupname", "새이름"}}).ok());
  }
  // A history that cannot be written (as on a full disk) must not let the queue change alone.
  store_.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON adchangehistory BEGIN SELECT RAISE(ABORT, 'full');"
      " END");
  auto rows = pending_changes("acc1");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_FALSE(remove_taken((*rows)[0], {"run", "300", std::nullopt, ""}).ok());
  EXPECT_FALSE(mark_failed((*rows)[1], {"run", "자동그룹", std::nullopt, "refused"}).ok());
  EXPECT_EQ(count("SELECT count(*) FROM changegroupset WHERE ifnull(applied, '') = ''"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM changequeued"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM adchangehistory"), 0);
}

// Ad rows of keyword 텀블러 in g2 for March 1 to 20: day i has 100 i impressions, i clicks,
// 100 i won cost, one order worth 1,000 i² won.
constexpr const char* kMarchRows = R"SQL(
WITH RECURSIVE d(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM d WHERE i < 20)
INSERT INTO adsreport (account, adsdate, campaigncode, groupcode, prdcode, exeoptcode, soldoptcode,
  dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, adsorderamount,
  adsorderq14, adsorderamount14)
SELECT 'acc1', printf('2024-03-%02d', i), 'c1', 'g2', 'p1', 'o1', 'o1', '검색 영역', '텀블러',
  '텀블러', 100 * i, i, 100 * i, 0, 0, 1, 1000 * i * i FROM d;
)SQL";

TEST_F(History, EffectComparesTheSameDaysAndSaysWhatMisleads) {
  store_.exec(kMarchRows);
  // Figures of March 5 to 7 and of March 9 to 11 (the applied day, the 8th, is left out).
  const ordered_json before = {
      {"from", "2024-03-05"}, {"to", "2024-03-07"}, {"days", 3},      {"impressioncnt", 1800},
      {"clickcnt", 18},       {"adscost", 1800},    {"adsorderq", 3}, {"adsorderamount", 110000},
      {"roas", 6111.1},       {"cpc", 100},         {"zero_days", 0}};
  const ordered_json after = {
      {"from", "2024-03-09"}, {"to", "2024-03-11"}, {"days", 3},      {"impressioncnt", 3000},
      {"clickcnt", 30},       {"adscost", 3000},    {"adsorderq", 3}, {"adsorderamount", 302000},
      {"roas", 10066.7},      {"cpc", 100},         {"zero_days", 0}};
  struct Case {
    const char* name;
    const char* now;
    const char* setup;
    const char* second_change;  // another bid on 텀블러 applied then, or none
    const char* roas;
    std::vector<std::string> marks;
    int after_days, zero_days_after;
  };
  const Case cases[] = {
      {"settled and alone", "2024-04-01 09:00:00", "", nullptr, "raised", {}, 3, 0},
      {"one day after so far, inside the attribution window",
       "2024-03-10 09:00:00",
       "",
       nullptr,
       "open",
       {"too_few_days", "attribution"},
       1,
       0},
      {"a second change inside the window",
       "2024-04-01 09:00:00",
       "",
       "2024-03-10 10:00:00",
       "raised",
       {"overlap"},
       3,
       0},
      {"a day without impressions",
       "2024-04-01 09:00:00",
       "UPDATE adsreport SET impressioncnt = 0 WHERE adsdate = '2024-03-10'",
       nullptr,
       "raised",
       {"no_impressions"},
       3,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.exec(
        "DELETE FROM adchangehistory; DELETE FROM adchangeeffect; DELETE FROM adsreport;"
        " DELETE FROM changegroupset;");
    store_.exec(kMarchRows);
    store_.exec(c.setup);
    bid("텀블러", "450", "2024-03-08 10:00:00", "300");
    if (c.second_change) bid("텀블러", "600", c.second_change, "450");
    clock::ScopedPin now(c.now);
    const ordered_json h = history({{"days", "3"}});
    const ordered_json& first = h["changes"].back();
    const ordered_json& effect = first["effect"];
    EXPECT_EQ(effect["target"], "keyword");
    EXPECT_EQ(effect["roas"], c.roas);
    std::vector<std::string> marks;
    for (const auto& m : effect["marks"]) marks.push_back(m["mark"]);
    EXPECT_EQ(marks, c.marks) << effect.dump();
    if (c.marks.empty()) {
      EXPECT_EQ(effect["before"], before);
      EXPECT_EQ(effect["after"], after);
    }
    EXPECT_EQ(effect["after"]["days"], c.after_days);
    // Figures whose days are all past the attribution window are kept and read back as they were.
    const bool settled = std::string(c.now) == "2024-04-01 09:00:00";
    EXPECT_EQ(count("SELECT count(*) FROM adchangeeffect WHERE days = 3"),
              settled ? (c.second_change ? 2 : 1) : 0);
    if (settled) {
      EXPECT_EQ(history({{"days", "3"}})["changes"].back()["effect"], effect);
    }
    EXPECT_EQ(effect["after"]["zero_days"], c.zero_days_after);
    // Only the later of two changes to the same keyword can be undone in one step.
    EXPECT_EQ(first["undo"], c.second_change == nullptr);
  }
}

// The kept windows of a change read back as they were summed: "before" alone while the days
// after are open, both once they settle, and a damaged or dropped window is summed again.
TEST_F(History, KeptWindowsReadBackAsSummed) {
  store_.exec(kMarchRows);
  bid("텀블러", "450", "2024-03-08 10:00:00", "300");
  auto effect_at = [&](const char* now) {
    clock::ScopedPin at(now);
    return history({{"days", "3"}})["changes"].back()["effect"];
  };
  auto kept = [&](const char* column) {
    auto db = store_.db();
    return db.execAndGet(std::string("SELECT ") + column + " FROM adchangeeffect WHERE days = 3")
        .getString();
  };
  // On the 23rd the days before (5th to 7th) are past the attribution window, those after (9th
  // to 11th) not yet.
  const ordered_json open = effect_at("2024-03-23 09:00:00");
  EXPECT_EQ(open["roas"], "raised");
  EXPECT_NE(kept("before"), "");
  EXPECT_EQ(kept("after"), "");
  EXPECT_EQ(effect_at("2024-03-23 09:00:00"), open);

  const ordered_json settled = effect_at("2024-04-01 09:00:00");
  EXPECT_EQ(settled["before"], open["before"]);
  EXPECT_NE(kept("after"), "");
  EXPECT_EQ(effect_at("2024-04-01 09:00:00"), settled);
  for (const char* damage :
       {"UPDATE adchangeeffect SET before = '{\"from\":\"2024-03-05\"}'",
        "UPDATE adchangeeffect SET after = 'x'", "DELETE FROM adchangeeffect"}) {
    SCOPED_TRACE(damage);
    store_.exec(damage);
    EXPECT_EQ(effect_at("2024-04-01 09:00:00"), settled);
    EXPECT_NE(kept("after"), "");
  }
}

// A day's figures are summed as the store sums them: a real among them makes the day's sum a
// real that is then cut to whole won, never each row cut first.
TEST_F(History, FiguresThatAreNoWholeNumbersSumAsTheStoreSumsThem) {
  store_.exec(kMarchRows);
  store_.exec(
      "UPDATE adsreport SET adscost = 600.6 WHERE adsdate = '2024-03-06';"
      "INSERT INTO adsreport (account, adsdate, campaigncode, groupcode, prdcode, exeoptcode,"
      " soldoptcode, dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost,"
      " adsorderq14, adsorderamount14) VALUES ('acc1', '2024-03-06', 'c1', 'g2', 'p1', 'o1', 'o1',"
      " '비검색 영역', '텀블러', '텀블러', 0, NULL, 0.6, '', 0)");
  bid("텀블러", "450", "2024-03-08 10:00:00", "300");
  clock::ScopedPin now("2024-04-01 09:00:00");
  const ordered_json before = history({{"days", "3"}})["changes"].back()["effect"]["before"];
  EXPECT_EQ(before["adscost"], 500 + 601 + 700);
  EXPECT_EQ(before["clickcnt"], 18);
  EXPECT_EQ(before["adsorderq"], 3);
}

TEST_F(History, GroupSettingsCountTheGroupAndTheSummaryCountsEachWay) {
  store_.exec(kMarchRows);
  // A non-search row of the group counts for the group, not for the keyword.
  store_.exec(
      "INSERT INTO adsreport (account, adsdate, campaigncode, groupcode, prdcode, exeoptcode,"
      " soldoptcode, dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost,"
      " adsorderq14, adsorderamount14) VALUES ('acc1', '2024-03-16', 'c1', 'g2', 'p1', 'o1', 'o1',"
      " '비검색 영역', '', '0', 50, 1, 1000, 0, 0)");
  bid("텀블러", "450", "2024-03-08 10:00:00", "300");
  change("group_roas", {{"groupcode", "g2"}, {"roas", "400"}}, "group_roas", "2024-03-14 09:00:00",
         "2024-03-15 10:00:00", "0");
  change("nonkeyword_pricing", {{"groupcode", "g2"}, {"pricing", "200"}}, "nonkeyword_pricing",
         "2024-03-16 09:00:00", "2024-03-17 10:00:00", "100");
  clock::ScopedPin now("2024-03-19 09:00:00");  // yesterday is the 18th
  const ordered_json h = history({{"days", "2"}});
  ASSERT_EQ(h["changes"].size(), 3u);
  const ordered_json& roas = h["changes"][1]["effect"];
  EXPECT_EQ(roas["target"], "group");
  // March 16 and 17 after the target change: the keyword's 3,300 and the non-search 1,000.
  EXPECT_EQ(roas["after"]["adscost"], 4300);
  EXPECT_EQ(roas["after"]["impressioncnt"], 3350);
  EXPECT_EQ(roas["roas"], "lowered");
  // The later non-search bid (on the 17th) falls inside the target change's window.
  ASSERT_EQ(roas["marks"].size(), 2u);
  EXPECT_EQ(roas["marks"][0]["mark"], "attribution");
  EXPECT_EQ(roas["marks"][1]["mark"], "overlap");
  EXPECT_EQ(h["changes"][0]["effect"]["roas"], "open");  // only the 18th after it so far
  EXPECT_EQ(h["groups"], ordered_json::parse(R"([{"groupcode":"g2","groupname":"수동그룹",
      "raised":1,"lowered":1,"even":0,"open":1}])"));
  EXPECT_EQ(h["total"]["raised"], 1);
  EXPECT_EQ(h["total"]["lowered"], 1);
  EXPECT_EQ(h["total"]["open"], 1);
}

TEST_F(History, UndoQueuesTheInverseThroughTheQueue) {
  bid("텀블러", "450", "2024-03-08 10:00:00", "300");
  change("add_search_list",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "새키워드"}, {"cpc", "250"}},
         "change_cpc", "2024-03-09 09:00:00", "2024-03-09 10:00:00", "0");
  change("group_roas", {{"groupcode", "g1"}, {"roas", "500"}}, "group_roas", "2024-03-09 09:00:00",
         "2024-03-09 10:01:00", "300");
  change("group_name", {{"groupcode", "g1"}, {"groupname", "새이름"}}, "group_name",
         "2024-03-09 09:00:00", "2024-03-09 10:02:00", "자동그룹", "the portal refused the save");
  store_.exec("DELETE FROM changegroupset");
  // The store shows the portal after the changes.
  store_.exec(
      "UPDATE keyword SET pricing = 450 WHERE groupcode = 'g2' AND keyword = '텀블러';"
      "UPDATE adsgroup SET roastarget = 500 WHERE groupcode = 'g1';"
      "INSERT INTO keyword (account, keyword, campaigncode, groupcode, type, pricing) VALUES"
      " ('acc1', '새키워드', 'c1', 'g2', 'manual', 250)");
  clock::ScopedPin now("2024-03-10 09:00:00");
  const ordered_json h = history();
  std::map<std::string, int64_t> id;
  for (const auto& c : h["changes"])
    id[c["settype"].get<std::string>() + c["keyword"].get<std::string>()] = c["id"];

  struct Case {
    std::string change;
    std::string answer;               // outcome, or "fail: <part of the reason>"
    std::vector<std::string> queued;  // settype keyword prev>toward after the undo
  };
  const std::vector<Case> cases = {
      {"change_cpc텀블러", "queued", {"change_cpc 텀블러 450>300"}},
      {"change_cpc새키워드", "queued", {"add_searchlist 새키워드 on>off"}},
      {"group_roas", "queued", {"group_roas notkeyword 500>300"}},
      {"group_name", "fail: only a change that took", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    store_.exec("DELETE FROM changegroupset");
    auto answer = undo_change(id.at(c.change));
    if (c.answer.rfind("fail: ", 0) == 0) {
      ASSERT_FALSE(answer.ok());
      EXPECT_NE(answer.error().find(c.answer.substr(6)), std::string::npos) << answer.error();
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(outcome_text(answer->outcome), c.answer);
    }
    std::vector<std::string> queued;
    auto db = store_.db();
    SQLite::Statement q(db, "SELECT settype, keyword, prev, toward FROM changegroupset");
    while (q.executeStep())
      queued.push_back(q.getColumn(0).getString() + " " + q.getColumn(1).getString() + " " +
                       q.getColumn(2).getString() + ">" + q.getColumn(3).getString());
    EXPECT_EQ(queued, c.queued);
  }
  EXPECT_FALSE(undo_change(999).ok());
}

}  // namespace
}  // namespace plumaro::ads
