// The ads pages: the ads report of the selected account, the report of one ad group with its
// tabs, the endpoints through which the pages queue changes, the change list and the run that
// makes the queued changes in the advertising portal.
//
// Figures come from the ads report operations (the ones `plumaroctl report` runs) and changes go
// through the queue operations; the routes keep the session's choices and turn each answer into
// what the page shows. A queue endpoint always says what became of the change (queued, replaced,
// withdrawn, unchanged, refused with its reason) and answers a failure with a failing status, so a
// page never reports a change that was not made.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "ads/change_kinds.h"
#include "ads/change_list.h"
#include "ads/group_report.h"
#include "ads/history.h"
#include "ads/queue.h"
#include "ads/summaries.h"
#include "app/operations.h"
#include "app/period_picker.h"
#include "app/route_rows.h"
#include "app/routes.h"
#include "common/log.h"
#include "common/numfmt.h"
#include "common/parse.h"
#include "keywords/analysis.h"
#include "reports/period.h"
#include "store/dates.h"
#include "store/periods.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

constexpr const char* kApplyDone = "광고세팅 변경프로세스가 완료되었습니다. 확인해주세요.";

// A table endpoint: {"data": rows}, or no rows and the message (the page shows it).
void answer_table(Page& p, const Result<ordered_json>& rows) {
  if (rows.ok()) return p.json({{"data", *rows}});
  p.json({{"data", ordered_json::array()}, {"message", rows.error()}});
}

// The ads pages take every period the reports take (a year view ends on the 31st of December).
constexpr PeriodReach kReach = PeriodReach::any_day;

ordered_json with_vars(ordered_json data, const ordered_json& vars) {
  for (auto it = vars.begin(); it != vars.end(); ++it) data[it.key()] = it.value();
  return data;
}

// Chart data travel in an attribute as JSON text; the template escapes it like any other text.
ordered_json chart_view(const ordered_json& summary) {
  return summary.contains("chart_datas") ? ordered_json(summary["chart_datas"].dump())
                                         : ordered_json("{}");
}

// ---- Queue answers ---------------------------------------------------------------------------

// The form of a queue request: its fields, or the members of a JSON body as texts.
ads::Form form_of(const Page& p) {
  ads::Form form;
  const httplib::Request& req = p.request();
  if (req.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
    const auto body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_object())
      for (auto it = body.begin(); it != body.end(); ++it)
        form[it.key()] = it->is_string() ? it->get<std::string>() : it->dump();
    return form;
  }
  for (const auto& [name, value] : req.params) form.emplace(name, value);
  return form;
}

// The change list after a drop, with the drop's failure flashed.
void render_todolist(Page& p, ordered_json data = ordered_json::object()) {
  data["missed_json"] = data.contains("missed") ? data["missed"].dump() : std::string("[]");
  p.render("todolist.html", std::move(data));
}

// The session's group code as a query value (codes are digits; anything else is encoded).
std::string groupcode_param(Page& p) {
  std::string out;
  for (unsigned char c : p.session().text(session_key::groupcode)) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// ---- Ad group header -------------------------------------------------------------------------

// The group of the session with its header records; a failure when there is none or it is
// unknown.
Result<ordered_json> group_header(Page& p) {
  const std::string groupcode = p.session().text(session_key::groupcode);
  if (groupcode.empty()) return fail("광고 그룹을 먼저 골라 주세요.");
  const Args group_args = {{"groupcode", groupcode}};
  auto group = call("group_info", group_args);
  if (!group.ok()) return group.failure();
  auto cnt = call("keyword_cnt", group_args);
  auto campaign = call("campaign_info", group_args);
  return ordered_json{{"groupcode", groupcode},
                      {"group", *group},
                      {"cnt", cnt.ok() ? *cnt : ordered_json::object()},
                      {"campaign_info", campaign.ok() ? *campaign : ordered_json::object()}};
}

// ---- Tabs ------------------------------------------------------------------------------------

// What a tab adds to the page's data over the period: its own records (nullptr: none, the
// tab's scripts load its tables).
using TabFill = void (*)(Page&, const reports::Period&, ordered_json& data);

struct Tab {
  const char* name;  // the page_name, and the template ads_report/directory/<name>.html
  const char* label;
  TabFill fill;
};

// A summary operation's record as the summary tabs show it.
void summary_view(const Result<ordered_json>& summary, ordered_json& data) {
  if (!summary.ok()) data["message"] = summary.error();
  const ordered_json sm = summary.ok() ? *summary : ordered_json::object();
  data["summary"] = sm.value("total_datas", ordered_json::object());
  data["table_datas"] = sm.value("table_datas", ordered_json::array());
  data["chart_datas"] = chart_view(sm);
}

void ads_summary_tab(Page& p, const reports::Period& period, ordered_json& data) {
  summary_view(call("ads_summary", with_period(period, {{"account", selected_account(p)}})), data);
}

// The wasted-keyword tab keeps its filter (group, least cost, least clicks) in the session when
// the query gives all three; the table endpoint reads it from there.
void waste_tab(Page& p, const reports::Period&, ordered_json& data) {
  Session& se = p.session();
  const std::string g = p.query("groupcode"), w = p.query("total_waste"), c = p.query("clickcnt");
  const bool all_given = p.request().has_param("groupcode") &&
                         p.request().has_param("total_waste") && p.request().has_param("clickcnt");
  se.set(session_key::attention_groupcode, all_given && !g.empty() ? g : "all");
  se.set(session_key::total_waste, all_given ? parse::whole_or(w, 1000, 0) : 1000);
  se.set(session_key::clickcnt, all_given ? parse::whole_or(c, 2, 0) : 2);
  auto groups = call("return_grouplist", {{"account", selected_account(p)}});
  const std::string chosen = se.text(session_key::attention_groupcode);
  ordered_json list = groups.ok() ? *groups : ordered_json::array();
  for (auto& g2 : list) g2["selected"] = g2.value("groupcode", "") == chosen;
  data["groups"] = list;
  data["all_selected"] = chosen == "all";
  data["selected_group"] = chosen;
  data["total_waste"] = se.text(session_key::total_waste);
  data["useless_cnt"] = se.text(session_key::clickcnt);
  if (!groups.ok()) data["message"] = groups.error();
}

void group_summary_tab(Page& p, const reports::Period& period, ordered_json& data) {
  summary_view(call("group_summary",
                    with_period(period, {{"groupcode", p.session().text(session_key::groupcode)}})),
               data);
}

// The placements table as rows of cells; the operation's first row is the header.
void group_channel_tab(Page& p, const reports::Period& period, ordered_json& data) {
  auto table = call("group_channel",
                    with_period(period, {{"groupcode", p.session().text(session_key::groupcode)}}));
  if (!table.ok()) data["message"] = table.error();
  ordered_json head = ordered_json::array(), rows = ordered_json::array();
  if (table.ok() && table->is_array())
    for (size_t i = 0; i < table->size(); ++i) {
      ordered_json cells = ordered_json::array();
      for (const auto& c : (*table)[i]) cells.push_back(c.is_string() ? c : ordered_json(c.dump()));
      if (i == 0)
        head = cells;
      else
        rows.push_back({{"cells", cells}});
    }
  data["table_head"] = head;
  data["table_datas"] = rows;
}

// ---- Change history --------------------------------------------------------------------------

// The history operation's record as the history tables show it: the figures also as display
// texts, the verdict in words. Everything else is shown as the operation gave it (escaped).
ordered_json history_view(const Result<ordered_json>& history) {
  ordered_json out = {{"changes", ordered_json::array()},
                      {"groups", ordered_json::array()},
                      {"total", ordered_json::object()}};
  if (!history.ok()) {
    out["message"] = history.error();
    return out;
  }
  out = *history;
  static const std::map<std::string, const char*> kVerdict = {{"raised", "ROAS 상승"},
                                                              {"lowered", "ROAS 하락"},
                                                              {"even", "ROAS 같음"},
                                                              {"open", "판단 보류 (기간 부족)"}};
  for (auto& c : out["changes"]) {
    c["failed"] = c["outcome"] == "failed";
    c["before_from_queue"] = c["before_from"] == "queue";
    c["queued"] = c["queuedat"] == "" ? ordered_json() : c["queuedat"];
    if (!c["effect"].is_object()) continue;
    auto& e = c["effect"];
    e["verdict"] = kVerdict.at(e["roas"].get<std::string>());
    e["raised"] = e["roas"] == "raised";
    e["lowered"] = e["roas"] == "lowered";
    for (const char* side : {"before", "after"}) {
      auto& w = e[side];
      for (const char* k :
           {"impressioncnt", "clickcnt", "adscost", "adsorderq", "adsorderamount", "cpc"})
        w[std::string(k) + "_text"] = numfmt::F(w[k].get<int64_t>());
      w["roas_text"] = numfmt::F(w["roas"].get<double>());
    }
  }
  out["has_changes"] = !out["changes"].empty();
  return out;
}

void group_history_tab(Page& p, const reports::Period&, ordered_json& data) {
  data["history"] = history_view(
      call("ad_change_history", {{"groupcode", p.session().text(session_key::groupcode)}}));
}

void rel_keyword_tab(Page&, const reports::Period&, ordered_json& data) {
  const bool usable = keyword_services_usable();
  data["is_api_accessible"] = usable ? "yes" : "no";
  data["api_usable"] = usable;
}

constexpr Tab kGroupTabs[] = {
    {"group_main", "성과 요약", &group_summary_tab},
    {"group_setting", "설정", nullptr},
    {"group_keyword", "결과 키워드", nullptr},
    {"group_search_keyword", "검색 키워드", nullptr},
    {"group_black_keyword", "제외 키워드", nullptr},
    {"group_option", "옵션", nullptr},
    {"group_channel", "노출 영역", &group_channel_tab},
    {"group_rel_keyword", "연관 키워드", &rel_keyword_tab},
    {"group_history", "변경 이력", &group_history_tab},
};

constexpr Tab kAdsTabs[] = {
    {"ads_main", "광고 요약", &ads_summary_tab},
    {"ads_campaign", "캠페인·그룹", nullptr},
    {"ads_prd", "상품별 광고", nullptr},
    {"ads_attention_keyword", "낭비 키워드", &waste_tab},
};

template <size_t N>
ordered_json tabs_view(const Tab (&tabs)[N], const std::string& chosen, const std::string& href) {
  ordered_json out = ordered_json::array();
  for (const Tab& t : tabs)
    out.push_back({{"name", t.name},
                   {"label", t.label},
                   {"href", href + t.name},
                   {"active", chosen == t.name}});
  return out;
}

template <size_t N>
const Tab* find_tab(const Tab (&tabs)[N], const std::string& name) {
  for (const Tab& t : tabs)
    if (name == t.name) return &t;
  return nullptr;
}

template <size_t N>
bool known_tab(const Tab (&tabs)[N], const std::string& name) {
  return find_tab(tabs, name) != nullptr;
}

// Renders the tab's template with `data`, the tab's records and the period's variables.
void render_tab(Page& p, const Tab& tab, const PeriodStep& step, ordered_json data) {
  if (tab.fill != nullptr) tab.fill(p, step.period, data);
  p.render(std::string("ads_report/directory/") + tab.name + ".html",
           with_vars(std::move(data), step.vars));
}

// ---- Data routes ----------------------------------------------------------------------------

using enum Methods;
constexpr ArgFrom kSessionGroup = {From::session, "groupcode", session_key::groupcode};
constexpr ArgFrom kPeriod = {From::period_any_day};

// The group's tables: the session's group, over the session's period but for the excluded
// keywords.
constexpr DataRoute kGroupTables[] = {
    {"/table_group_keyword", get, "table_groupreport_keyword", {kSessionGroup, kPeriod}},
    {"/group_option_table", get, "group_option_table", {kSessionGroup, kPeriod}},
    {"/api_table_groupreport_mannual_keyword",
     get,
     "table_groupreport_mannual_keyword",
     {kSessionGroup, kPeriod}},
    {"/api_table_groupreport_black_keyword",
     post,
     "table_groupreport_black_keyword",
     {kSessionGroup}},
};

// ---- Apply run -------------------------------------------------------------------------------

// Makes the queued changes of every seller account that has some, in the service's order.
ordered_json apply_run(Page& p, const Services& s) {
  ordered_json missed = ordered_json::array();
  auto pending = run_step("table_changeset_list", [] { return ads::table_changeset_list(); });
  if (!pending.ok()) {
    flash(p, pending.error(), FlashStyle::danger);
    return missed;
  }
  std::set<std::string> with_changes;
  for (const auto& r : *pending) with_changes.insert(r.value("account", ""));
  if (with_changes.empty()) {
    flash(p, "변경 목록이 비어 있어 적용할 것이 없습니다.", FlashStyle::info);
    return missed;
  }
  auto accounts =
      call_or(std::optional<std::vector<ServiceAccount>>(), s.rest_api_coupang_accounts);
  if (!accounts) {
    flash(p,
          "판매자 계정 목록을 불러오지 못해 변경을 적용하지 못했습니다. 인터넷 연결을 확인하고 "
          "다시 시도해 주세요.",
          FlashStyle::danger);
    return missed;
  }
  for (const ServiceAccount& a : *accounts) {
    if (!with_changes.erase(a.account)) continue;  // nothing queued: never signed in to
    auto password = call_or(std::optional<std::string>(), s.decrypt, a.password);
    if (!password) {
      flash(p, a.account + ": 계정 비밀번호를 읽지 못해 변경을 적용하지 못했습니다.",
            FlashStyle::danger);
      continue;
    }
    AdApplyAnswer r = call_or(AdApplyAnswer{false, "광고 변경 기능을 사용할 수 없습니다.", 0, {}},
                              s.apply_ad_changes, a.account, *password);
    if (!r.ok)
      r = call_or(AdApplyAnswer{false, "광고 변경 기능을 사용할 수 없습니다.", 0, {}},
                  s.apply_ad_changes, a.account, *password);
    if (!r.ok) {
      flash(p, a.account + ": 변경을 적용하지 못했습니다. " + r.message, FlashStyle::danger);
      continue;
    }
    for (const auto& m : r.missed)
      missed.push_back({{"account", a.account},
                        {"campaigncode", m.campaigncode},
                        {"groupcode", m.groupcode},
                        {"settype", m.settype},
                        {"keyword", m.keyword},
                        {"why", m.why}});
    std::string line = a.account + ": 변경 " + std::to_string(r.took) + "건을 적용했습니다.";
    if (!r.missed.empty())
      line += " " + std::to_string(r.missed.size()) + "건은 적용되지 않아 목록에 남았습니다.";
    flash(p, line, r.missed.empty() ? FlashStyle::info : FlashStyle::danger);
  }
  for (const auto& account : with_changes)
    flash(p, account + ": 판매자 계정 목록에 없는 계정이라 변경을 적용하지 못했습니다.",
          FlashStyle::danger);
  if (s.send_window_message) {
    try {
      s.send_window_message(kApplyDone);
    } catch (const std::exception& e) {
      log_error(std::string("apply notification failed: ") + e.what());
    }
  }
  return missed;
}

}  // namespace

void register_ads_routes(WebApp& app, const Services& services) {
  const Services& s = services;

  // ---- Ads report of the account ----
  app.get("/ads", [](Page& p) {
    std::string page = p.query("page_name");
    if (!known_tab(kAdsTabs, page)) page = "ads_main";
    p.session().set(session_key::page_name, page);
    p.render("ads_report/ads.html", {{"selected_account", selected_account(p)},
                                     {"page_name", page},
                                     {"fragment", "/ads_main"},
                                     {"tabs", tabs_view(kAdsTabs, page, "/ads?page_name=")}});
  });

  app.get("/ads_main", [](Page& p) {
    std::string page = p.query("page_name");
    if (page.empty()) page = p.session().text(session_key::page_name);
    if (page.empty()) page = "ads_main";
    p.session().set(session_key::page_name, page);
    // A page name of no tab shows the product tab (an old bookmark), under its own name.
    const Tab* tab = find_tab(kAdsTabs, page);
    render_tab(p, tab != nullptr ? *tab : *find_tab(kAdsTabs, "ads_prd"), period_step(p, kReach),
               {{"page_name", page}});
  });

  app.get("/table_attention_keyword_list", [](Page& p) {
    Session& se = p.session();
    std::string groupcode = se.text(session_key::attention_groupcode);
    if (groupcode.empty()) groupcode = "all";
    answer_table(p,
                 call("attention_keyword",
                      with_period(session_period(p, kReach),
                                  {{"account", selected_account(p)},
                                   {"groupcode", groupcode},
                                   {"total_waste", std::to_string(parse::whole_or(
                                                       se.text(session_key::total_waste), 1000))},
                                   {"clickcnt", std::to_string(parse::whole_or(
                                                    se.text(session_key::clickcnt), 2))}})));
  });
  app.get("/api_table_grouplist", [](Page& p) {
    answer_table(p, call("table_grouplist", with_period(session_period(p, kReach),
                                                        {{"account", selected_account(p)}})));
  });
  app.get("/ads_prd_performance_table", [](Page& p) {
    answer_table(p,
                 call("ads_prd_performance_table",
                      with_period(session_period(p, kReach), {{"account", selected_account(p)}})));
  });

  // ---- One ad group ----
  app.get_post("/group", [](Page& p) {
    const std::string groupcode = p.query("groupcode");
    if (!groupcode.empty()) {
      p.session().set(session_key::groupcode, groupcode);
      const std::string page = p.query("page_name");
      if (known_tab(kGroupTabs, page)) p.session().set(session_key::group_page_name, page);
    }
    auto header = group_header(p);
    if (!header.ok()) {
      flash(p, header.error(), FlashStyle::danger);
      return p.redirect("/ads?page_name=ads_campaign");
    }
    std::string page = p.session().text(session_key::group_page_name);
    if (!known_tab(kGroupTabs, page)) page = "group_main";
    ordered_json data = *header;
    data["selected_account"] = selected_account(p);
    data["page_name"] = page;
    data["fragment"] = "/group_report";
    data["tabs"] =
        tabs_view(kGroupTabs, page, "/group?groupcode=" + groupcode_param(p) + "&page_name=");
    p.render("ads_report/group.html", std::move(data));
  });

  app.get_post("/group_report", [](Page& p) {
    std::string page = p.query("page_name");
    if (page.empty()) page = p.session().text(session_key::group_page_name);
    if (!known_tab(kGroupTabs, page)) page = "group_main";
    p.session().set(session_key::group_page_name, page);
    PeriodStep step = period_step(p, kReach);
    auto header = group_header(p);
    if (!header.ok())
      return p.render("ads_report/directory/group_missing.html", {{"message", header.error()}});
    ordered_json data = *header;
    data["page_name"] = page;
    render_tab(p, *find_tab(kGroupTabs, page), step, std::move(data));
  });

  register_rows(app, kGroupTables);

  // The manual keyword page: one keyword a line, each queued with the bid.
  app.get_post("/add_group_search_keyword", [](Page& p) {
    ordered_json data = {{"msg", ""}, {"results", ordered_json::array()}};
    auto header = group_header(p);
    if (header.ok()) data.update(*header);
    if (!p.is_post())
      return p.render("ads_report/directory/group_search_keyword_manual_add.html", std::move(data));
    if (!header.ok()) {
      data["msg"] = "fail";
      data["message"] = header.error();
      return p.render("ads_report/directory/group_search_keyword_manual_add.html", std::move(data));
    }
    const std::string groupcode = p.session().text(session_key::groupcode);
    std::istringstream lines(p.form("keyword"));
    std::string msg;
    for (std::string line; std::getline(lines, line);) {
      if (store::transform_string(line).empty()) continue;
      ads::Form form = {{"onoff", "on"}, {"keyword", line}, {"cpc", p.form("cpc")}};
      const auto r = run_step(
          "add_search_list", [&] { return ads::add_search_list(groupcode, form); },
          "변경 목록에 저장하지 못했습니다.");
      std::string word = r.ok() ? *r : "fail";
      std::string message = r.ok() ? "추가하도록 변경 목록에 넣었습니다." : r.error();
      if (const char* refusal = ads::refusal_message(word)) message = refusal;
      if (r.ok() && word != "cnt_over" && word != "before" && word != "before_black")
        word = "success";
      if (msg.empty() || word != "success") msg = word;
      data["results"].push_back(
          {{"keyword", line}, {"ok", word == "success"}, {"word", word}, {"message", message}});
    }
    if (msg.empty()) {
      msg = "fail";
      data["message"] = "추가할 키워드를 한 줄에 하나씩 적어 주세요.";
    }
    data["msg"] = msg;
    data["has_results"] = !data["results"].empty();
    p.render("ads_report/directory/group_search_keyword_manual_add.html", std::move(data));
  });

  // Related keywords of a typed keyword beside the session group's own keywords. The page is
  // told "fail" as a plain text when the keyword services could not answer.
  app.post("/find_rel_keyword", [&s](Page& p) {
    const std::string keyword = keywords::normalize_keyword(p.form("target_keyword"));
    p.session().set(session_key::target_keyword, keyword);
    const std::string groupcode = p.session().text(session_key::groupcode);
    if (keyword.empty() || groupcode.empty()) return p.text("fail");
    // Any failure is told as "fail"; its reason goes to the log.
    auto answer = run_step("find_rel_keyword", [&]() -> Result<ordered_json> {
      const Status found = keywords::find_rel_keyword(keyword, s.storefront_search);
      if (!found) {
        log_error("related keywords of " + keyword + ": " + found.error());
        return found.failure();
      }
      auto group = call("group_info", {{"groupcode", groupcode}});
      if (!group.ok()) return group.failure();
      auto campaign = call("campaign_info", {{"groupcode", groupcode}});
      ordered_json rows = keywords::rel_keyword_analysis(keyword, groupcode);
      name_keyword_kinds(rows);
      for (auto& row : rows) {
        // Mustache sections take booleans; the services answer 1 or 0.
        row["is_blacklist"] = row["is_blacklist"] == 1;
        row["is_manual"] = row["is_manual"] == 1;
        row["is_new"] = !row["is_blacklist"].get<bool>() && !row["is_manual"].get<bool>();
      }
      const ordered_json figures = keywords::search_result(keyword);
      const std::string html = p.app().templates().render(
          "ads_report/directory/group_rel_keyword_result.html",
          {{"target_keyword", figures},
           {"has_figures", !figures.empty()},
           {"keyword_text", keyword},
           {"rel_keywords", rows},
           {"has_rel_keywords", !rows.empty()},
           {"group", *group},
           {"campaign_info", campaign.ok() ? *campaign : ordered_json::object()}});
      return ordered_json{{"status", "success"}, {"data", html}};
    });
    if (!answer) return p.text("fail");
    p.json(*answer);
  });

  // ---- Queue endpoints ----
  // Each queues a change by the queue's operation and answers what became of it (ads::answer_json:
  // queued, replaced, withdrawn, unchanged, refused with its reason), the same answer
  // `plumaroctl ads queue` prints; a failure also answers status 400 (nothing was queued).
  // path, queue operation, whether the session's ad group completes the form.
  struct QueueRoute {
    const char* path;
    const char* operation;
    bool session_group;
  };
  static constexpr QueueRoute kQueueRoutes[] = {
      {"/api_campaign_name", "campaign_name", false},
      {"/api_campaign_onoff", "campaign_onoff", false},
      {"/api_campaign_budget", "campaign_budget", false},
      {"/api_group_name", "group_name", false},
      {"/api_group_onoff", "group_onoff", false},
      {"/api_group_roas", "group_roas", false},
      {"/api_smarttargeting_onoff", "smarttargeting_onoff", false},
      {"/api_smarttargeting_pricing", "smarttargeting_pricing", false},
      {"/api_nonkeyword_pricing", "nonkeyword_pricing", false},
      {"/api_cancel_cpc_change", "cancel_cpc_change", false},
      {"/api_groupreport_cpc_change", "groupreport_cpc_change", false},
      {"/attention_keyword_cpc", "groupreport_cpc_change", false},
      {"/attention_another_keyword_cpc", "groupreport_cpc_change", false},
      {"/api_many_groupreport_cpc_change", "many_groupreport_cpc_change", false},
      {"/api_add_blacklist", "add_blacklist", false},
      {"/api_search_keyword", "add_search_list", true},
      {"/api_search_keyword_in_attention", "add_search_list", false},
      {"/api_search_keyword_another", "add_search_list_to_another", false},
      {"/api_groupreport_resultkeyword_change_cpc", "groupreport_resultkeyword_change_cpc", true},
  };
  for (const QueueRoute& r : kQueueRoutes)
    app.post(r.path, [&r](Page& p) {
      ads::Form form = form_of(p);
      Result<ads::QueueAnswer> answer = fail("광고 그룹을 먼저 골라 주세요.");
      const std::string group = p.session().text(session_key::groupcode);
      if (r.session_group) form["groupcode"] = group;
      if (!r.session_group || !group.empty())
        answer = run_step(
            r.operation, [&] { return ads::queue(r.operation, form); },
            "변경 목록에 저장하지 못했습니다.");
      p.json(ads::answer_json(answer), answer ? 200 : 400);
    });

  // ---- Change history of the account ----
  // Filters from the query (group, keyword, applied days, kind, days compared); the selected
  // account's changes only.
  app.get("/ad_history", [](Page& p) {
    Args args = {{"account", selected_account(p)}};
    ordered_json filter = ordered_json::object();
    for (const char* name : {"groupcode", "keyword", "from", "to", "kind", "days"}) {
      const std::string v = p.query(name);
      filter[name] = v;
      if (!v.empty()) args[name] = v;
    }
    ordered_json data = {{"filter", filter}, {"selected_account", selected_account(p)}};
    data["history"] = history_view(call("ad_change_history", args));
    auto groups = call("return_grouplist", {{"account", selected_account(p)}});
    ordered_json group_list = groups.ok() ? *groups : ordered_json::array();
    for (auto& g : group_list) g["selected"] = g.value("groupcode", "") == p.query("groupcode");
    data["groups"] = group_list;
    ordered_json kinds = ordered_json::array();
    for (const auto& k : ads::change_kinds())
      kinds.push_back({{"settype", std::string(k.settype)},
                       {"label", std::string(k.label)},
                       {"selected", p.query("kind") == k.settype}});
    data["kinds"] = kinds;
    p.render("ads_report/history.html", std::move(data));
  });
  // Queues the inverse of one change of the history; answers as the queue endpoints do.
  app.post("/api_undo_change", [](Page& p) {
    const ads::Form form = form_of(p);
    const auto id = form.count("id") ? parse::whole(form.at("id")) : Result<int64_t>(fail("no id"));
    Result<ads::QueueAnswer> answer = fail("되돌릴 변경을 고르지 않았습니다.");
    if (id.ok())
      answer = run_step(
          "undo_change", [&] { return ads::undo_change(*id); }, "변경 목록에 저장하지 못했습니다.");
    p.json(ads::answer_json(answer), answer ? 200 : 400);
  });

  // ---- Change list and apply run ----
  app.get_post("/todolist", [](Page& p) { render_todolist(p); });
  app.get("/api_table_changeset_list", [](Page& p) {
    answer_table(p, run_step("table_changeset_list", [] { return ads::table_changeset_list(); }));
  });
  app.post("/api_delete_change_list", [](Page& p) {
    const Status done = run_step(
        "delete_change_list", [&] { return ads::delete_change_list(form_of(p)); },
        "변경 목록에서 지우지 못했습니다.");
    if (done.ok())
      flash(p, "변경 목록에서 지웠습니다.", FlashStyle::info);
    else
      flash(p, "변경 목록에서 지우지 못했습니다: " + done.error(), FlashStyle::danger);
    render_todolist(p);
  });
  app.get("/change_ads_loading", [](Page& p) { p.render("load_page/change_ads.html"); });
  app.get_post("/api_change_scr", [&s](Page& p) {
    ordered_json missed = apply_run(p, s);
    render_todolist(p, {{"missed", missed}, {"after_run", true}});
  });

  app.add_menu({"광고", "광고 리포트", "fa-solid fa-bullhorn", "/ads", 300, {"/ads", "/group"}});
  app.add_menu({"광고", "변경 목록", "fa-solid fa-list-check", "/todolist", 310, {"/todolist"}});
  app.add_menu(
      {"광고", "변경 이력", "fa-solid fa-clock-rotate-left", "/ad_history", 320, {"/ad_history"}});
}

}  // namespace plumaro::app
