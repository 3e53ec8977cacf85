// The ad change applier: one visit per campaign and per group with queued changes, each typed
// into the portal's edit page, saved, and judged by the portal's own answer read back afterwards.
#include "ads/applier.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "ads/applied_rows.h"
#include "ads/change_kinds.h"
#include "ads/edit_pages.h"
#include "collect/automation_lock.h"
#include "collect/imports.h"
#include "collect/wing_sign_in.h"
#include "common/clock.h"
#include "common/parse.h"
#include "store/dates.h"

namespace plumaro::ads {
namespace {

using json = nlohmann::json;

// One visit of an edit page: the rows it makes, as indexes into the run's rows.
struct Visit {
  std::string campaigncode, groupcode;  // groupcode empty: the campaign's own page
  std::vector<size_t> rows;
};

// The portal's values as text, the way the queue keeps them.
std::string as_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number()) {
    const double d = v.get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d)))
      return std::to_string(static_cast<int64_t>(d));
    return v.dump();
  }
  return v.is_null() ? "" : v.dump();
}

bool same_number(const std::string& wanted, const json& shown) {
  auto a = parse::whole(wanted);
  auto b = parse::whole(as_text(shown));
  return a && b && *a == *b;
}

const json& member(const json& j, const char* name) {
  static const json none;
  return j.is_object() && j.contains(name) ? j[name] : none;
}

// Why a row can never take, found before the page is opened; empty when it may.
std::string impossible(const QueuedChange& row) {
  const std::string& s = row.settype;
  if (s == "campaign_onoff" || s == "group_onoff")
    return "on/off is switched in the portal by hand; drop the entry once done";
  if (!kind_of_settype(s)) return "unknown kind of change \"" + s + "\"";
  if (s == "campaign_name" || s == "group_name")
    return row.toward.empty() ? "the new name is empty" : "";
  if (s == "smarttargeting_onoff" || s == "add_blacklist" || s == "add_searchlist")
    return row.toward == "on" || row.toward == "off" ? "" : "the wanted value is not on or off";
  auto n = parse::whole(row.toward);
  if (!n) return "\"" + row.toward + "\" is not a whole number";
  if (s == "nonkeyword_pricing" && *n < kMinNonSearchBid)
    return "the portal takes no non-search bid below " + std::to_string(kMinNonSearchBid);
  return "";
}

// The value a row changes as the portal shows it in a group detail answer, in the queue's form,
// and a keyword's bid when it is a search keyword there.
struct Shown {
  std::optional<std::string> value;
  std::optional<int64_t> bid;
};

Shown shown_in(const json& detail, const QueuedChange& row) {
  const json& c = member(detail, "campaign");
  const json& g = member(detail, "adGroup");
  const std::string& s = row.settype;
  auto text = [](const json& v) -> std::optional<std::string> {
    if (v.is_null()) return std::nullopt;
    return as_text(v);
  };
  if (s == "campaign_name") return {text(member(c, "name")), std::nullopt};
  if (s == "campaign_budget") return {text(member(c, "calculatedBudget")), std::nullopt};
  if (!g.is_object()) return {};
  if (s == "group_name") return {text(member(g, "name")), std::nullopt};
  if (s == "group_roas") return {text(member(g, "roasTarget")), std::nullopt};
  if (s == "nonkeyword_pricing") return {text(member(g, "price")), std::nullopt};
  if (s == "smarttargeting_pricing") return {text(member(g, "smartTargetingPrice")), std::nullopt};
  if (s == "smarttargeting_onoff")
    return {member(g, "targetKeywordType") == "manual" ? "off" : "on", std::nullopt};
  bool negative = false, search = false;
  std::optional<int64_t> bid;
  const json& keywords = member(g, "keywords");
  if (!keywords.is_array()) return {};
  const std::string key = store::transform_string(row.keyword);
  for (const auto& k : keywords) {
    if (store::transform_string(as_text(member(k, "keyword"))) != key) continue;
    if (member(k, "type") == "blacklist") {
      negative = true;
    } else if (member(k, "type") == "manual") {
      search = true;
      if (auto b = parse::whole(as_text(member(k, "pricing")))) bid = *b;
    }
  }
  if (s == "add_blacklist") return {negative ? "on" : "off", bid};
  if (s == "add_searchlist") return {search ? "on" : "off", bid};
  if (s == "change_cpc") return {search && bid ? std::to_string(*bid) : std::string("0"), bid};
  return {};
}

class Run {
 public:
  Run(std::vector<QueuedChange> rows, std::string run_id)
      : rows_(std::move(rows)), run_id_(std::move(run_id)), shown_(rows_.size()) {
    report_.rows.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
      report_.rows[i] = {rows_[i].campaigncode,
                         rows_[i].groupcode,
                         rows_[i].settype,
                         rows_[i].keyword == kNotKeyword ? "" : rows_[i].keyword,
                         false,
                         ""};
  }

  // Judges every row: impossible ones at once, the others by their campaign's or group's visit.
  void apply(collect::Routine& r, const std::vector<size_t>& possible) {
    r_ = &r;
    std::vector<Visit> visits;
    for (size_t i : possible) {
      const auto& row = rows_[i];
      const bool campaign = row.groupcode == kCampaignChange;
      auto it = std::find_if(visits.begin(), visits.end(), [&](const Visit& v) {
        return v.campaigncode == row.campaigncode &&
               v.groupcode == (campaign ? std::string() : row.groupcode);
      });
      if (it == visits.end())
        it = visits.insert(visits.end(),
                           {row.campaigncode, campaign ? std::string() : row.groupcode, {}});
      it->rows.push_back(i);
    }
    for (const auto& v : visits) visit(v);
  }

  const ApplyReport& report() const { return report_; }

  // Marks a row that cannot take and says why.
  void refuse(size_t i, const std::string& why) {
    report_.rows[i].why = why;
    if (auto s = mark_failed(rows_[i], attempt(i, why)); !s)
      report_.rows[i].why += "; " + s.error();
  }

 private:
  Attempt attempt(size_t i, const std::string& why) const {
    return {run_id_, shown_[i].value, shown_[i].bid, why};
  }

  // Keeps what the portal showed before the visit changed anything.
  void note_shown(const Visit& v, const json& detail) {
    for (size_t i : v.rows) shown_[i] = shown_in(detail, rows_[i]);
  }

  // A visit that breaks off (a page that never shows, a save or read-back that fails) is tried
  // once more from the start: a session that expired signs in again on the way.
  void visit(const Visit& v) {
    std::string error;
    for (int attempt = 0; attempt < 2; ++attempt) {
      why_.clear();
      try {
        if (v.groupcode.empty())
          campaign_visit(v);
        else
          group_visit(v);
        return;
      } catch (const std::exception& e) {
        error = std::string(e.what());
      }
    }
    for (size_t i : v.rows) refuse(i, "not made: " + error);
  }

  // Runs one step of a visit; a failure of the step is the failure of its rows only.
  void step(const std::vector<size_t>& rows, const std::function<void()>& body) {
    if (rows.empty()) return;
    try {
      body();
    } catch (const std::exception& e) {
      for (size_t i : rows)
        if (!why_.count(i)) why_[i] = std::string("the page did not take it: ") + e.what();
    }
  }

  std::vector<size_t> of_kind(const Visit& v, const std::string& settype,
                              const std::string& toward = "") const {
    std::vector<size_t> out;
    for (size_t i : v.rows)
      if (rows_[i].settype == settype && (toward.empty() || rows_[i].toward == toward))
        out.push_back(i);
    return out;
  }

  // Removes a row that the portal shows in effect, marks one it does not.
  void judge(size_t i, bool took, const std::string& shown) {
    if (took) {
      if (auto s = remove_taken(rows_[i], attempt(i, "")); !s) {
        report_.rows[i].why = "took, but " + s.error();
        return;
      }
      report_.rows[i].took = true;
      report_.rows[i].why.clear();
      return;
    }
    auto it = why_.find(i);
    refuse(i, it != why_.end() ? it->second : "the portal shows " + shown + " after saving");
  }

  void campaign_visit(const Visit& v) {
    auto names = of_kind(v, "campaign_name");
    auto budgets = of_kind(v, "campaign_budget");
    // The campaign's values come back only in the detail of one of its groups.
    auto group = readback_group(v.campaigncode);
    if (!group) throw std::runtime_error(group.error());
    if (!*group) {
      for (size_t i : v.rows)
        refuse(i,
               "the store holds no ad group of the campaign to read the portal's values back "
               "from; collect the campaigns first");
      return;
    }
    EditPages page(*r_);
    note_shown(v, page.group_detail(v.campaigncode, **group));
    page.open_campaign(v.campaigncode);
    step(names, [&] { page.type_campaign_name(rows_[names.back()].toward); });
    step(budgets, [&] { page.type_campaign_budget(rows_[budgets.back()].toward); });
    const std::string refused = page.save();
    const json detail = page.group_detail(v.campaigncode, **group);
    const json& c = member(detail, "campaign");
    if (!c.is_object() || !c.contains("name") || !c.contains("calculatedBudget"))
      throw collect::StepError("the group detail after saving carries no campaign values");
    const std::string name = as_text(c["name"]);
    auto budget = parse::whole(as_text(c["calculatedBudget"]));
    if (auto s = store_campaign(
            v.campaigncode, names.empty() ? std::nullopt : std::optional(name),
            budgets.empty() || !budget ? std::nullopt : std::optional<int64_t>(*budget));
        !s)
      throw std::runtime_error(s.error());
    note_refusal(v, refused);
    for (size_t i : names) judge(i, rows_[i].toward == name, "\"" + name + "\"");
    for (size_t i : budgets)
      judge(i, same_number(rows_[i].toward, c["calculatedBudget"]), as_text(c["calculatedBudget"]));
  }

  // A save the portal refused explains every row that did not take for another reason.
  void note_refusal(const Visit& v, const std::string& refused) {
    if (refused.empty()) return;
    for (size_t i : v.rows)
      if (!why_.count(i)) why_[i] = "the portal refused the save: " + refused;
  }

  void group_visit(const Visit& v) {
    const auto names = of_kind(v, "group_name"), roas = of_kind(v, "group_roas"),
               price = of_kind(v, "nonkeyword_pricing"), smart = of_kind(v, "smarttargeting_onoff"),
               smart_price = of_kind(v, "smarttargeting_pricing"),
               neg_off = of_kind(v, "add_blacklist", "off"),
               neg_on = of_kind(v, "add_blacklist", "on"),
               search_off = of_kind(v, "add_searchlist", "off"),
               search_on = of_kind(v, "add_searchlist", "on"), bids = of_kind(v, "change_cpc");
    EditPages page(*r_);
    note_shown(v, page.group_detail(v.campaigncode, v.groupcode));
    page.open_group(v.campaigncode, v.groupcode);

    const bool negatives = !neg_off.empty() || !neg_on.empty();
    const bool searches = !search_off.empty() || !search_on.empty() || !bids.empty();
    auto keywords = [&](const std::vector<size_t>& rows) {
      std::vector<std::string> out;
      for (size_t i : rows) out.push_back(rows_[i].keyword);
      return out;
    };
    std::vector<size_t> all_negative = neg_off, all_search = search_off;
    all_negative.insert(all_negative.end(), neg_on.begin(), neg_on.end());
    all_search.insert(all_search.end(), search_on.begin(), search_on.end());
    all_search.insert(all_search.end(), bids.begin(), bids.end());
    if (negatives) step(all_negative, [&] { page.open_list(KeywordList::negative); });
    if (searches) step(all_search, [&] { page.open_list(KeywordList::search); });

    step(names, [&] { page.type_group_name(rows_[names.back()].toward); });
    step(roas, [&] { page.type_roas(rows_[roas.back()].toward); });
    step(price, [&] { page.type_non_search_bid(rows_[price.back()].toward); });
    step(neg_off, [&] { page.remove_keywords(KeywordList::negative, keywords(neg_off)); });
    step(search_off, [&] { page.remove_keywords(KeywordList::search, keywords(search_off)); });

    // Bids to type, by the portal's form of the keyword: first bids of keywords being added too.
    std::map<std::string, std::string> to_bid;
    for (size_t i : bids) to_bid[store::transform_string(rows_[i].keyword)] = rows_[i].toward;

    step(neg_on, [&] {
      auto left = page.add_negatives(keywords(neg_on));
      for (const auto& [keyword, why] : left)
        for (size_t i : neg_on)
          if (rows_[i].keyword == keyword) why_[i] = why;
    });
    step(search_on, [&] {
      auto left = page.add_searches(keywords(search_on), to_bid);
      for (const auto& [keyword, why] : left)
        for (size_t i : search_on)
          if (rows_[i].keyword == keyword) why_[i] = why;
    });
    step(bids, [&] { page.type_bids(to_bid); });
    step(smart, [&] { page.smart_targeting(rows_[smart.back()].toward == "on"); });
    step(smart_price, [&] { page.type_smart_bid(rows_[smart_price.back()].toward); });
    const std::string refused = page.save();
    const json detail = page.group_detail(v.campaigncode, v.groupcode);
    const json& g = member(detail, "adGroup");
    if (!g.is_object() || !g.contains("keywords") || !g["keywords"].is_array())
      throw collect::StepError("the group detail after saving carries no group");
    // The store shows what the portal holds whether or not the changes took.
    if (auto s = collect::imports::ad_group(detail, r_->account()); !s)
      throw std::runtime_error(s.error());
    note_refusal(v, refused);

    std::set<std::string> negative;
    std::map<std::string, json> search;
    for (const auto& k : g["keywords"]) {
      const std::string key = store::transform_string(as_text(member(k, "keyword")));
      if (member(k, "type") == "blacklist")
        negative.insert(key);
      else if (member(k, "type") == "manual")
        search[key] = member(k, "pricing");
    }
    auto is_negative = [&](size_t i) {
      return negative.count(store::transform_string(rows_[i].keyword)) > 0;
    };
    auto is_search = [&](size_t i) {
      return search.count(store::transform_string(rows_[i].keyword)) > 0;
    };
    for (size_t i : names)
      judge(i, rows_[i].toward == as_text(g["name"]), "\"" + as_text(g["name"]) + "\"");
    for (size_t i : roas)
      judge(i, same_number(rows_[i].toward, g["roasTarget"]), as_text(g["roasTarget"]));
    for (size_t i : price) judge(i, same_number(rows_[i].toward, g["price"]), as_text(g["price"]));
    const std::string targeting = member(g, "targetKeywordType") == "manual" ? "off" : "on";
    for (size_t i : smart) judge(i, rows_[i].toward == targeting, targeting);
    for (size_t i : smart_price)
      judge(i, same_number(rows_[i].toward, g["smartTargetingPrice"]),
            as_text(g["smartTargetingPrice"]));
    for (size_t i : neg_off) judge(i, !is_negative(i), "it still as a negative keyword");
    for (size_t i : neg_on) judge(i, is_negative(i), "it not as a negative keyword");
    for (size_t i : search_off) judge(i, !is_search(i), "it still as a search keyword");
    for (size_t i : search_on) judge(i, is_search(i), "it not as a search keyword");
    for (size_t i : bids) {
      const auto it = search.find(store::transform_string(rows_[i].keyword));
      if (it == search.end())
        judge(i, false, "no search keyword of that name");
      else
        judge(i, same_number(rows_[i].toward, it->second), "the bid " + as_text(it->second));
    }
  }

  collect::Routine* r_ = nullptr;
  std::vector<QueuedChange> rows_;
  std::string run_id_;
  std::vector<Shown> shown_;  // by row: the portal's value before the visit, once read
  ApplyReport report_;
  std::map<size_t, std::string> why_;  // rows of the current visit a step or the portal refused
};

// Names one apply run in the change history: the moment it started and a random part, so two
// runs of the same second stay apart.
std::string run_id(const std::string& account) {
  std::random_device random;
  return clock::format_local(clock::now(), "%Y%m%d-%H%M%S") + "-" + account + "-" +
         std::to_string(random() % 100000);
}

// Frees the automation lock however the run ends.
struct LockHeld {
  ~LockHeld() {
    try {
      (void)collect::end_process();
    } catch (const std::exception&) {
      // The lock goes stale after ten minutes on its own.
    }
  }
};

}  // namespace

Result<ApplyReport> apply_changes(const collect::RunSetup& setup) {
  auto rows = pending_changes(setup.account);
  if (!rows) return rows.failure();
  if (rows->empty()) return ApplyReport{};

  try {
    if (!collect::is_usable("auto"))
      return fail("another run holds the automation lock; try again in a few minutes");
  } catch (const std::exception& e) {
    return fail("the automation lock could not be taken", {e.what()});
  }
  LockHeld lock;

  Run run(*rows, run_id(setup.account));
  std::vector<size_t> possible;
  for (size_t i = 0; i < rows->size(); ++i) {
    std::string why = impossible((*rows)[i]);
    if (why.empty())
      possible.push_back(i);
    else
      run.refuse(i, why);
  }
  if (possible.empty()) return run.report();

  try {
    collect::Browser browser(collect::Profile::applier, setup.browser);
    collect::SignInContext context;
    context.variant = collect::SignInVariant::applier;
    context.code_entry = setup.code_entry;
    context.base_url = setup.portals.wing;
    context.wait_scale = setup.wait_scale;
    context.progress = [](const std::string&) {};
    if (!collect::sign_in(browser, setup.account, setup.password, context))
      return fail("the sign-in to the seller portal failed for " + setup.account +
                  "; nothing was changed");
    collect::Routine routine(browser, setup.account, setup.portals, setup.wait_scale,
                             "광고세팅 변경", "광고세팅 변경");
    EditPages(routine).enter_portal();
    run.apply(routine, possible);
    return run.report();
  } catch (const std::exception& e) {
    return fail("the advertising portal could not be opened; nothing was changed", {e.what()});
  }
}

}  // namespace plumaro::ads
