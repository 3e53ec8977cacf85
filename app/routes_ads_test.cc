// The ads pages against a small advertising store: every queue endpoint says what became of the
// change (and a failure fails), requests from another site change nothing, the pages and tables
// show the ads operations' own records for the session's period and group, keyword texts survive
// every round trip, and the apply run signs in only to accounts with queued changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/change_list.h"
#include "ads/group_report.h"
#include "ads/summaries.h"
#include "ads/testing_ads.h"
#include "app/app_test_support.h"
#include "common/clock.h"
#include "store/db.h"

namespace plumaro::app {
namespace {
using nlohmann::ordered_json;
using testing::AppFixture;
using testing::Browser;
using testing::Calls;
using testing::Reply;

// Fixture for the tests below: each test gets its own store, filled anew, and a clock held at one
// moment. Both members are constructed before the constructor body runs, so the filling already
// happens under the pinned clock, and day counts such as the four-day period further down do not
// depend on the day the tests run.
class AdsPages : public ::testing::Test {
 protected:
  AdsPages() { ads::testing::fill_ad_store(store_); }

  // Reads the queue straight from the table, so what an endpoint claims can be held against what
  // was stored. A row reads like "g2 change_cpc 캠핑랜턴 0>120": group, kind, keyword, value before,
  // value wanted. The sort makes two snapshots comparable whatever the order of insertion. Columns
  // left out of the text, such as the campaign, do not show up as a difference.
  std::vector<std::string> queue_rows() const {
    auto db = store_.db();
    SQLite::Statement q(db,
                        "SELECT groupcode || ' ' || settype || ' ' || keyword || ' ' || prev ||"
                        " '>' || toward FROM changegroupset ORDER BY groupcode, settype, keyword");
    std::vector<std::string> out;
    while (q.executeStep()) out.push_back(q.getColumn(0).getString());
    return out;
  }

  store::testing::TestStore store_;
  clock::ScopedPin pin_{ads::testing::kNow};
};

// Parses with exceptions switched off: a body that is not JSON gives a discarded value instead of
// a throw, so the caller's is_object() check can fail with the body printed.
ordered_json body_of(const Reply& r) { return ordered_json::parse(r.body, nullptr, false); }

bool has(const std::string& body, const std::string& text) {
  return body.find(text) != std::string::npos;
}

// Where a request claims to come from, which comes down to its Origin header: the app's own
// origin, a foreign one, or none at all.
enum class From { own_page, other_site, nowhere };

// One request and the outcome expected of it. For status 403 the loop compares only the status and
// the queue, so answer and word stay empty in those cases.
struct QueueCase {
  std::string name;
  std::string path;
  httplib::Params form;  // posted as a form unless `json` is set
  // Also the switch between the two ways of sending: when this is not empty, form is ignored.
  std::string json;      // JSON body
  int status;
  std::string answer;  // queued, replaced, withdrawn, unchanged, refused, fail
  std::string word;    // the operation's word
  From from;
};

// One store, the cases in order: later cases meet what earlier ones queued.
TEST_F(AdsPages, EveryQueueEndpointAnswersWhatBecameOfTheChange) {
  // The cases form chains, so moving or removing one can break a later one. The name of g2 goes
  // queued, replaced, withdrawn, unchanged. "등산 가방" is queued with bid 300 and then found as
  // "등산가방", without its space, when the bid becomes 350. The bulk request sets redshoes to 700,
  // the next one replaces that with 650, and the cancel then has bids to withdraw.
  AppFixture f(Services{});
  Browser b(f);
  // Several cases send no groupcode, for example /api_search_keyword, and act on the group this
  // visit leaves in the session. Without it they would have no g2 to work on.
  ASSERT_EQ(b.get("/group?groupcode=g2").status, 200);  // the session's group for its endpoints

  // One case a line.
  // clang-format off
  const std::vector<QueueCase> cases = {
      {"a new group name is queued", "/api_group_name", {{"groupcode", "g2"}, {"groupname", "새 이름"}}, "", 200, "queued", "true", From::own_page},
      {"a second name replaces the first", "/api_group_name", {{"groupcode", "g2"}, {"groupname", "다른 이름"}}, "", 200, "replaced", "true", From::own_page},
      {"the name in effect withdraws the change", "/api_group_name", {{"groupcode", "g2"}, {"groupname", "수동그룹"}}, "", 200, "withdrawn", "true", From::own_page},
      {"the name in effect with nothing queued changes nothing", "/api_group_name", {{"groupcode", "g2"}, {"groupname", "수동그룹"}}, "", 200, "unchanged", "true", From::own_page},
      {"an unknown group fails", "/api_group_name", {{"groupcode", "nope"}, {"groupname", "x"}}, "", 400, "fail", "fail", From::own_page},
      {"a target that is no whole number fails", "/api_group_roas", {{"groupcode", "g1"}, {"roas", "3OO"}}, "", 400, "fail", "fail", From::own_page},
      {"a non-search bid the portal cannot take fails", "/api_nonkeyword_pricing", {{"groupcode", "g1"}, {"pricing", "80"}}, "", 400, "fail", "fail", From::own_page},
      {"an on/off word other than on or off fails", "/api_group_onoff", {{"groupcode", "g1"}, {"onoff", "maybe"}}, "", 400, "fail", "fail", From::own_page},
      {"a campaign budget", "/api_campaign_budget", {{"campaigncode", "c1"}, {"budget", "70000"}}, "", 200, "queued", "true", From::own_page},
      {"a campaign name", "/api_campaign_name", {{"campaigncode", "c1"}, {"campaignname", "여름"}}, "", 200, "queued", "true", From::own_page},
      {"a campaign switched off", "/api_campaign_onoff", {{"campaigncode", "c1"}, {"onoff", "off"}}, "", 200, "queued", "true", From::own_page},
      {"a group switched off", "/api_group_onoff", {{"groupcode", "g1"}, {"onoff", "off"}}, "", 200, "queued", "true", From::own_page},
      {"a target ROAS", "/api_group_roas", {{"groupcode", "g1"}, {"roas", "450"}}, "", 200, "queued", "true", From::own_page},
      {"a non-search bid", "/api_nonkeyword_pricing", {{"groupcode", "g1"}, {"pricing", "180"}}, "", 200, "queued", "true", From::own_page},
      {"smart targeting off", "/api_smarttargeting_onoff", {{"groupcode", "g1"}, {"onoff", "off"}}, "", 200, "queued", "true", From::own_page},
      {"a smart-targeting bid", "/api_smarttargeting_pricing", {{"groupcode", "g1"}, {"pricing", "250"}}, "", 200, "queued", "true", From::own_page},
      {"a search keyword as negative is refused with the reason", "/api_add_blacklist", {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"onoff", "on"}, {"keyword", "텀블러"}}, "", 200, "refused", "before_search", From::own_page},
      {"a negative keyword with quotes, markup, wildcards and Korean", "/api_add_blacklist", {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"onoff", "on"}, {"keyword", "\"쿠션'<b>%_커버"}}, "", 200, "queued", "true", From::own_page},
      {"a search keyword the session's group holds is refused", "/api_search_keyword", {{"onoff", "on"}, {"keyword", "Red Shoes"}, {"cpc", "100"}}, "", 200, "refused", "before", From::own_page},
      {"a negative keyword as search keyword is refused", "/api_search_keyword", {{"onoff", "on"}, {"keyword", "양말"}, {"cpc", "100"}}, "", 200, "refused", "before_black", From::own_page},
      {"a new search keyword with its first bid", "/api_search_keyword", {{"onoff", "on"}, {"keyword", "등산 가방"}, {"cpc", "300"}}, "", 200, "queued", "true", From::own_page},
      {"a bid for a keyword not queued for addition is refused, not a success", "/attention_keyword_cpc", {{"groupcode", "g1"}, {"keyword", "무드등"}, {"cpc", "200"}}, "", 200, "refused", "no", From::own_page},
      {"the same through the other wasted-keyword endpoint", "/attention_another_keyword_cpc", {{"groupcode", "g1"}, {"keyword", "무드등"}, {"cpc", "200"}}, "", 200, "refused", "no", From::own_page},
      {"a new first bid for a keyword being added", "/attention_another_keyword_cpc", {{"groupcode", "g2"}, {"keyword", "등산가방"}, {"cpc", "350"}}, "", 200, "replaced", "true", From::own_page},
      {"a search keyword's bid as JSON", "/api_groupreport_cpc_change", {}, R"({"groupcode": "g2", "keyword": "텀블러", "cpc": 400, "campaigncode": "c1"})", 200, "queued", "true", From::own_page},
      {"a bid for a keyword that is not in the group fails", "/api_groupreport_cpc_change", {}, R"({"groupcode": "g2", "keyword": "없는키워드", "cpc": 400, "campaigncode": "c1"})", 400, "fail", "fail", From::own_page},
      {"many bids as JSON, members named by keyword", "/api_many_groupreport_cpc_change", {}, R"({"campaigncode": "c1", "groupcode": "g2", "redshoes": "700", "unknown": "5"})", 200, "queued", "true", From::own_page},
      {"many bids for a group without search keywords fail", "/api_many_groupreport_cpc_change", {}, R"({"campaigncode": "c1", "groupcode": "g1", "x": "700"})", 400, "fail", "fail", From::own_page},
      {"a result keyword's bid for the session's group", "/api_groupreport_resultkeyword_change_cpc", {{"keyword", "redshoes"}, {"cpc", "650"}}, "", 200, "replaced", "true", From::own_page},
      {"withdrawing the group's bids", "/api_cancel_cpc_change", {{"groupcode", "g2"}}, "", 200, "withdrawn", "true", From::own_page},
      {"a wasted keyword as search keyword of a chosen group", "/api_search_keyword_in_attention", {{"groupcode", "g2"}, {"onoff", "on"}, {"keyword", "무드등"}, {"cpc", "150"}}, "", 200, "queued", "true", From::own_page},
      {"a wasted keyword moved to the manual group", "/api_search_keyword_another", {{"keyword", "캠핑 테이블"}, {"groupcode", "g2"}, {"black_groupcode", "g1"}, {"cpc", "200"}}, "", 200, "queued", "complete_all", From::own_page},
      {"unticking the move withdraws it", "/api_search_keyword_another", {{"isChecked", "false"}, {"keyword", "캠핑테이블"}, {"groupcode", "g2"}, {"black_groupcode", "g1"}}, "", 200, "withdrawn", "cancel", From::own_page},
      {"another site cannot queue", "/api_group_name", {{"groupcode", "g1"}, {"groupname", "x"}}, "", 403, "", "", From::other_site},
      {"a request without same-origin evidence cannot queue", "/api_group_roas", {{"groupcode", "g1"}, {"roas", "999"}}, "", 403, "", "", From::nowhere},
      {"another site cannot queue a JSON body either", "/api_many_groupreport_cpc_change", {}, R"({"campaigncode": "c1", "groupcode": "g2", "redshoes": "900"})", 403, "", "", From::other_site},
      {"another site cannot drop from the change list", "/api_delete_change_list", {{"settype", "캠페인 예산변경"}, {"campaigncode", "c1"}}, "", 403, "", "", From::other_site},
  };
  // clang-format on
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, because the queue carries over from the previous ones and only the
    // effect of this single request is of interest.
    const auto before = queue_rows();
    httplib::Headers headers;
    bool with_origin = true;
    if (c.from == From::other_site) headers.emplace("Origin", "http://evil.example");
    // Leaving the header out has to be asked for explicitly, as an empty header map alone would
    // not tell the browser helper to send no origin.
    if (c.from == From::nowhere) with_origin = false;
    Reply r;
    // JSON bodies go through a plain HTTP client instead of the browser helper, so the origin and
    // the session cookie have to be attached by hand. Without the cookie the request would run
    // outside the session that chose g2.
    if (!c.json.empty()) {
      httplib::Client client("127.0.0.1", f.port());
      if (c.from == From::own_page) headers.emplace("Origin", f.origin());
      headers.emplace("Cookie", b.cookie_header());
      auto res = client.Post(c.path, headers, c.json, "application/json");
      // The result is empty when the connection itself failed, so it must be checked before it is
      // dereferenced on the next lines.
      ASSERT_TRUE(res);
      r.status = res->status;
      r.body = res->body;
    } else {
      r = b.post(c.path, c.form, headers, with_origin);
    }
    EXPECT_EQ(r.status, c.status) << r.body;
    // A rejected request has no answer object to look into; what counts is that the queue is
    // exactly as before. The remaining checks are skipped for it.
    if (c.status == 403) {
      EXPECT_EQ(queue_rows(), before);
      continue;
    }
    const ordered_json a = body_of(r);
    // Stops the whole test, not just this case: value() throws on anything but an object, and the
    // later cases build on this one anyway.
    ASSERT_TRUE(a.is_object()) << r.body;
    EXPECT_EQ(a.value("answer", ""), c.answer);
    EXPECT_EQ(a.value("word", ""), c.word);
    EXPECT_FALSE(a.value("message", "").empty());
    // The answers fall into two kinds. Fail, refused and unchanged must leave the rows alone;
    // queued, replaced and withdrawn must alter them. A replacement is visible only when its value
    // is new, which is why the cases use different values, such as 0>300 becoming 0>350.
    if (a.value("answer", "") == "fail" || a.value("answer", "") == "refused" ||
        a.value("answer", "") == "unchanged")
      EXPECT_EQ(queue_rows(), before);
    else
      EXPECT_NE(queue_rows(), before);
  }
}

TEST_F(AdsPages, KeywordTextsSurviveTheChangeListAndDropOnlyThemselves) {
  AppFixture f(Services{});
  Browser b(f);
  // Holds a double quote, an apostrophe, markup and both SQL LIKE wildcards, so a slip in quoting
  // or escaping on the way through form, table or JSON would change the text or lose the row.
  const std::string odd = "\"쿠션'<b>%_커버";
  for (const std::string& k : {odd, std::string("쿠션a커버")})
    ASSERT_EQ(b.post("/api_add_blacklist",
                     {{"groupcode", "g2"}, {"campaigncode", "c1"}, {"onoff", "on"}, {"keyword", k}})
                  .status,
              200);
  const ordered_json list = body_of(b.get("/api_table_changeset_list"))["data"];
  // Must stop the test on a mismatch, since indexing a const JSON array past its end is undefined
  // behaviour. The odd keyword is first both by queueing order and by byte order, a double quote
  // sorting before Hangul, so the check on list[0] does not settle which of the two the list uses.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["keyword"], odd);
  // The list gives the Korean label while the table holds add_blacklist. The delete request below
  // sends the label back, so the two directions of that translation have to agree.
  EXPECT_EQ(list[0]["settype"], "제외키워드 등록");

  // The drop names the keyword with its wildcard characters; the similar one stays.
  auto page = b.post("/api_delete_change_list",
                     {{"settype", "제외키워드 등록"}, {"groupcode", "g2"}, {"keyword", odd}});
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "변경 목록에서 지웠습니다."));
  // The exact list proves both halves at once: the odd keyword is gone and the other row is
  // untouched, still going from off to on.
  EXPECT_EQ(queue_rows(), (std::vector<std::string>{"g2 add_blacklist 쿠션a커버 off>on"}));

  // An unknown label is said, not passed over.
  page = b.post("/api_delete_change_list", {{"settype", "없는 종류"}, {"groupcode", "g2"}});
  EXPECT_TRUE(has(page.body, "지우지 못했습니다"));
  EXPECT_EQ(queue_rows().size(), 1u);
}

TEST_F(AdsPages, PagesAndTablesShowTheOperationsRecordsForTheSessionsChoices) {
  AppFixture f(Services{});
  Browser b(f);
  // Pages and tabs render; the period chosen on one tab stays for the next.
  for (const char* tab : {"ads_main", "ads_campaign", "ads_prd", "ads_attention_keyword"}) {
    SCOPED_TRACE(tab);
    EXPECT_EQ(b.get(std::string("/ads?page_name=") + tab).status, 200);
    EXPECT_EQ(b.get(std::string("/ads_main?page_name=") + tab).status, 200);
  }
  // Asks for 30 days and leaves type empty. The table requests that follow carry no period, so
  // they can match the expected four days only if this choice was kept in the session.
  auto main = b.get("/ads_main?page_name=ads_main&type=&start_date=30");
  ASSERT_EQ(main.status, 200);
  EXPECT_TRUE(has(main.body, "data-period-text")) << main.body;
  // Thirty days back, but never before the first day of the totals (2023-12-30): four days.
  const reports::Period period{4, 1, "simple"};
  // The expected data comes from calling the operation directly with the same period. Comparing
  // dumps of ordered JSON also compares the order of the members, not just their values.
  EXPECT_EQ(body_of(b.get("/api_table_grouplist"))["data"].dump(),
            ads::table_grouplist("all", period)->dump());
  EXPECT_EQ(body_of(b.get("/ads_prd_performance_table"))["data"].dump(),
            ads::ads_prd_performance_table("all", period)->dump());
  // The table comparisons do not cover the figures written into the page itself, so one formatted
  // total, the ad cost, is looked up in the HTML.
  auto summary = ads::ads_summary("all", period);
  EXPECT_TRUE(has(main.body, (*summary)["total_datas"]["adscost"].get<std::string>()));

  // Wasted keywords: a query with only a group uses every group, 1000 won and 2 clicks.
  auto attention = b.get("/ads_main?page_name=ads_attention_keyword&groupcode=g1");
  EXPECT_TRUE(has(attention.body, "name=\"total_waste\" value=\"1000\"")) << attention.body;
  EXPECT_TRUE(has(attention.body, "name=\"clickcnt\" value=\"2\""));
  EXPECT_TRUE(has(attention.body, "<option value=\"all\" selected>"));
  // The empty filter stands for the defaults just seen in the form: no group restriction, 1000 won
  // and 2 clicks. The g1 from the query must have had no effect here.
  EXPECT_EQ(body_of(b.get("/table_attention_keyword_list"))["data"].dump(),
            ads::attention_keyword("all", {}, period)->dump());
  // Only the effect on the session matters, so the page itself is dropped. With all three values
  // given, the group does count, and the table must now follow g1, 500 won and 1 click.
  b.get("/ads_main?page_name=ads_attention_keyword&groupcode=g1&total_waste=500&clickcnt=1");
  EXPECT_EQ(body_of(b.get("/table_attention_keyword_list"))["data"].dump(),
            ads::attention_keyword("all", {"g1", 500, 1}, period)->dump());

  // The group's tabs keep the period chosen on the ads report.
  ASSERT_EQ(b.get("/group?groupcode=g1&page_name=group_keyword").status, 200);
  for (const char* tab :
       {"group_main", "group_setting", "group_keyword", "group_option", "group_channel",
        "group_search_keyword", "group_black_keyword", "group_rel_keyword"}) {
    SCOPED_TRACE(tab);
    auto r = b.get(std::string("/group_report?page_name=") + tab);
    EXPECT_EQ(r.status, 200);
    // The marker carries the tab's own name, so a fallback to some default tab would not pass as
    // success.
    EXPECT_TRUE(has(r.body, std::string("data-fragment-page=\"") + tab + "\""));
  }
  // Without the keyword services' credentials the related-keyword tab leads to their page.
  EXPECT_TRUE(
      has(b.get("/group_report?page_name=group_rel_keyword").body, "href=\"/naver_api_access\""));
  EXPECT_EQ(body_of(b.get("/table_group_keyword"))["data"].dump(),
            ads::table_groupreport_keyword("g1", period)->dump());
  EXPECT_EQ(body_of(b.get("/group_option_table"))["data"].dump(),
            ads::group_option_table("g1", period)->dump());
  // The table is empty for g1, which holds no search keywords, and the endpoint then sends the
  // JSON value false instead of an empty array.
  EXPECT_EQ(body_of(b.get("/api_table_groupreport_mannual_keyword"))["data"], false);
  EXPECT_EQ(body_of(b.post("/api_table_groupreport_black_keyword", {}))["data"].dump(),
            ads::table_groupreport_black_keyword("g1")->dump());

  // An unknown group goes back to the group list and says why.
  auto missing = b.get("/group?groupcode=nope");
  // The browser helper hands back the redirect itself, so the status can be checked first and the
  // target page, which must mention the code asked for, fetched afterwards.
  EXPECT_EQ(missing.status, 302);
  EXPECT_TRUE(has(b.follow(missing).body, "nope"));
}

TEST_F(AdsPages, TheManualKeywordPageQueuesEachLineAndNamesEachRefusal) {
  AppFixture f(Services{});
  Browser b(f);
  ASSERT_EQ(b.get("/group?groupcode=g2").status, 200);
  EXPECT_EQ(b.get("/add_group_search_keyword").status, 200);
  auto page =
      b.post("/add_group_search_keyword",
             {{"keyword", "캠핑 랜턴\n\nredshoes\n양말\n<script>x</script>"}, {"cpc", "120"}});
  ASSERT_EQ(page.status, 200);
  // Of the five lines sent, the blank one is passed over, redshoes is refused as an existing
  // search keyword and 양말 as a negative one. The other two are accepted, and a refusal in the
  // middle does not stop the lines after it.
  EXPECT_TRUE(has(page.body, "data-word=\"before\""));
  EXPECT_TRUE(has(page.body, "data-word=\"before_black\""));
  // The markup is escaped only for display: the queue below holds the keyword as typed.
  EXPECT_TRUE(has(page.body, "&lt;script&gt;x&lt;/script&gt;"));
  EXPECT_FALSE(has(page.body, "<script>x</script>"));
  // Each accepted keyword makes two rows, one for the addition and one for its first bid, from 0
  // to 120. Hence four rows for two keywords, with the space in "캠핑 랜턴" removed.
  EXPECT_EQ(queue_rows(), (std::vector<std::string>{
                              "g2 add_searchlist <script>x</script> off>on",
                              "g2 add_searchlist 캠핑랜턴 off>on",
                              "g2 change_cpc <script>x</script> 0>120",
                              "g2 change_cpc 캠핑랜턴 0>120",
                          }));
}

// The apply run, with the maker's service and the applier faked.
struct ApplyFakes {
  // Sign-ins and toasts share one log, so their order relative to each other can be checked too.
  Calls calls;
  std::vector<AdApplyAnswer> answers;  // in call order; afterwards success
  bool service_down = false;

  // The callbacks hold a pointer to this object, so it must stay in place and outlive the app that
  // uses them. The test declares it before the AppFixture for that reason, as locals are destroyed
  // in reverse order.
  Services services() {
    Services s;
    // Lists acc2 first, so an apply run that signed in to accounts without looking at the queue
    // would show up at the start of the log.
    s.rest_api_coupang_accounts = [this]() -> Result<std::vector<ServiceAccount>> {
      if (service_down) return fail("the maker's service was not reached");
      return std::vector<ServiceAccount>{{"acc2", "tok-2"}, {"acc1", "tok-1"}};
    };
    // Turns "tok-1" into "pw-1" by dropping the first four characters. A token shorter than that
    // would make substr throw.
    s.decrypt = [](const std::string& token) -> Result<std::string> {
      return "pw-" + token.substr(4);
    };
    // Logs the call before choosing the answer, so failed attempts are recorded as well. Scripted
    // answers are used up from the front; once they run out, each call reports success with one
    // change applied.
    s.apply_ad_changes = [this](const std::string& account, const std::string& password) {
      calls.log.push_back("apply " + account + " " + password);
      if (answers.empty()) return AdApplyAnswer{true, "", 1, {}};
      AdApplyAnswer a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    s.send_window_message = [this](const std::string& text) {
      calls.log.push_back("toast " + text);
    };
    return s;
  }
};

TEST_F(AdsPages, TheApplyRunSignsInOnlyWhereChangesWaitAndShowsWhatDidNotTake) {
  ApplyFakes fakes;
  // Scripts two calls: a failed sign-in, then a run that applied two changes and reports a third
  // the portal did not take.
  fakes.answers = {
      AdApplyAnswer{false, "로그인 실패", 0, {}},
      AdApplyAnswer{true, "", 2, {{"c1", "g2", "그룹이름 변경", "", "portal kept 수동그룹"}}}};
  AppFixture f(fakes.services());
  Browser b(f);
  // The one queued change is for g2, whose account is acc1; it gives the run something to do.
  ASSERT_EQ(b.post("/api_group_name", {{"groupcode", "g2"}, {"groupname", "새 이름"}}).status, 200);

  // Reaching the run from elsewhere does nothing.
  EXPECT_EQ(b.get("/api_change_scr", {}, false).status, 403);
  EXPECT_TRUE(fakes.calls.log.empty());

  // The loading page starts nothing by itself: the exact log checked after the next request has no
  // entry from it.
  EXPECT_EQ(b.get("/change_ads_loading").status, 200);
  auto page = b.get("/api_change_scr");
  ASSERT_EQ(page.status, 200);
  // acc2 has nothing queued: never signed in to; acc1's failed first run is tried once more.
  EXPECT_EQ(fakes.calls.log, (std::vector<std::string>{
                                 "apply acc1 pw-1", "apply acc1 pw-1",
                                 "toast 광고세팅 변경프로세스가 완료되었습니다. 확인해주세요."}));
  EXPECT_TRUE(has(page.body, "acc1: 변경 2건을 적용했습니다. 1건은 적용되지 않아"));
  EXPECT_TRUE(has(page.body, "portal kept 수동그룹"));  // in the rows the page marks
  // The decrypted password went to the applier but must not reach the HTML.
  EXPECT_FALSE(has(page.body, "pw-1"));

  // The service cannot list the accounts: said, nothing tried.
  fakes.calls.log.clear();
  fakes.service_down = true;
  page = b.get("/api_change_scr");
  EXPECT_TRUE(has(page.body, "판매자 계정 목록을 불러오지 못해"));
  // The empty log also rules out the completion toast, not just the sign-ins.
  EXPECT_TRUE(fakes.calls.log.empty());

  // Nothing queued: nothing to sign in to.
  store_.exec("DELETE FROM changegroupset");
  fakes.service_down = false;
  page = b.get("/api_change_scr");
  EXPECT_TRUE(has(page.body, "적용할 것이 없습니다"));
  EXPECT_TRUE(fakes.calls.log.empty());
}

}  // namespace
}  // namespace plumaro::app
