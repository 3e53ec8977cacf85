// The advertising portal's campaigns and groups with their saved edits.
#include "sim/ads_state.h"

#include <set>

namespace plumaro::sim::ads_state {
namespace {

using json = nlohmann::json;

// Campaigns and groups have separate prefixes, so campaign 12 and group 12 do not overwrite each
// other's edits.
std::string campaign_key(const std::string& code) { return "ads.saved.campaign." + code; }
std::string group_key(const std::string& code) { return "ads.saved.group." + code; }

// A whole number as the portal's forms send it: digits, as text or as a number.
std::optional<int64_t> whole(const json& v) {
  // A number is taken with its sign, so a lower limit is the caller's to check, as save_campaign
  // does for the budget. A fraction such as 1.5 is no integer and falls through to a refusal.
  if (v.is_number_integer()) return v.get<int64_t>();
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  // At most 12 digits keeps stoll well within 64 bits. "007" gives 7, while "-5", "1.5" and " 7"
  // are refused.
  if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(s);
}

// This is the shape for the edit page, the account listing and the stored value alike, and group()
// reads these same names back, so a renamed field must change in both.
json group_json(const GroupState& s) {
  // Starting from an array makes a group without keywords come out as [] and not null, which the
  // page's filter calls could not handle.
  json kws = json::array();
  for (const auto& k : s.keywords)
    kws.push_back({{"keyword", k.keyword}, {"type", k.type}, {"pricing", k.pricing}});
  return {{"name", s.name},
          {"roasTarget", s.roas_target ? json(*s.roas_target) : json(nullptr)},
          {"price", s.price},
          {"targetKeywordType", s.target_keyword_type},
          {"smartTargetingPrice", s.smart_targeting_price},
          {"keywords", kws}};
}

}  // namespace

// The order of the saved entries is kept, and a field that is absent becomes an empty text or a
// bid of 0.
std::vector<market::BidChange> bid_changes(const json& saved) {
  std::vector<market::BidChange> out;
  if (!saved.is_array()) return out;
  for (const auto& c : saved)
    out.push_back({c.value("group", ""), c.value("keyword", ""), c.value("day", ""),
                   c.value("bid", int64_t{0})});
  return out;
}

// Saved fields are laid over the market's one by one; the market's campaign itself is not changed.
CampaignState campaign(World& world, const market::Campaign& c) {
  CampaignState s{c.name, c.budget};
  json saved = world.value(campaign_key(c.code));
  if (saved.is_object()) {
    s.name = saved.value("name", s.name);
    s.budget = saved.value("budget", s.budget);
  }
  return s;
}

// Unlike a campaign, a saved group replaces the market's entirely: after the first save, the
// market's name, bid and keywords are no longer read for it.
GroupState group(World& world, const market::Group& g) {
  json saved = world.value(group_key(g.code));
  GroupState s;
  if (saved.is_object()) {
    s.name = saved["name"];
    // A stored null leaves the target unset, so a cleared ROAS survives the round trip.
    if (saved["roasTarget"].is_number_integer()) s.roas_target = saved["roasTarget"];
    s.price = saved["price"];
    s.target_keyword_type = saved["targetKeywordType"];
    s.smart_targeting_price = saved["smartTargetingPrice"];
    for (const auto& k : saved["keywords"])
      s.keywords.push_back({k["keyword"], k["type"], k["pricing"]});
    s.saves = saved.value("saves", 0);
    return s;
  }
  s.name = g.name;
  s.price = g.bid;
  s.target_keyword_type = "manual";
  // Until the first save the smart bid is half the group's: a bid of 300 gives 150.
  s.smart_targeting_price = g.bid / 2;
  for (const auto& k : g.keywords) s.keywords.push_back({k.text, k.type, k.bid});
  return s;
}

json group_detail(World& world, const market::Campaign& c, const market::Group& g) {
  const CampaignState cs = campaign(world, c);
  json ads = json::array();
  for (const auto& o : g.optcodes) ads.push_back({{"vendorItemId", std::stoll(o)}});
  // The local variable hides the function of the same name, even in its own initializer, hence the
  // qualified call.
  json group = group_json(ads_state::group(world, g));
  group["adNodeId"] = std::stoll(g.code);
  group["ads"] = ads;
  return {{"campaign",
           {{"id", std::stoll(c.code)}, {"name", cs.name}, {"calculatedBudget", cs.budget}}},
          {"adGroup", group}};
}

// Returns the message to show when the edit is refused, or nothing once it is kept. The only write
// comes after the last check, so a refusal leaves the stored campaign as it was.
std::optional<std::string> save_campaign(World& world, const market::Campaign& c,
                                         const json& edit) {
  if (!edit.is_object()) return "잘못된 요청입니다.";
  CampaignState s = campaign(world, c);
  const std::string name = edit.value("name", std::string());
  if (name.empty()) return "캠페인 이름을 입력하세요.";
  // A missing budget arrives as null and fails in whole(), so it gets the same refusal as "0" or
  // "abc".
  const auto budget = whole(edit.value("budget", json()));
  if (!budget || *budget <= 0) return "일 예산은 0보다 큰 정수로 입력하세요.";
  s.name = name;
  s.budget = *budget;
  world.set_value(campaign_key(c.code), {{"name", s.name}, {"budget", s.budget}});
  return std::nullopt;
}

std::optional<std::string> save_group(World& world, const market::Group& g, const json& edit) {
  if (!edit.is_object() || !edit.contains("keywords") || !edit["keywords"].is_array())
    return "잘못된 요청입니다.";
  GroupState s = group(world, g);
  const std::string name = edit.value("name", std::string());
  if (name.empty()) return "광고그룹 이름을 입력하세요.";
  s.name = name;
  const json roas = edit.value("roasTarget", json());
  // An emptied field means no target, and so does a missing one. "350" sets 350, and "3.5" is
  // refused below.
  if (roas.is_null() || roas == "") {
    s.roas_target.reset();
  } else if (auto r = whole(roas)) {
    s.roas_target = *r;
  } else {
    return "목표 ROAS는 정수로 입력하세요.";
  }
  const auto price = whole(edit.value("price", json()));
  if (!price || *price < kMinNonSearchBid) return "비검색 영역 입찰가는 100원 이상입니다.";
  s.price = *price;
  const std::string type = edit.value("targetKeywordType", std::string());
  if (type != "manual" && type != "automatic") return "스마트 타겟팅 설정이 잘못되었습니다.";
  s.target_keyword_type = type;
  const auto smart = whole(edit.value("smartTargetingPrice", json()));
  if (!smart) return "스마트 타겟팅 입찰가는 정수로 입력하세요.";
  s.smart_targeting_price = *smart;
  // The list sent replaces the stored one entirely, so a keyword left out of the edit is deleted.
  std::vector<GroupState::Keyword> kws;
  std::set<std::string> seen;
  int manual = 0, blacklist = 0;
  for (const auto& k : edit["keywords"]) {
    const std::string text = k.value("keyword", std::string());
    const std::string ktype = k.value("type", std::string());
    const auto bid = whole(k.value("pricing", json()));
    // Negative keywords need a valid bid as well, which is why the page sends them with '0'.
    if (keyword_key(text).empty() || (ktype != "manual" && ktype != "blacklist") || !bid)
      return "키워드 정보가 잘못되었습니다: " + text;
    // One set serves both types, so a keyword cannot be in both lists, nor twice in one under
    // another spelling such as "Red Shoes" and "redshoes".
    if (!seen.insert(keyword_key(text)).second) return "이미 등록된 키워드입니다: " + text;
    (ktype == "manual" ? manual : blacklist)++;
    kws.push_back({text, ktype, *bid});
  }
  // Each list has its own limit, and a list of exactly that length still passes.
  if (manual > kKeywordLimit || blacklist > kKeywordLimit)
    return "키워드는 500개까지 등록할 수 있습니다.";
  // Each search keyword whose bid this save sets anew (one added counts too), for the bid rule.
  json bids = world.value(kBidsKey);
  if (!bids.is_array()) bids = json::array();
  const std::string day = world.today();
  for (const auto& k : kws) {
    if (k.type != "manual") continue;
    const GroupState::Keyword* was = nullptr;
    // s.keywords still holds the keywords from before this save. Only search keywords match, so
    // one that was negative until now counts as added.
    for (const auto& old : s.keywords)
      if (old.type == "manual" && keyword_key(old.keyword) == keyword_key(k.keyword)) was = &old;
    // A stored bid of 100 sent as 120 adds an entry with 120; sent as 100 again, it adds none.
    if (!was || was->pricing != k.pricing)
      bids.push_back({{"group", g.code},
                      {"keyword", keyword_key(k.keyword)},
                      {"day", day},
                      {"bid", k.pricing}});
  }
  // This must follow the loop above, which compares against the old list.
  s.keywords = std::move(kws);
  ++s.saves;
  json stored = group_json(s);
  // group_json leaves the counter out, so it is added here for group() to find at the next save.
  stored["saves"] = s.saves;
  world.set_value(group_key(g.code), stored);
  world.set_value(kBidsKey, bids);
  return std::nullopt;
}

json account_state(World& world, const std::string& login) {
  // Held in a local because the account pointer below refers into this market.
  auto m = world.market();
  const market::Account* a = m->account(login);
  json out = json::array();
  if (!a) return out;
  for (const auto& c : a->campaigns) {
    const CampaignState cs = campaign(world, c);
    json groups = json::array();
    for (const auto& g : c.groups) {
      json d = group_json(group(world, g));
      // The shared shape has no code in it, so the listing adds it to tell the groups apart.
      d["groupcode"] = g.code;
      groups.push_back(d);
    }
    out.push_back(
        {{"campaigncode", c.code}, {"name", cs.name}, {"budget", cs.budget}, {"groups", groups}});
  }
  return out;
}

}  // namespace plumaro::sim::ads_state
