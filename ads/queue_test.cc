// The ad change queue: which rows each sequence of edits leaves (replacing, withdrawing, the
// keyword limits and classes), the refusals of changes that could never take, the change list
// and dropping entries.
#include "ads/queue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ads/change_list.h"
#include "ads/testing_ads.h"
#include "common/clock.h"

namespace plumaro::ads {
namespace {

using nlohmann::ordered_json;

// One call in a case. `op` must be a name that queue_operations() lists, and `form` holds the
// fields as a page would post them.
struct Step {
  std::string op;
  Form form;
  // For a failure, only the text after "fail: " has to occur somewhere in the answer, so a step
  // need not quote the whole message.
  std::string answer;  // the word, or "fail: <part of the message>"
};

// One scenario on a store of its own: `setup` runs once, then the steps in order, then the whole
// queue table is compared with `rows`. A refusal that left a row behind would therefore show up,
// even when its answer was right.
struct Case {
  std::string name;
  std::string setup;  // SQL run on the fixture first
  std::vector<Step> steps;
  // Campaign-wide kinds have "campaign_change" in the groupcode place, and kinds that concern no
  // keyword have "notkeyword" in the keyword place, as in "campaign_change campaign_name
  // notkeyword 봄캠페인>여름".
  std::vector<std::string> rows;  // "groupcode settype keyword prev>toward [applied]", sorted
};

// Finds the operation by a linear search on its name and flattens its Result into one string, so
// that words and failures can be compared alike. A misspelt `op` gives "no operation ...", which
// equals no expected word and so fails the step instead of passing unnoticed. The tally is left
// out here; the outcome test below covers it.
std::string run(const Step& s) {
  for (const auto& op : queue_operations()) {
    if (op.name != s.op) continue;
    auto r = op.run(s.form, nullptr);
    return r ? *r : "fail: " + r.error();
  }
  return "no operation " + s.op;
}

// Reads the table directly rather than through the change list, so the rows show the stored kinds
// and values and not the labels the pages see.
std::vector<std::string> queue_rows(const store::testing::TestStore& store) {
  auto db = store.db();
  SQLite::Statement q(
      db, "SELECT groupcode, settype, keyword, prev, toward, applied FROM changegroupset");
  std::vector<std::string> out;
  while (q.executeStep()) {
    std::string row = q.getColumn(0).getString() + " " + q.getColumn(1).getString() + " " +
                      q.getColumn(2).getString() + " " + q.getColumn(3).getString() + ">" +
                      q.getColumn(4).getString();
    // The mark is added only when there is one, so a row without a mark ends right after its
    // wanted value, with no trailing space to write in the expected text.
    if (!q.getColumn(5).getString().empty()) row += " " + q.getColumn(5).getString();
    out.push_back(row);
  }
  // The query has no ORDER BY, so SQLite promises no row order; sorting makes the comparison
  // independent of it.
  std::sort(out.begin(), out.end());
  return out;
}

// Keywords of a type in group g1, up to `n` of them.
std::string fill_keywords(const char* type, int n) {
  // The recursive part starts at 1 and adds a row while i < n, so 498 gives k1 to k498. The first
  // row comes before that test, so n must be at least 1. All rows go to account acc1, campaign c1
  // and group g1 with a bid of 100.
  return std::string(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
             std::to_string(n) +
             ")"
             " INSERT INTO keyword (account, keyword, campaigncode, groupcode, type, pricing)"
             " SELECT 'acc1', 'k' || i, 'c1', 'g1', '") +
         type + "', 100 FROM n;";
}

// The expected rows rest on the fixture's values: g1 has roas 300, c1 has budget 50000, g2 holds
// the search keywords redshoes (bid 500) and 텀블러 (bid 300) and the negative keyword 양말. Changing
// one of these in the fixture changes what counts as a change back and which `prev` is stored.
TEST(AdQueue, ReplaceAndWithdrawRules) {
  // 400 differs from the 300 in effect, so this form queues a row, which the next step can then
  // take away by sending 300.
  const Form roas{{"groupcode", "g1"}, {"roas", "400"}};
  // The limit cases count stored and queued keywords together. 498 filled negatives and 캠핑의자 make
  // 499, queuing "a" makes 500, so "b" gets "cnt_over"; "A" has the normal form "a", which is
  // already pending and takes no new place. In the bids case 텀블러 at 300 equals its stored bid and
  // leaves no row, 양말 is negative and nosuch unknown, so only redshoes is queued, until 500
  // withdraws it.
  const std::vector<Case> cases = {
      {"a change back to the value in effect leaves no row",
       "",
       {{"group_roas", roas, "true"},
        {"group_roas", {{"groupcode", "g1"}, {"roas", "300"}}, "true"}},
       {}},
      {"a second edit replaces the wanted value and keeps the first value and the failure mark",
       "",
       {{"campaign_budget", {{"campaigncode", "c1"}, {"budget", "60000"}}, "true"},
        {"campaign_name", {{"campaigncode", "c1"}, {"campaignname", "여름"}}, "true"}},
       {"campaign_change campaign_budget notkeyword 50000>70000 fail",
        "campaign_change campaign_name notkeyword 봄캠페인>여름"}},
      {"adding a pending search keyword again keeps one row, with the last bid",
       "",
       {{"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "Camping Chair"}, {"cpc", "200"}},
         "true"},
        {"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "campingchair"}, {"cpc", "250"}},
         "true"}},
       {"g2 add_searchlist campingchair off>on", "g2 change_cpc campingchair 0>250"}},
      {"adding a search keyword it holds, in another case, withdraws its pending removal",
       "",
       {{"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "off"}, {"keyword", "redshoes"}},
         "true"},
        {"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "Red Shoes"}, {"cpc", "100"}},
         "before"}},
       {}},
      {"removing a search keyword drops its queued bid",
       "",
       {{"groupreport_cpc_change",
         {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"keyword", "텀블러"}, {"cpc", "400"}},
         "true"},
        {"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "off"}, {"keyword", "텀블러"}},
         "true"}},
       {"g2 add_searchlist 텀블러 on>off"}},
      {"a negative keyword becomes a search keyword only after its removal is queued",
       "",
       {{"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "양말"}, {"cpc", "100"}},
         "before_black"},
        {"add_blacklist", {{"groupcode", "g2"}, {"onoff", "off"}, {"keyword", "양말"}}, "true"},
        {"add_search_list",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "양말"}, {"cpc", "100"}},
         "true"}},
       {"g2 add_blacklist 양말 on>off", "g2 add_searchlist 양말 off>on",
        "g2 change_cpc 양말 0>100"}},
      {"a search keyword becomes negative only after its removal is queued",
       "",
       {{"add_blacklist",
         {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "텀블러"}},
         "before_search"},
        {"add_search_list", {{"groupcode", "g2"}, {"onoff", "off"}, {"keyword", "텀블러"}}, "true"},
        {"add_blacklist", {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "텀블러"}}, "true"}},
       {"g2 add_blacklist 텀블러 off>on", "g2 add_searchlist 텀블러 on>off"}},
      {"499 negatives and one queued addition: a 501st is refused, the queued one re-sent is not",
       fill_keywords("blacklist", 498),  // with 캠핑의자: 499
       {{"add_blacklist", {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "a"}}, "true"},
        {"add_blacklist", {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "b"}}, "cnt_over"},
        {"add_blacklist", {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "A"}}, "true"}},
       {"g1 add_blacklist a off>on"}},
      {"a move to a manual group counts its queued additions too",
       fill_keywords("manual", 499),
       {{"add_search_list",
         {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "a"}, {"cpc", "100"}},
         "true"},
        {"add_search_list_to_another",
         {{"groupcode", "g1"}, {"black_groupcode", "g2"}, {"keyword", "b"}, {"cpc", "100"}},
         "cnt_over"}},
       {"g1 add_searchlist a off>on", "g1 change_cpc a 0>100"}},
      {"a move queues the search keyword there and the negative here; unticking withdraws both",
       "",
       {{"add_search_list_to_another",
         {{"groupcode", "g2"}, {"black_groupcode", "g1"}, {"keyword", "무드등"}, {"cpc", "150"}},
         "complete_all"},
        {"groupreport_cpc_change",
         {{"groupcode", "g2"}, {"keyword", "무드등"}, {"cpc", "180"}},
         "true"}},
       {"g1 add_blacklist 무드등 off>on", "g2 add_searchlist 무드등 off>on",
        "g2 change_cpc 무드등 0>180"}},
      {"unticking a move withdraws it",
       "",
       {{"add_search_list_to_another",
         {{"groupcode", "g2"}, {"black_groupcode", "g1"}, {"keyword", "캠핑의자"}, {"cpc", "150"}},
         "complete_one"},
        {"add_search_list_to_another",
         {{"isChecked", "false"},
          {"groupcode", "g2"},
          {"black_groupcode", "g1"},
          {"keyword", "캠핑의자"},
          {"cpc", "150"}},
         "cancel"},
        {"add_search_list_to_another",
         {{"groupcode", "g2"}, {"black_groupcode", "g1"}, {"keyword", "텀블러"}, {"cpc", "150"}},
         "before"}},
       {}},
      {"bids: only changed or pending keywords of the group; the stored bid withdraws a pending "
       "one",
       "",
       {{"many_groupreport_cpc_change",
         {{"groupcode", "g2"},
          {"campaigncode", "c1"},
          {"텀블러", "300"},
          {"redshoes", "600"},
          {"양말", "900"},
          {"nosuch", "5"}},
         "true"},
        {"many_groupreport_cpc_change",
         {{"groupcode", "g2"}, {"redshoes", "500"}, {"텀블러", "350"}},
         "true"}},
       {"g2 change_cpc 텀블러 300>350"}},
      {"a first bid without a pending addition is refused; cancel drops every bid",
       "",
       {{"groupreport_cpc_change",
         {{"groupcode", "g2"}, {"keyword", "새키워드"}, {"cpc", "100"}},
         "no"},
        {"groupreport_cpc_change",
         {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"keyword", "양말"}, {"cpc", "100"}},
         "fail: not a search keyword"},
        {"groupreport_cpc_change",
         {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"keyword", "redshoes"}, {"cpc", "700"}},
         "true"},
        {"cancel_cpc_change", {{"groupcode", "g2"}}, "true"}},
       {}},
      {"changes that could never take are refused with a message",
       "",
       {{"nonkeyword_pricing", {{"groupcode", "g1"}, {"pricing", "80"}}, "fail: at least 100"},
        {"nonkeyword_pricing", {{"groupcode", "g1"}, {"pricing", "120"}}, "true"},
        {"campaign_name", {{"campaigncode", "c4"}, {"campaignname", "x"}}, "fail: no ad group"},
        {"campaign_budget", {{"campaigncode", "c1"}, {"budget", "1만"}}, "fail: whole number"},
        {"group_onoff", {{"groupcode", "nosuch"}, {"onoff", "off"}}, "fail: no ad group nosuch"},
        {"group_onoff", {{"groupcode", "g1"}, {"onoff", "maybe"}}, "fail: on or off"},
        {"groupreport_resultkeyword_change_cpc",
         {{"groupcode", "g1"}, {"keyword", "텀블러"}, {"cpc", "100"}},
         "fail: add it as a search keyword first"},
        {"add_blacklist",
         {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "  "}},
         "fail: empty"}},
       {"g1 nonkeyword_pricing notkeyword 150>120"}},
      {"keyword texts go in as they are: quotes, markup and pattern characters",
       "",
       {{"add_blacklist",
         {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "a'b\"<c>%_"}},
         "true"},
        {"add_blacklist", {{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "a%"}}, "true"}},
       {"g1 add_blacklist a% off>on", "g1 add_blacklist a'b\"<c>%_ off>on"}},
  };
  for (const auto& c : cases) {
    // A new store for each case keeps queued rows and filled keywords from adding to the next
    // case's counts, so cases can be reordered or removed freely.
    store::testing::TestStore store;
    // Declared before the fixture is filled and alive until the case ends, so the filling and all
    // steps run under the same pin.
    clock::ScopedPin pin(testing::kNow);
    testing::fill_ad_store(store);
    // Runs after the fixture because it adds to the fixture's group g1. Most cases have no setup
    // and skip it.
    if (!c.setup.empty()) store.exec(c.setup);
    for (const auto& s : c.steps) {
      // The failure mark case: the applier marked the first budget row.
      if (c.name.rfind("a second edit", 0) == 0 && s.op == "campaign_name") {
        // The mark has to fall between two budget edits, which a list of steps cannot express, so
        // it is put in just before the campaign_name step. The row goes from 50000>60000 to
        // 50000>60000 fail, and the next call makes it 50000>70000 fail. The case is recognised by
        // the start of its name: after a rename this block no longer runs and the expected 70000
        // is not reached.
        store.exec("UPDATE changegroupset SET applied = 'fail' WHERE settype = 'campaign_budget'");
        // The empty third field is the expected answer, which run() does not read. An ASSERT here
        // ends the whole test on failure, the remaining cases included.
        ASSERT_EQ(run({"campaign_budget", {{"campaigncode", "c1"}, {"budget", "70000"}}, ""}),
                  "true");
      }
      const auto answer = run(s);
      // substr(6) cuts off the six characters of "fail: ", so "fail: whole number" looks for
      // "whole number". The branches need no braces because gtest's macros are built to stand as a
      // single statement before an else.
      if (s.answer.rfind("fail: ", 0) == 0)
        EXPECT_NE(answer.find(s.answer.substr(6)), std::string::npos)
            << c.name << ": " << s.op << " answered " << answer;
      else
        EXPECT_EQ(answer, s.answer) << c.name << ": " << s.op;
    }
    // A sorted copy, as the case is const. This lets a case list its rows in the order that reads
    // best, while both sides end up in the same byte order, Korean text included.
    auto expected = c.rows;
    std::sort(expected.begin(), expected.end());
    // Compares the full table, so an empty list demands that no row at all is left.
    EXPECT_EQ(queue_rows(store), expected) << c.name;
  }
}

// What each call did, as the queue itself tells it (the answer the pages and plumaroctl print):
// steps run in order on one store, each with the outcome and the tally it must answer.
TEST(AdQueue, AnswersWhatBecameOfTheChange) {
  // Unlike the cases above, all steps share this store, and each outcome depends on the rows the
  // earlier steps left.
  store::testing::TestStore store;
  testing::fill_ad_store(store);
  struct Expect {
    std::string op;
    Form form;
    std::string answer;  // outcome_text, or "fail"
    // Counts for this one call, not running totals. For a "fail" step they are not compared and
    // only fill the fields.
    int added, replaced, withdrawn;
  };
  const Form roas400{{"groupcode", "g1"}, {"roas", "400"}};
  // With roas 300 in effect, 400 adds a row, 400 again changes nothing, 500 replaces the wanted
  // value and 300 removes the row. Moving or dropping a step changes the answers after it: sent
  // first, 500 would be "queued" and not "replaced".
  const std::vector<Expect> steps = {
      {"group_roas", roas400, "queued", 1, 0, 0},
      {"group_roas", roas400, "unchanged", 0, 0, 0},
      {"group_roas", {{"groupcode", "g1"}, {"roas", "500"}}, "replaced", 0, 1, 0},
      // Back to the value in effect: the pending change goes.
      {"group_roas", {{"groupcode", "g1"}, {"roas", "300"}}, "withdrawn", 0, 0, 1},
      {"group_roas", {{"groupcode", "g1"}, {"roas", "lots"}}, "fail", 0, 0, 0},
      // A refusal that also withdraws a pending removal says both.
      {"add_search_list",
       {{"groupcode", "g2"}, {"onoff", "off"}, {"keyword", "redshoes"}},
       "queued",
       1,
       0,
       0},
      {"add_search_list",
       {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "Red Shoes"}, {"cpc", "100"}},
       "refused",
       0,
       0,
       1},
      {"add_blacklist",
       {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "텀블러"}},
       "refused",
       0,
       0,
       0},
      // An addition queues two rows (the keyword and its first bid); cancelling the bids
      // withdraws the bid only.
      {"add_search_list",
       {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "새키워드"}, {"cpc", "200"}},
       "queued",
       2,
       0,
       0},
      {"cancel_cpc_change", {{"groupcode", "g2"}}, "withdrawn", 0, 0, 1},
  };
  for (const auto& s : steps) {
    auto answer = queue(s.op, s.form);
    // Built before the failure check because a failure has a JSON form too, with "fail" as its
    // answer.
    const auto json = answer_json(answer);
    EXPECT_EQ(json["answer"], s.answer) << s.op << " " << json.dump();
    // A failed Result holds no QueueAnswer, so the tally must not be read from it.
    if (!answer) continue;
    // The tally is checked for refusals as well: adding Red Shoes is "refused" yet has withdrawn
    // 1, which shows in the struct although the JSON leaves the counts out.
    EXPECT_EQ(answer->tally.added, s.added) << s.op << " " << json.dump();
    EXPECT_EQ(answer->tally.replaced, s.replaced) << s.op << " " << json.dump();
    EXPECT_EQ(answer->tally.withdrawn, s.withdrawn) << s.op << " " << json.dump();
    // A refusal carries its reason and no counts; every other answer carries the counts.
    EXPECT_EQ(json.contains("added"), s.answer != "refused") << s.op;
    EXPECT_FALSE(json["message"].get<std::string>().empty()) << s.op;
  }
  // An unknown name comes back as a failure that callers can handle like any other.
  EXPECT_FALSE(queue("no_such_operation", {}).ok());
}

TEST(AdQueue, AWriteThatFailsIsNeverASuccess) {
  store::testing::TestStore store;
  testing::fill_ad_store(store);
  // Dropped only after the fixture is filled: g1 still exists and the value is valid, so the
  // failure comes from the missing queue table and not from the input checks.
  store.exec("DROP TABLE changegroupset");
  auto r = run({"group_roas", {{"groupcode", "g1"}, {"roas", "400"}}, ""});
  EXPECT_NE(r.find("fail: the change could not be queued"), std::string::npos) << r;
  // The same for a keyword operation, called directly; "x" is an acceptable keyword, so only the
  // missing table can make it fail.
  EXPECT_FALSE(add_blacklist({{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "x"}}).ok());
}

TEST(ChangeList, ShowsAndDropsEntries) {
  store::testing::TestStore store;
  testing::fill_ad_store(store);
  // These are ASSERTs because the checks below pick entries by position and mean nothing if one of
  // the three was not queued.
  ASSERT_TRUE(campaign_budget({{"campaigncode", "c1"}, {"budget", "60000"}}).ok());
  ASSERT_TRUE(add_blacklist({{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "Red Shoes"}}).ok());
  ASSERT_TRUE(add_blacklist({{"groupcode", "g1"}, {"onoff", "on"}, {"keyword", "50%"}}).ok());
  // The insert names no columns, so SQLite wants exactly one value per column in table order; a
  // column added to changegroupset needs a value here too. This row has an empty wanted value, for
  // the check on entry 3.
  store.exec(
      "UPDATE changegroupset SET applied = 'fail' WHERE settype = 'campaign_budget';"
      "INSERT INTO changegroupset VALUES ('acc1', 'c1', 'g1', 'group_name', '', 'notkeyword',"
      " '자동그룹', '')");
  auto list = table_changeset_list();
  ASSERT_TRUE(list.ok());
  // Guards the indexing that follows: reading entry 3 of a shorter list would be undefined
  // behaviour.
  ASSERT_EQ(list->size(), 4u);
  // The whole entry is compared, and ordered_json also compares the order of the members. The kind
  // and the mark appear as Korean labels, the amounts stay strings, and groupcode is empty
  // although the stored row has "campaign_change" there.
  EXPECT_EQ((*list)[0], ordered_json::parse(R"({"account":"acc1","campaigncode":"c1",
      "campaignname":"봄캠페인","groupcode":"","groupname":"","settype":"캠페인 예산변경",
      "applied":"적용실패","keyword":"","prev":"50000","toward":"60000"})"));
  // Queued as "Red Shoes" and listed in its normal form, which is what the queue stored.
  EXPECT_EQ((*list)[1]["keyword"], "redshoes");
  EXPECT_EQ((*list)[1]["groupname"], "자동그룹");
  EXPECT_EQ((*list)[1]["settype"], "제외키워드 등록");
  // The empty wanted value is listed as the number 0, not as an empty string or the text "0".
  EXPECT_EQ((*list)[3]["toward"], 0);

  // A keyword with a pattern character drops only itself; a campaign kind by its code.
  ASSERT_TRUE(
      delete_change_list({{"groupcode", "g1"}, {"settype", "제외키워드 등록"}, {"keyword", "50%"}})
          .ok());
  // The entry is named by the label the list shows, not by the stored kind campaign_budget, and
  // without a groupcode, since the change belongs to the campaign.
  ASSERT_TRUE(delete_change_list({{"campaigncode", "c1"}, {"settype", "캠페인 예산변경"}}).ok());
  // Four entries less the two dropped: redshoes and the group_name row remain.
  EXPECT_EQ(table_changeset_list()->size(), 2u);
  // A label that matches no kind is a failure, not a success that dropped nothing.
  EXPECT_FALSE(delete_change_list({{"settype", "nosuch"}}).ok());
}

}  // namespace
}  // namespace plumaro::ads
