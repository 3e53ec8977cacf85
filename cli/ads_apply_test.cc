// `plumaroctl ads apply` against the simulated advertising portal in headless Chromium: a queue
// holding every kind of change is made in the portal and read back; what took leaves the queue
// and shows in the portal and the store, what cannot take is reported and marked while the rest
// goes through, and a second run changes nothing. The portal's faults (an expired session, a slow
// page, a moved element, a refused sign-in) leave the queue exact, free the lock and leave no
// browser behind.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "cli/testing/installation.h"
#include "collect/testing/processes.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"

namespace plumaro::cli {
namespace {

using json = nlohmann::json;
using ::testing::HasSubstr;

const std::string kAccount = "wingseller01";
// The simulated seller's campaigns and groups (codes follow from the account's place).
const std::string kCampaign = "601000001", kGroup = "601000002", kGroup2 = "601000003";
const std::string kCampaign2 = "601000004", kGroup5 = "601000005", kGroup6 = "601000006";

class AdsApply : public SimSuite {
 protected:
  // The portal's campaigns and groups as saved now.
  static json portal() { return json::parse(sim_->control_get("ads_state?account=" + kAccount)); }
  static json group(const json& state, const std::string& code) {
    for (const auto& c : state)
      for (const auto& g : c["groups"])
        if (g["groupcode"] == code) return g;
    return json();
  }
  static json campaign(const json& state, const std::string& code) {
    for (const auto& c : state)
      if (c["campaigncode"] == code) return c;
    return json();
  }
  static json keyword(const json& group, const std::string& text) {
    for (const auto& k : group["keywords"])
      if (k["keyword"] == text) return k;
    return json();
  }
  // Puts a group into the portal as if the seller had edited it there.
  static void portal_group(const std::string& code, const json& keywords, int64_t price = 600) {
    json saved = {{"name", "광고그룹 1"},
                  {"roasTarget", nullptr},
                  {"price", price},
                  {"targetKeywordType", "manual"},
                  {"smartTargetingPrice", 300},
                  {"keywords", keywords},
                  {"saves", 0}};
    sim_->control_post("value", json{{"key", "ads.saved.group." + code}, {"value", saved}}.dump());
  }
  static void queue(const Installation& inst, const std::string& args) {
    auto r = inst.plumaroctl("ads queue " + args);
    ASSERT_EQ(r.code, 0) << args << "\n" << r.output;
  }
  // Queue rows as account|campaign|group|kind|applied|keyword|prev|toward, in queue order.
  static std::vector<std::string> queued(const Installation& inst) {
    SQLite::Database db(inst.db().string());
    SQLite::Statement q(db,
                        "SELECT campaigncode, groupcode, settype, ifnull(applied, ''), keyword, "
                        "toward FROM changegroupset ORDER BY rowid");
    std::vector<std::string> out;
    while (q.executeStep()) {
      std::string line;
      for (int i = 0; i < 6; ++i) line += (i ? "|" : "") + q.getColumn(i).getString();
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(AdsApply, EveryKindTakesOrFailsAloneAndASecondRunChangesNothing) {
  sim_->control_post("reset", "{}");
  // A search keyword the portal keeps in capitals and with a blank; the store holds "redshoes".
  // Keywords holding quotes are found in the portal's lists by their text, so each kind of quote
  // must survive the way to the page.
  portal_group(
      kGroup5,
      json::array({{{"keyword", "무드등"}, {"type", "manual"}, {"pricing", 200}},
                   {{"keyword", "Red Shoes"}, {"type", "manual"}, {"pricing", 300}},
                   {{"keyword", "5\"인치모니터"}, {"type", "manual"}, {"pricing", 300}},
                   {{"keyword", "손수건"}, {"type", "blacklist"}, {"pricing", 0}},
                   {{"keyword", "아이's\"특가\""}, {"type", "blacklist"}, {"pricing", 0}}}));
  Installation inst(sim_settings());
  ASSERT_EQ(inst.plumaroctl("collect campaigns --account " + kAccount).code, 0);
  // Since the collection the seller filled the negative list in the portal to 499.
  json full = json::array({{{"keyword", "파우치"}, {"type", "manual"}, {"pricing", 400}}});
  for (int i = 0; i < 499; ++i)
    full.push_back(
        {{"keyword", "제외" + std::to_string(i)}, {"type", "blacklist"}, {"pricing", 0}});
  portal_group(kGroup6, full, 400);

  queue(inst, "campaign_name campaigncode=" + kCampaign + " campaignname=봄세일");
  queue(inst, "campaign_budget campaigncode=" + kCampaign + " budget=15000");
  queue(inst, "group_name groupcode=" + kGroup + " groupname=새그룹");
  queue(inst, "group_roas groupcode=" + kGroup + " roas=350");
  queue(inst, "nonkeyword_pricing groupcode=" + kGroup + " pricing=300");
  queue(inst, "smarttargeting_onoff groupcode=" + kGroup + " onoff=on");
  queue(inst, "smarttargeting_pricing groupcode=" + kGroup + " pricing=150");
  queue(inst, "add_blacklist groupcode=" + kGroup + " campaigncode=" + kCampaign +
                  " onoff=on keyword=신발");
  queue(inst, "add_blacklist groupcode=" + kGroup + " campaigncode=" + kCampaign +
                  " onoff=off keyword=캠핑의자");
  queue(inst, "add_search_list groupcode=" + kGroup + " onoff=on keyword=새키워드 cpc=250");
  queue(inst, "groupreport_cpc_change groupcode=" + kGroup + " campaigncode=" + kCampaign +
                  " keyword=텀블러 cpc=900");
  // The portal spells it "등산 양말".
  queue(inst, "add_search_list groupcode=" + kGroup2 + " onoff=off keyword=등산양말");
  queue(inst, "groupreport_cpc_change groupcode=" + kGroup5 + " campaigncode=" + kCampaign2 +
                  " 'keyword=Red Shoes' cpc=450");
  queue(inst, "group_onoff groupcode=" + kGroup5 + " onoff=off");
  queue(inst, "groupreport_cpc_change groupcode=" + kGroup5 + " campaigncode=" + kCampaign2 +
                  " 'keyword=5\"인치모니터' cpc=550");
  queue(inst, "add_search_list groupcode=" + kGroup5 + " onoff=on \"keyword=엄마's가방\" cpc=260");
  // The shell's own quoting: 'keyword=아이' "'" 's"특가"'.
  queue(inst, "add_blacklist groupcode=" + kGroup5 + " campaigncode=" + kCampaign2 +
                  " onoff=off 'keyword=아이'\"'\"'s\"특가\"'");
  queue(inst, "add_blacklist groupcode=" + kGroup6 + " campaigncode=" + kCampaign2 +
                  " onoff=on keyword=양말1");
  queue(inst, "add_blacklist groupcode=" + kGroup6 + " campaigncode=" + kCampaign2 +
                  " onoff=on keyword=양말2");
  {
    // Rows the queue refuses today, as an older version left them.
    SQLite::Database db(inst.db().string(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO changegroupset VALUES ('" + kAccount + "', '" + kCampaign2 + "', '" +
            kGroup5 +
            "', 'nonkeyword_pricing', '', 'notkeyword', '600', '80');"
            "INSERT INTO campaign (account, campaigncode, campaignname, budget) VALUES ('" +
            kAccount +
            "', '601999999', '그룹 없는 캠페인', 1000);"
            "INSERT INTO changegroupset VALUES ('" +
            kAccount +
            "', '601999999', 'campaign_change', 'campaign_budget', '', 'notkeyword', '1000', "
            "'5000')");
  }

  const int64_t tumbler_bid = inst.rows("SELECT pricing FROM keyword WHERE groupcode = '" + kGroup +
                                        "' AND keyword = '텀블러'");
  auto first = inst.plumaroctl("ads apply --account " + kAccount);
  EXPECT_EQ(first.code, 1) << first.output;
  const std::map<std::string, std::string> failing = {
      {kCampaign2 + " " + kGroup5 + " group_onoff", "by hand"},
      {kCampaign2 + " " + kGroup6 + " add_blacklist 양말2", "500 negative keywords"},
      {kCampaign2 + " " + kGroup5 + " nonkeyword_pricing", "below 100"},
      {"601999999 - campaign_budget", "no ad group"},
  };
  EXPECT_EQ(first.lines.size(), 23u) << first.output;
  for (const auto& [row, line] : first.lines) {
    auto f = failing.find(row);
    if (f == failing.end()) {
      EXPECT_EQ(line, "took") << row;
    } else {
      EXPECT_THAT(line, HasSubstr("failed: ")) << row;
      EXPECT_THAT(line, HasSubstr(f->second)) << row;
    }
  }

  // In effect in the portal.
  const json state = portal();
  EXPECT_EQ(campaign(state, kCampaign)["name"], "봄세일");
  EXPECT_EQ(campaign(state, kCampaign)["budget"], 15000);
  const json g = group(state, kGroup);
  EXPECT_EQ(g["name"], "새그룹");
  EXPECT_EQ(g["roasTarget"], 350);
  EXPECT_EQ(g["price"], 300);
  EXPECT_EQ(g["targetKeywordType"], "automatic");
  EXPECT_EQ(g["smartTargetingPrice"], 150);
  EXPECT_EQ(keyword(g, "신발")["type"], "blacklist");
  EXPECT_TRUE(keyword(g, "캠핑의자").is_null());
  EXPECT_EQ(keyword(g, "새키워드")["type"], "manual");
  EXPECT_EQ(keyword(g, "새키워드")["pricing"], 250);
  EXPECT_EQ(keyword(g, "텀블러")["pricing"], 900);
  EXPECT_TRUE(keyword(group(state, kGroup2), "등산 양말").is_null());
  const json g5 = group(state, kGroup5);
  EXPECT_EQ(keyword(g5, "Red Shoes")["pricing"], 450);
  EXPECT_EQ(keyword(g5, "5\"인치모니터")["pricing"], 550);
  EXPECT_EQ(keyword(g5, "엄마's가방")["type"], "manual");
  EXPECT_EQ(keyword(g5, "엄마's가방")["pricing"], 260);
  EXPECT_TRUE(keyword(g5, "아이's\"특가\"").is_null());
  EXPECT_EQ(keyword(g5, "손수건")["type"], "blacklist");
  EXPECT_EQ(g5["price"], 600);  // the bid of 80 was never typed, nor raised to 100
  const json g6 = group(state, kGroup6);
  EXPECT_EQ(keyword(g6, "양말1")["type"], "blacklist");
  EXPECT_TRUE(keyword(g6, "양말2").is_null());

  // Only what did not take stays queued, marked.
  EXPECT_THAT(queued(inst),
              ::testing::UnorderedElementsAre(
                  kCampaign2 + "|" + kGroup5 + "|group_onoff|fail|notkeyword|off",
                  kCampaign2 + "|" + kGroup6 + "|add_blacklist|fail|양말2|on",
                  kCampaign2 + "|" + kGroup5 + "|nonkeyword_pricing|fail|notkeyword|80",
                  "601999999|campaign_change|campaign_budget|fail|notkeyword|5000"));
  // The store shows the portal's state.
  EXPECT_EQ(inst.rows("SELECT count(*) FROM adsgroup WHERE groupcode = '" + kGroup +
                      "' AND groupname = '새그룹' AND pricing = 300"),
            1);
  EXPECT_EQ(inst.rows("SELECT count(*) FROM campaign WHERE campaigncode = '" + kCampaign +
                      "' AND campaignname = '봄세일' AND budget = 15000"),
            1);
  EXPECT_EQ(inst.rows("SELECT count(*) FROM keyword WHERE groupcode = '" + kGroup6 +
                      "' AND type = 'blacklist'"),
            500);
  EXPECT_TRUE(inst.lock_free());
  EXPECT_FALSE(collect::any_process_with_argument(inst.tmp().string()));

  // Every row the run judged is in the history, with the portal's value before it.
  auto history = inst.plumaroctl("ads history --account " + kAccount);
  ASSERT_EQ(history.code, 0) << history.output;
  const json h = json::parse(history.output);
  EXPECT_EQ(h["total"]["applied"], 19);
  EXPECT_EQ(h["total"]["failed"], 4);
  std::map<std::string, json> entry;
  for (const auto& c : h["changes"])
    entry[c["groupcode"].get<std::string>() + " " + c["settype"].get<std::string>() + " " +
          c["keyword"].get<std::string>()] = c;
  const json& tumbler = entry[kGroup + " change_cpc 텀블러"];
  EXPECT_EQ(tumbler["before"], std::to_string(tumbler_bid));
  EXPECT_EQ(tumbler["before_from"], "portal");
  EXPECT_EQ(tumbler["toward"], "900");
  EXPECT_EQ(tumbler["outcome"], "applied");
  EXPECT_EQ(entry[kGroup5 + " change_cpc redshoes"]["before"], "300");
  EXPECT_EQ(entry[kGroup + " group_roas "]["toward"], "350");
  EXPECT_EQ(entry[kGroup2 + " add_searchlist 등산양말"]["before"], "on");
  EXPECT_EQ(entry[kGroup + " smarttargeting_onoff "]["before"], "off");
  const json& by_hand = entry[kGroup5 + " group_onoff "];
  EXPECT_EQ(by_hand["outcome"], "failed");
  EXPECT_EQ(by_hand["before_from"], "queue");
  EXPECT_NE(by_hand["reason"].get<std::string>().find("by hand"), std::string::npos);
  const std::string run = tumbler["runid"];
  for (const auto& c : h["changes"]) EXPECT_EQ(c["runid"], run);

  const auto before = queued(inst);
  auto second = inst.plumaroctl("ads apply --account " + kAccount);
  EXPECT_EQ(second.code, 1) << second.output;
  EXPECT_EQ(second.lines.size(), failing.size()) << second.output;
  EXPECT_EQ(portal(), state);
  EXPECT_EQ(queued(inst), before);
  EXPECT_FALSE(collect::any_process_with_argument(inst.tmp().string()));
}

struct Fault {
  const char* party;
  const char* scenario;
  int code;
  const char* output_has;         // in the output, or in the failing row's line
  std::set<std::string> failing;  // kinds that stay queued
};

const Fault kFaults[] = {
    {"ads", "session_expires", 0, "took", {}},
    {"ads", "slow_page", 0, "took", {}},
    // The save is answered after the read-back would have come: the applier waits for the answer.
    {"ads", "slow_save", 0, "took", {}},
    {"ads", "element_moved", 1, "reg_ad_group_name", {"group_name"}},
    {"wing",
     "wrong_password",
     1,
     "sign-in",
     {"campaign_name", "group_name", "group_roas", "add_searchlist", "change_cpc"}},
};

TEST_F(AdsApply, FaultsLeaveTheQueueExactAndNoBrowser) {
  // Every case starts from the store that collecting the reset portal's campaigns gives: it is
  // collected once and copied, instead of a browser run per case.
  Installation collected(sim_settings());
  ASSERT_EQ(collected.plumaroctl("collect campaigns --account " + kAccount).code, 0);
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(std::string(f.party) + " " + f.scenario);
    sim_->control_post("reset", "{}");
    Installation inst(sim_settings());
    inst.copy_store_from(collected);
    queue(inst, "campaign_name campaigncode=" + kCampaign + " campaignname=봄세일");
    queue(inst, "group_name groupcode=" + kGroup + " groupname=새그룹");
    queue(inst, "group_roas groupcode=" + kGroup + " roas=350");
    queue(inst, "add_search_list groupcode=" + kGroup2 + " onoff=on keyword=새키워드 cpc=250");
    sim_->scenario(f.party, f.scenario);

    auto r = inst.plumaroctl("ads apply --account " + kAccount);
    EXPECT_EQ(r.code, f.code) << r.output;
    EXPECT_THAT(r.output, HasSubstr(f.output_has));

    const json state = portal();
    const json g = group(state, kGroup), g2 = group(state, kGroup2);
    const std::map<std::string, bool> in_effect = {
        {"campaign_name", campaign(state, kCampaign)["name"] == "봄세일"},
        {"group_name", g["name"] == "새그룹"},
        {"group_roas", g["roasTarget"] == 350},
        {"add_searchlist", !keyword(g2, "새키워드").is_null()},
        {"change_cpc", keyword(g2, "새키워드")["pricing"] == 250},
    };
    std::set<std::string> still;
    for (const auto& row : queued(inst)) {
      std::vector<std::string> fields;
      std::istringstream in(row);
      for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
      still.insert(fields.at(2));
    }
    // Queue exact: a row is gone exactly when the portal shows it.
    for (const auto& [kind, done] : in_effect) {
      EXPECT_EQ(still.count(kind) == 0, done) << kind;
      EXPECT_EQ(f.failing.count(kind) == 0, done) << kind;
    }
    EXPECT_TRUE(inst.lock_free());
    EXPECT_FALSE(collect::any_process_with_argument(inst.tmp().string()));
  }
}

}  // namespace
}  // namespace plumaro::cli
