/*
 * Checks the collection log and the report-request log against a fixed clock and a test store.
 * Entries go in through the public write functions or, where those would not produce the wanted
 * state, through direct SQL; the read functions are then compared with literal answers. The
 * table-driven tests empty the log before each case, so no case sees another's rows. The request
 * tests move the pinned clock forward between calls, because age and calendar day decide what is
 * still on record. Some tests also query the table itself, to tell a row that is merely left out
 * from one that is deleted.
 */
#include "store/logs.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "store/testing_store.h"

namespace plumaro::store {
namespace {

using testing::TestStore;

// One log row to write, without its context text. The date may be a plain day or a day with a
// time, since the cases use both.
struct Entry {
  const char* account;
  const char* action;
  const char* logdate;
};

class Logs : public ::testing::Test {
 protected:
  // A failed ASSERT in here leaves only this helper, not the calling test, which goes on with the
  // entries written so far.
  void add(const std::vector<Entry>& entries) {
    for (const auto& e : entries) ASSERT_TRUE(logUpdate(e.account, e.action, "", e.logdate));
  }
  // Declared before the store, so the clock is pinned before the store is built and stays pinned
  // until the store is gone. Every literal date in the tests is counted from this day.
  clock::ScopedPin pin_{"2025-06-20 10:00:00"};
  TestStore store_;
};

TEST_F(Logs, StepIsDueUntilItsOwnEntryOfToday) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool due;
  };
  // The negative cases each differ from a counting entry in one respect: the day, the account or
  // the action. A failure is logged under its own action, "Fail", so the step itself stays due and
  // can be tried again.
  const Case cases[] = {
      {"nothing logged", {}, true},
      {"only yesterday", {{"a", "log_adsreport", "2025-06-19"}}, true},
      {"yesterday and today",
       {{"a", "log_adsreport", "2025-06-19"}, {"a", "log_adsreport", "2025-06-20"}},
       false},
      {"a failure today does not count",
       {{"a", "log_adsreport", "2025-06-19"}, {"a", "Fail", "2025-06-20 09:00:00"}},
       true},
      {"another account's entry does not count", {{"b", "log_adsreport", "2025-06-20"}}, true},
      {"another step's entry does not count", {{"a", "log_pricefile", "2025-06-20"}}, true},
      {"a moment of today counts", {{"a", "log_adsreport", "2025-06-20 08:00:00"}}, false},
  };
  for (const auto& c : cases) {
    // Without this, an entry of today from one case would make the step look done in the following
    // ones.
    store_.exec("DELETE FROM log");
    add(c.entries);
    EXPECT_EQ(logCheck("log_adsreport", "a"), c.due) << c.name;
  }
}

TEST_F(Logs, IncrementalStartDay) {
  struct Case {
    const char* action;
    const char* last;  // nullptr: never logged
    const char* from;
  };
  // With today at 2025-06-20, today - 7 is 2025-06-13. An order list last logged on 2025-06-18
  // starts there because that is later, while one from 2025-05-01 is pulled up to 2025-06-13. The
  // full-history actions have no such floor: 2024-03-10 gives 2024-03-09.
  const Case cases[] = {
      {"log_jetcost", "2024-03-10", "2024-03-09"},
      {"log_jetcost", nullptr, "2000-01-01"},
      {"log_jetfive", "2025-06-01", "2025-05-31"},
      {"log_prdinformByJson", "2025-06-20", "2025-06-19"},
      {"log_prdinformbyjson2", nullptr, "2000-01-01"},
      {"log_total", nullptr, "2025-06-13"},
      {"log_orderlist", "2025-06-18", "2025-06-18"},
      {"log_orderlist", "2025-05-01", "2025-06-13"},
  };
  for (const auto& c : cases) {
    store_.exec("DELETE FROM log");
    // Account b always has an entry of today. If the account were ignored, log_jetcost would start
    // at 2025-06-19 instead of 2024-03-09.
    if (c.last) add({{"a", c.action, c.last}, {"b", c.action, "2025-06-20"}});
    EXPECT_EQ(searchFrom(c.action, "a"), c.from) << c.action << " " << (c.last ? c.last : "none");
  }
}

TEST_F(Logs, JetSettlementStartDay) {
  struct Case {
    const char* last;
    std::optional<std::string> from;
  };
  // Today - 14 is 2025-06-06, which also replaces the older run of 2025-05-01. A run of today
  // gives no day at all, which means there is nothing to list.
  const Case cases[] = {{nullptr, "2025-06-06"},
                        {"2025-06-15", "2025-06-15"},
                        {"2025-05-01", "2025-06-06"},
                        {"2025-06-20", std::nullopt}};
  for (const auto& c : cases) {
    store_.exec("DELETE FROM log");
    if (c.last) add({{"a", "log_jetfive", c.last}});
    EXPECT_EQ(return_jet_start_date("a"), c.from) << (c.last ? c.last : "none");
  }
  // Account a has two jet options and one direct option, and b has one jet option, so the answer 2
  // holds only if both the account and the delivery type are filtered.
  store_.exec(R"sql(INSERT INTO optlist (account, optcode, deltype) VALUES
      ('a', '1', 'jet'), ('a', '2', 'jet'), ('a', '3', 'direct'), ('b', '4', 'jet'))sql");
  EXPECT_EQ(is_jet_drive("a"), 2);
  EXPECT_EQ(is_jet_drive("c"), 0);
}

TEST_F(Logs, ReportRequestsOfTodayOnly) {
  EXPECT_EQ(return_requested_report_info("ads_report", "a"), RequestedReport{});
  {
    // Makes the first request a day old by writing it under yesterday's clock. The clock is pinned
    // explicitly again after the block.
    clock::ScopedPin yesterday("2025-06-19 18:00:00");
    ASSERT_TRUE(logging_requested_report_name("ads_report", "old", "2025-06-12~2025-06-18", "a"));
  }
  clock::pin("2025-06-20 08:00:00");
  ASSERT_TRUE(logging_requested_report_name("ads_report", "first", "2025-06-13~2025-06-19", "a"));
  // One second later, so that "second" is plainly the latest of the two requests with the same
  // type and term.
  clock::pin("2025-06-20 08:00:01");
  ASSERT_TRUE(logging_requested_report_name("ads_report", "second", "2025-06-13~2025-06-19", "a"));
  // This request and the next are recorded after "second" but differ in type or account, so they
  // would show up if either filter were missing.
  ASSERT_TRUE(logging_requested_report_name("price_report", "req-77", "", "a"));
  ASSERT_TRUE(logging_requested_report_name("ads_report", "other", "x", "b"));
  clock::pin("2025-06-20 10:00:00");
  EXPECT_EQ(return_requested_report_info("ads_report", "a"),
            (RequestedReport{"second", "2025-06-13~2025-06-19", "a"}));
  EXPECT_EQ(return_requested_report_info("price_report", "a").report_name, "req-77");
  auto db = store_.db();
  // Looks in the table itself: the read would hide yesterday's row anyway, but here it must have
  // been removed when today's first request was logged.
  SQLite::Statement q(db, "SELECT count(*) FROM requested_report_name WHERE report_name = 'old'");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt(), 0);
  SQLite::Statement t(db, "SELECT log_time FROM requested_report_name WHERE report_name = 'first'");
  ASSERT_TRUE(t.executeStep());
  // The time is stored as text with six fractional digits, a fixed width that keeps text order
  // equal to time order.
  EXPECT_EQ(t.getColumn(0).getString(), "2025-06-20 08:00:00.000000");
}

TEST_F(Logs, JetRequestsExpireAfterOnePointNineHours) {
  // 1.9 hours are 114 minutes, so requests made at 08:00 are on record until about 09:54 and those
  // made at 09:00 until about 10:54. The checks at 09:50 and 10:00 lie on either side of the first
  // limit.
  clock::pin("2025-06-20 08:00:00");
  ASSERT_TRUE(logging_requested_report_name("sellfee", "a_jet_2025-06-01~2025-06-07_sellfee",
                                            "2025-06-20 07:59", "a"));
  // Made at the same moment as the first jet request, so only the missing "_jet_" in its name can
  // explain why it outlives that one.
  ASSERT_TRUE(
      logging_requested_report_name("ads_report", "ads-early", "2025-06-13~2025-06-19", "a"));
  clock::pin("2025-06-20 09:00:00");
  ASSERT_TRUE(logging_requested_report_name("jetcost", "a_jet_2025-06-01~2025-06-07_jetcost",
                                            "2025-06-20 08:59", "a"));
  ASSERT_TRUE(logging_requested_report_name("sellfee", "a_jet_2025-06-08~2025-06-14_sellfee",
                                            "2025-06-20 09:00", "a"));

  clock::pin("2025-06-20 09:50:00");  // 1 h 50 min after the first request: all still on record
  EXPECT_FALSE(is_need_download("a_jet_2025-06-01~2025-06-07_sellfee"));
  EXPECT_EQ(return_jet_report_info("sellfee", "a"),
            (std::vector<std::string>{"2025-06-20 07:59", "2025-06-20 09:00"}));

  clock::pin("2025-06-20 10:00:00");  // two hours after: the first jet request is gone
  EXPECT_TRUE(is_need_download("a_jet_2025-06-01~2025-06-07_sellfee"));
  EXPECT_FALSE(is_need_download("a_jet_2025-06-01~2025-06-07_jetcost"));
  EXPECT_FALSE(is_need_download("ads-early"));  // only jet requests expire here
  EXPECT_EQ(return_jet_report_info("sellfee", "a"), (std::vector<std::string>{"2025-06-20 09:00"}));
  EXPECT_TRUE(is_need_download("never-requested"));

  // The search goes by term alone, with no type or account given.
  EXPECT_EQ(return_jet_report_name("2025-06-20 08:59"), "a_jet_2025-06-01~2025-06-07_jetcost");
  // The same request still counts as on record for is_need_download above; the lookup by term
  // applies the 1.9 hours to every kind of request.
  EXPECT_EQ(return_jet_report_name("2025-06-13~2025-06-19"),
            std::nullopt);  // expired with everything old
  EXPECT_EQ(return_jet_report_name("no such term"), std::nullopt);
}

// Reading the request log never changes it; clearing what is no longer on record is a step of its
// own, and the reads answer the same before and after it.
TEST_F(Logs, ReadsLeaveTheRequestLogAndStaleRequestsAreRemovedApart) {
  clock::pin("2025-06-20 08:00:00");
  ASSERT_TRUE(logging_requested_report_name("sellfee", "a_jet_1_sellfee", "t1", "a"));
  ASSERT_TRUE(logging_requested_report_name("ads_report", "ads-early", "t2", "a"));
  clock::pin("2025-06-20 09:00:00");
  ASSERT_TRUE(logging_requested_report_name("jetcost", "a_jet_2_jetcost", "t3", "a"));
  // A request of yesterday still in the table (a day's first request clears those, so it is
  // written directly).
  store_.exec(
      "INSERT INTO requested_report_name (log_date, report_type, report_term, report_name, "
      "account, log_time) VALUES ('2025-06-19', 'price_report', '', 'req-old', 'a', "
      "'2025-06-19 22:00:00.000000')");

  clock::pin("2025-06-20 10:00:00");
  // Lists the stored names in insertion order straight from the table, so a deletion shows even
  // when the reads would have hidden the row.
  auto names = [&] {
    return store_.db()
        .execAndGet(
            "SELECT group_concat(report_name, ',') FROM (SELECT report_name FROM "
            "requested_report_name ORDER BY rowid)")
        .getString();
  };
  // Puts the answers of all four request reads into one labelled list, so that a single comparison
  // covers them and can be repeated at any point.
  auto reads = [&] {
    std::vector<std::string> out;
    out.push_back(is_need_download("a_jet_1_sellfee") ? "sellfee due" : "sellfee on record");
    out.push_back(is_need_download("req-old") ? "req-old due" : "req-old on record");
    out.push_back(is_need_download("ads-early") ? "ads due" : "ads on record");
    for (const auto& t : return_jet_report_info("jetcost", "a")) out.push_back("jetcost " + t);
    out.push_back("ads " + return_requested_report_info("ads_report", "a").report_name);
    out.push_back("t2 " + return_jet_report_name("t2").value_or("none"));
    out.push_back("t3 " + return_jet_report_name("t3").value_or("none"));
    return out;
  };
  const std::vector<std::string> want = {
      "sellfee due",    // a jet request two hours old has expired
      "req-old due",    // a request of yesterday is not on record today
      "ads on record",  // other requests of today stay on record all day
      "jetcost t3",     // one hour old
      "ads ads-early",  // ... even after the expiry read below
      "t2 none",        // that read looks at the last 1.9 hours only
      "t3 a_jet_2_jetcost",
  };
  const std::string all = "a_jet_1_sellfee,ads-early,a_jet_2_jetcost,req-old";
  EXPECT_EQ(reads(), want);
  // The second round would differ if the first had changed something that a later read depends on.
  EXPECT_EQ(reads(), want);
  EXPECT_EQ(names(), all);  // the reads removed nothing

  ASSERT_TRUE(remove_stale_requests());
  // The expired jet request and yesterday's request are gone. "ads-early" is as old as the expired
  // one but stays, because its name marks no jet request.
  EXPECT_EQ(names(), "ads-early,a_jet_2_jetcost");
  EXPECT_EQ(reads(), want);
}

}  // namespace
}  // namespace plumaro::store
