// The small shared operations: data reset, expected margin rates, settings, changed ad groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/testing/result_matchers.h"
#include "store/grouplist.h"
#include "store/margin_rate.h"
#include "store/reset.h"
#include "store/schema.h"
#include "store/setting.h"
#include "store/testing_store.h"

namespace plumaro::store {
namespace {

using testing::TestStore;

// For queries that yield a row whatever the data, such as count(*); the result of the step is not
// checked.
int64_t count(const TestStore& store, const std::string& sql) {
  auto db = store.db();
  SQLite::Statement q(db, sql);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// Three days of data of accounts a and b, a report request, a taken automation lock, a signed-in
// user and the user's own default factors.
void fill(const TestStore& store) {
  // The days lie just before June 20, 2025, the day PartialReset pins, so a reset of two days
  // (from June 18) separates the rows of the 17th from the rest. Effect row 3 has no matching
  // change in the history.
  store.exec(R"sql(
    INSERT INTO adsreport (account, adsdate, groupcode, exeoptcode, soldoptcode, dispchannel, keyword) VALUES
      ('a', '2025-06-17', 'g', '1', '1', 's', 'k'), ('a', '2025-06-18', 'g', '1', '1', 's', 'k'),
      ('b', '2025-06-19', 'g', '1', '1', 's', 'k');
    INSERT INTO log VALUES ('a', 'log_adsreport', '', '2025-06-17'), ('a', 'Fail', 'x', '2025-06-19 09:00:00'),
      ('b', 'log_adsreport', '', '2025-06-19');
    INSERT INTO "order" (account, orderdate, ordernum, optcode) VALUES ('a', '2025-06-17', '1', '1'),
      ('a', '2025-06-18', '2', '1'), ('b', '2025-06-18', '3', '1');
    INSERT INTO total (account, orderdate, optcode) VALUES ('a', '2025-06-17', '1'), ('a', '2025-06-18', '1'),
      ('b', '2025-06-18', '2');
    INSERT INTO jet_order (account, orderdate, ordernum, optcode, status) VALUES ('a', '2025-06-18', '9', '1', 'x');
    INSERT INTO requested_report_name VALUES ('2025-06-20', 'ads_report', 't', 'n', 'a', '2025-06-20 08:00:00');
    UPDATE use_selenium SET last_time = '2025-06-20 09:55:00';
    INSERT INTO pluser (email, password) VALUES ('me@example.com', 'Secret!1');
    UPDATE df SET sellfee = 12;
    INSERT INTO adchangehistory (id, appliedat) VALUES (1, '2025-05-01 09:00:00'),
      (2, '2025-06-12 09:00:00');
    INSERT INTO adchangeeffect VALUES (1, 7, '{}', '{}'), (1, 14, '{}', '{}'), (2, 7, '{}', ''),
      (3, 7, '{}', '{}');
  )sql");
}

// Rows left in adsreport, log, order, total, jet_order, requested_report_name, the lock, and the
// kept effects of ad changes (change 1 compared 7 and 14 days, its days up to May 15; change 2,
// up to June 19; a change no longer in the history).
std::string remaining(const TestStore& store) {
  // Joining with || gives NULL as soon as one part is NULL, hence the ifnull around the lock time.
  // group_concat over no rows is NULL as well, so a case must leave at least one effect row for
  // its result to be readable.
  auto db = store.db();
  SQLite::Statement q(
      db,
      "SELECT (SELECT count(*) FROM adsreport) || ' ' || (SELECT count(*) FROM log) || ' ' || "
      "(SELECT count(*) FROM \"order\") || ' ' || (SELECT count(*) FROM total) || ' ' || "
      "(SELECT count(*) FROM jet_order) || ' ' || (SELECT count(*) FROM requested_report_name) || "
      "' ' || (SELECT ifnull(last_time, 'NULL') FROM use_selenium) || ' ' || "
      "(SELECT group_concat(id || '/' || days, ',') FROM adchangeeffect)");
  q.executeStep();
  return q.getColumn(0).getString();
}

// The cutoff is the pinned day minus the given days, and rows from that day on go. Successful runs
// also clear the report request and the lock, and drop the effect whose change is gone, even when
// the reset names one account or finds no daily rows. The jet order stays in all cases.
TEST(PartialReset, DeletesRecentDaysOfOneOrEveryAccount) {
  clock::ScopedPin pin("2025-06-20 10:00:00");
  struct Case {
    const char* name;
    const char* days;
    // Both the empty string and "all" stand for every account.
    const char* account;
    bool ok;
    // Expected text from remaining(): six row counts, the lock time, then the effects as
    // change/days.
    const char* left;
  };
  // Six weeks back from June 20 is May 9. Change 1 was applied on May 1, so its 7-day comparison
  // ends on May 8 and survives, while the 14-day one ends on May 15 and goes. With two days the
  // cutoff is June 18, which removes change 2, whose days run to June 19; with zero days it stays.
  const Case cases[] = {
      {"two days, every account", "2", "", true, "1 1 1 1 1 0 NULL 1/7,1/14"},
      {"two days, one account", "2", "a", true, "2 2 2 2 1 0 NULL 1/7,1/14"},
      {"two days, the word all", "2", "all", true, "1 1 1 1 1 0 NULL 1/7,1/14"},
      {"zero days: today only", "0", "", true, "3 3 3 3 1 0 NULL 1/7,1/14,2/7"},
      {"six weeks", "42", "", true, "0 0 0 0 1 0 NULL 1/7"},
      {"not a number deletes nothing", "two", "", false,
       "3 3 3 3 1 1 2025-06-20 09:55:00 1/7,1/14,2/7,3/7"},
      {"negative deletes nothing", "-1", "", false,
       "3 3 3 3 1 1 2025-06-20 09:55:00 1/7,1/14,2/7,3/7"},
  };
  for (const auto& c : cases) {
    // A new store for each case, since a reset would otherwise leave less data for the next one.
    TestStore store;
    fill(store);
    EXPECT_EQ(initialize(c.days, "part", c.account).ok(), c.ok) << c.name;
    EXPECT_EQ(remaining(store), c.left) << c.name;
  }
}

// Starts each test from the filled store, whose user has the password the reset asks for.
class FullReset : public ::testing::Test {
 protected:
  void SetUp() override { fill(store_); }
  TestStore store_;
};

// Refusals come first and must leave all data as it was, including the lock and the report
// request: a password in the wrong case, an empty one, and the right password with an unknown
// mode.
TEST_F(FullReset, NeedsTheExactPassword) {
  // The page shows the wrong password as such, apart from a store that fails.
  EXPECT_EQ(initialize("secret!1", "reset").error(), "비밀번호가 일치하지 않습니다.");
  EXPECT_FALSE(initialize("", "reset"));
  EXPECT_FALSE(initialize("Secret!1", "other"));
  EXPECT_EQ(remaining(store_), "3 3 3 3 1 1 2025-06-20 09:55:00 1/7,1/14,2/7,3/7");

  EXPECT_TRUE(initialize("Secret!1", "reset"));
  for (const auto& t : db_tables()) {
    // The name is quoted because one of the tables is called order, an SQL keyword.
    const int64_t rows = count(store_, "SELECT count(*) FROM " + quote_ident(t.name));
    if (t.name == "df" || t.name == "setting" || t.name == "use_selenium") {
      EXPECT_GT(rows, 0) << t.name << " is seeded again";
    } else {
      EXPECT_EQ(rows, 0) << t.name;
    }
  }
  // fill() set this to 12, so 11 shows that the row was created anew and not merely kept.
  EXPECT_EQ(count(store_, "SELECT sellfee FROM df"), 11);  // the default again
}

TEST_F(FullReset, ComparesWithTheUnprotectedPassword) {
  store_.exec("UPDATE pluser SET password = 'v1:' || password");
  // Stands in for the real unprotect step: strips the "v1:" prefix and returns other values
  // unchanged.
  auto unprotect = [](const std::string& stored) {
    return stored.rfind("v1:", 0) == 0 ? stored.substr(3) : stored;
  };
  // The stored form itself must not work as a password. The typed text is compared with the
  // unprotected value, so knowing what is in the table is not enough.
  EXPECT_FALSE(initialize("v1:Secret!1", "reset", "", unprotect));
  EXPECT_TRUE(initialize("Secret!1", "reset", "", unprotect));
  EXPECT_EQ(count(store_, "SELECT count(*) FROM pluser"), 0);
}

// Product X has no row in prdlist and J has a NULL rate, which keeps the two fallback fees apart.
// Option o3 has a delivery charge that must be ignored because it is jet.
TEST(MarginRates, ExpectedRatesFromPricesAndDefaults) {
  TestStore store;
  store.exec(R"sql(
    INSERT INTO prdlist (account, prdcode, sellfee) VALUES ('a', 'P', 10.8), ('a', 'J', NULL);
    INSERT INTO optlist (account, optcode, prdcode, deltype, price, delprice, prdcost, realshipcost, jetcost) VALUES
      ('a', 'o1', 'P', 'direct', 20000, NULL, 0, 3000, NULL),
      ('a', 'o2', 'P', 'direct', 9000, 1000, 5000, NULL, NULL),
      ('a', 'o3', 'J', 'jet', 10000, 2500, 2000, NULL, 0),
      ('a', 'o4', 'X', 'jet', 10000, NULL, 2000, NULL, 1500),
      ('a', 'o5', 'X', 'jet', 0, NULL, 2000, NULL, 1500);
  )sql");
  // o1: 6000 + 2160 + 3000 = 11160 of 20000. o2: price 10000 with the delivery charge; 5000 + 1080
  // + default shipping 3000 = 9080. o3: jet, charge not added; 2000 + fee 11 % (NULL rate) 1100 +
  // default jet cost 4500 = 7600. o4: product without a row: fee 10 %; 2000 + 1000 + 1500 = 4500.
  struct Case {
    const char* code;
    double rate;
  };
  // P: 1 - (11160 + 9080) / (20000 + 10000) = 0.32533; X: the unpriced o5 is left out of the sums.
  const Case cases[] = {{"o1", 0.442}, {"o2", 0.092}, {"o3", 0.24}, {"o4", 0.55},
                        {"P", 0.325},  {"J", 0.24},   {"X", 0.55}};
  auto rates = default_margin_rate({"P", "J", "X"});
  // Four priced options and three products make seven entries. The size check is what proves that
  // o5, with price 0, has none.
  EXPECT_EQ(rates.size(), std::size(cases));
  for (const auto& c : cases) {
    ASSERT_TRUE(rates.count(c.code)) << c.code;
    EXPECT_DOUBLE_EQ(rates.at(c.code), c.rate) << c.code;
  }

  // An unknown code is skipped without failing the call, and no product entries are mixed in here.
  auto opt = pure_margin_rate_opt({"o1", "o3", "nosuch"});
  ASSERT_TRUE(opt) << opt.error();
  EXPECT_EQ(*opt, (MarginRates{{"o1", 0.442}, {"o3", 0.24}}));
  store.exec("DELETE FROM df");
  // No default factors: no map at all, and the reason.
  EXPECT_THAT(pure_margin_rate_opt({"o1"}), plumaro::testing::FailsWithDetail("margin rates: "));
}

// Starts from the seeded settings, where headless is on, and each step builds on the one before,
// so the order matters.
TEST(UserSettings, HeadlessAndDevelopment) {
  TestStore store;
  EXPECT_TRUE(is_headless());
  EXPECT_TRUE(change_headless("off"));
  EXPECT_FALSE(is_headless());
  // Values other than the accepted ones are refused, and the read below shows that the earlier
  // "off" is still stored.
  EXPECT_FALSE(change_headless("OFF; DROP TABLE setting"));
  EXPECT_EQ(read_setting("headless"), "off");
  store.exec("DELETE FROM setting WHERE setting_name = 'headless'");
  EXPECT_TRUE(is_headless());  // a missing key reads as its default
  // Unlike is_headless this returns the text itself, with "off" when the key is missing.
  EXPECT_EQ(is_delvelpoe(), "off");
  store.exec("INSERT INTO setting (setting_name, set_value) VALUES ('develope', 'on')");
  EXPECT_EQ(is_delvelpoe(), "on");
  // The Result tells whether the call worked, and the bool inside it whether a row was added. An
  // existing key is thus a success holding false, and its first value is kept.
  EXPECT_EQ(insert_setting("naver_client_id", "id1").value(), true);
  const auto again = insert_setting("naver_client_id", "id2");
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_setting("naver_client_id"), "id1");
}

// One row per situation: g1 was updated after its last check, g2 at the same moment, g3 was never
// checked, g4 has no update time, and g9 belongs to another account. Equal times count as
// unchanged, and a missing check counts as changed.
TEST(ChangedGroups, AddressesOfGroupsUpdatedSinceLastRead) {
  TestStore store;
  store.exec(R"sql(
    INSERT INTO adsgroup (account, campaigncode, groupcode, updatedate, lastcheck) VALUES
      ('a', 'c1', 'g1', '2025-06-20 09:00:00', '2025-06-19 09:00:00'),
      ('a', 'c1', 'g2', '2025-06-19 09:00:00', '2025-06-19 09:00:00'),
      ('a', 'c2', 'g3', '2025-06-18', NULL),
      ('a', 'c2', 'g4', NULL, NULL),
      ('b', 'c9', 'g9', '2025-06-20', '2025-06-01');
  )sql");
  EXPECT_EQ(return_grouplist("a"),
            (std::vector<std::string>{
                "http://127.0.0.1:9/ads/marketing/tetris-api/campaign/c1/ad-group/g1",
                "http://127.0.0.1:9/ads/marketing/tetris-api/campaign/c2/ad-group/g3"}));
  auto s = store.settings();
  // With no base address the call must throw instead of returning addresses that lack their
  // beginning.
  s.ads_base_url.clear();
  store.use_settings(s);
  EXPECT_THROW((void)return_grouplist("a"), SettingMissing);
}

}  // namespace
}  // namespace plumaro::store
