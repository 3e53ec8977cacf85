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
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "ads/change_list.h"
#include "ads/group_report.h"
#include "ads/queue.h"
#include "ads/summaries.h"
#include "app/routes.h"
#include "common/log.h"
#include "common/parse.h"
#include "keywords/analysis.h"
#include "reports/period.h"
#include "store/dates.h"
#include "store/periods.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

constexpr const char* kDanger = "alert-danger far fa-bell";
constexpr const char* kInfo = "alert-info far fa-bell";
constexpr const char* kApplyDone = "광고세팅 변경프로세스가 완료되었습니다. 확인해주세요.";

// Runs a report operation; a store that cannot be read becomes a failure with the seller's
// message instead of an error page.
Result<ordered_json> run_report(const char* what,
                                const std::function<Result<ordered_json>()>& report) {
  try {
    return report();
  } catch (const std::exception& e) {
    log_error(std::string(what) + " failed: " + e.what());
    return fail("광고 수치를 불러오지 못했습니다. 잠시 후 다시 열어 주세요.");
  }
}

// A table endpoint: {"data": rows}, or no rows and the message (the page shows it).
void answer_table(Page& p, const char* what, const std::function<Result<ordered_json>()>& report) {
  auto rows = run_report(what, report);
  if (rows.ok()) return p.json({{"data", *rows}});
  p.json({{"data", ordered_json::array()}, {"message", rows.error()}});
}

// ---- Period step -----------------------------------------------------------------------------

struct PeriodStep {
  reports::Period period;
  ordered_json vars;  // the period variables every period template receives
};

// The period of the request: the query's choice over the session's previous one, stored back.
// A choice that cannot be worked out keeps the previous period.
PeriodStep period_step(Page& p) {
  Session& s = p.session();
  auto previous = [&](const char* key) {
    return s.data().contains(key) ? s.text(key) : std::string();
  };
  store::QueryArgs query;
  for (const char* key : {"type", "start_date", "end_date", "month", "year"})
    if (p.request().has_param(key)) query[key] = p.query(key);
  store::PeriodChoice choice =
      store::date_select_confirm(query, previous(session_key::start_date),
                                 previous(session_key::end_date), previous(session_key::type));
  auto days_back = [](const std::string& text, int64_t fallback) {
    auto n = parse::whole(text);
    return n.ok() ? *n : fallback;
  };
  auto period = reports::make_period(days_back(choice.start_date, 7), days_back(choice.end_date, 1),
                                     choice.type);
  if (!period.ok()) {
    choice = {"7", "1", "simple"};
    period = reports::Period{};
  }
  s.set(session_key::start_date, choice.start_date);
  s.set(session_key::end_date, choice.end_date);
  s.set(session_key::type, choice.type);

  ordered_json ranges = ordered_json::object();
  try {
    ranges = store::get_date_ranges();
  } catch (const std::exception& e) {
    log_error(std::string("period choices failed: ") + e.what());
  }
  const reports::Period& d = *period;
  ordered_json vars = {
      {"daterange", ranges},
      {"datetype", choice.type},
      {"days_cnt", d.days()},
      {"start_date", choice.start_date},
      {"start_date_str", store::cal_date(d.start)},
      {"end_date", choice.end_date},
      {"end_date_str", store::cal_date(d.end)},
  };
  // The picker marks the chosen entries; mustache cannot compare.
  for (const char* n : {"7", "14", "30", "90"})
    vars["simple_" + std::string(n)] = choice.type == "simple" && choice.start_date == n;
  return {d, std::move(vars)};
}

// The period as the report operations read it from the session (table endpoints).
reports::Period session_period(Page& p) {
  auto n = [&](const char* key, int64_t fallback) {
    auto v = parse::whole(p.session().text(key));
    return v.ok() ? *v : fallback;
  };
  auto period = reports::make_period(n(session_key::start_date, 7), n(session_key::end_date, 1),
                                     p.session().text(session_key::type));
  return period.ok() ? *period : reports::Period{};
}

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

nlohmann::json json_of(const ads::Form& form) {
  nlohmann::json body = nlohmann::json::object();
  for (const auto& [k, v] : form) body[k] = v;
  return body;
}

// The pending changes by key, to tell what a queue operation did.
using Pending =
    std::map<std::tuple<std::string, std::string, std::string, std::string>, std::string>;

std::optional<Pending> pending_changes() {
  try {
    auto rows = ads::table_changeset_list();
    if (!rows.ok()) return std::nullopt;
    Pending out;
    for (const auto& r : *rows)
      out[{r.value("campaigncode", ""), r.value("groupcode", ""), r.value("settype", ""),
           r.value("keyword", "")}] = r["toward"].dump();
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct Refusal {
  const char* word;
  const char* message;
};
constexpr Refusal kRefusals[] = {
    {"cnt_over", "키워드는 그룹마다 500개까지 등록할 수 있어 추가하지 않았습니다."},
    {"before", "이미 이 그룹의 검색 키워드입니다."},
    {"before_black",
     "이 그룹의 제외 키워드입니다. 먼저 제외 키워드에서 삭제한 뒤 검색 키워드로 추가해 주세요."},
    {"before_search",
     "이 그룹의 검색 키워드입니다. 먼저 검색 키워드에서 삭제한 뒤 제외 키워드로 등록해 주세요."},
    {"no",
     "추가 대기 중인 키워드가 아니어서 입찰가를 바꾸지 않았습니다. 먼저 키워드를 추가해 주세요."},
};

// Runs a queue operation and answers what it did:
//   {"answer": queued | replaced | withdrawn | unchanged | refused | fail, "word", "message"};
// a failure also has status 400 (nothing was queued).
void answer_queue(Page& p, const std::function<Result<std::string>()>& op) {
  const auto before = pending_changes();
  Result<std::string> word = fail("");
  try {
    word = op();
  } catch (const std::exception& e) {
    log_error(std::string("queue operation failed: ") + e.what());
    word = fail("변경 목록에 저장하지 못했습니다.");
  }
  if (!word.ok()) {
    return p.json(
        {{"answer", "fail"}, {"word", "fail"}, {"message", "변경하지 않았습니다: " + word.error()}},
        400);
  }
  const auto after = pending_changes();
  int added = 0, replaced = 0, withdrawn = 0;
  if (before && after) {
    for (const auto& [key, toward] : *after) {
      auto it = before->find(key);
      if (it == before->end())
        ++added;
      else if (it->second != toward)
        ++replaced;
    }
    for (const auto& [key, toward] : *before)
      if (!after->count(key)) ++withdrawn;
  }
  for (const Refusal& r : kRefusals) {
    if (*word != r.word) continue;
    std::string message = r.message;
    if (withdrawn > 0) message += " 대기 중이던 삭제는 취소했습니다.";
    return p.json({{"answer", "refused"}, {"word", *word}, {"message", message}});
  }
  std::string answer, message;
  if (added > 0) {
    answer = "queued";
    message = *word == "complete_one"
                  ? "검색 키워드로 추가하도록 변경 목록에 넣었습니다. 제외 키워드는 이미 있거나 "
                    "한도에 차서 등록하지 않았습니다."
                  : "변경 목록에 넣었습니다. 변경 목록에서 적용하면 광고 센터에 반영됩니다.";
  } else if (replaced > 0) {
    answer = "replaced";
    message = "변경 목록에 있던 값을 새 값으로 바꿨습니다.";
  } else if (withdrawn > 0) {
    answer = "withdrawn";
    message = *word == "cancel" ? "대기 중이던 변경을 취소했습니다."
                                : "지금 적용된 값과 같아 대기 중이던 변경을 목록에서 뺐습니다.";
  } else {
    answer = "unchanged";
    message = "바뀐 것이 없습니다. 같은 변경이 이미 목록에 있거나 지금 적용된 값과 같습니다.";
  }
  p.json({{"answer", answer},
          {"word", *word},
          {"message", message},
          {"added", added},
          {"replaced", replaced},
          {"withdrawn", withdrawn}});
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
  auto group = run_report("group_info", [&] { return ads::group_info(groupcode); });
  if (!group.ok()) return group.failure();
  auto cnt = run_report("keyword_cnt", [&] { return ads::keyword_cnt(groupcode); });
  auto campaign = run_report("campaign_info", [&] { return ads::campaign_info(groupcode); });
  return ordered_json{{"groupcode", groupcode},
                      {"group", *group},
                      {"cnt", cnt.ok() ? *cnt : ordered_json::object()},
                      {"campaign_info", campaign.ok() ? *campaign : ordered_json::object()}};
}

constexpr std::pair<const char*, const char*> kGroupTabs[] = {
    {"group_main", "성과 요약"},
    {"group_setting", "설정"},
    {"group_keyword", "결과 키워드"},
    {"group_search_keyword", "검색 키워드"},
    {"group_black_keyword", "제외 키워드"},
    {"group_option", "옵션"},
    {"group_channel", "노출 영역"},
    {"group_rel_keyword", "연관 키워드"},
};

constexpr std::pair<const char*, const char*> kAdsTabs[] = {
    {"ads_main", "광고 요약"},
    {"ads_campaign", "캠페인·그룹"},
    {"ads_prd", "상품별 광고"},
    {"ads_attention_keyword", "낭비 키워드"},
};

template <size_t N>
ordered_json tabs_view(const std::pair<const char*, const char*> (&tabs)[N],
                       const std::string& chosen, const std::string& href) {
  ordered_json out = ordered_json::array();
  for (const auto& [name, label] : tabs)
    out.push_back(
        {{"name", name}, {"label", label}, {"href", href + name}, {"active", chosen == name}});
  return out;
}

bool known_tab(const auto& tabs, const std::string& name) {
  for (const auto& t : tabs)
    if (name == t.first) return true;
  return false;
}

// ---- Apply run -------------------------------------------------------------------------------

// Makes the queued changes of every seller account that has some, in the service's order.
ordered_json apply_run(Page& p, const Services& s) {
  ordered_json missed = ordered_json::array();
  auto pending = run_report("table_changeset_list", [] { return ads::table_changeset_list(); });
  if (!pending.ok()) {
    p.flash(pending.error(), kDanger);
    return missed;
  }
  std::set<std::string> with_changes;
  for (const auto& r : *pending) with_changes.insert(r.value("account", ""));
  if (with_changes.empty()) {
    p.flash("변경 목록이 비어 있어 적용할 것이 없습니다.", kInfo);
    return missed;
  }
  auto accounts =
      call_or(std::optional<std::vector<ServiceAccount>>(), s.rest_api_coupang_accounts);
  if (!accounts) {
    p.flash(
        "판매자 계정 목록을 불러오지 못해 변경을 적용하지 못했습니다. 인터넷 연결을 확인하고 "
        "다시 시도해 주세요.",
        kDanger);
    return missed;
  }
  for (const ServiceAccount& a : *accounts) {
    if (!with_changes.erase(a.account)) continue;  // nothing queued: never signed in to
    auto password = call_or(std::optional<std::string>(), s.decrypt, a.password);
    if (!password) {
      p.flash(a.account + ": 계정 비밀번호를 읽지 못해 변경을 적용하지 못했습니다.", kDanger);
      continue;
    }
    AdApplyAnswer r = call_or(AdApplyAnswer{false, "광고 변경 기능을 사용할 수 없습니다.", 0, {}},
                              s.apply_ad_changes, a.account, *password);
    if (!r.ok)
      r = call_or(AdApplyAnswer{false, "광고 변경 기능을 사용할 수 없습니다.", 0, {}},
                  s.apply_ad_changes, a.account, *password);
    if (!r.ok) {
      p.flash(a.account + ": 변경을 적용하지 못했습니다. " + r.message, kDanger);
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
    p.flash(line, r.missed.empty() ? kInfo : kDanger);
  }
  for (const auto& account : with_changes)
    p.flash(account + ": 판매자 계정 목록에 없는 계정이라 변경을 적용하지 못했습니다.", kDanger);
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
    PeriodStep step = period_step(p);
    const std::string account = selected_account(p);
    ordered_json data = {{"page_name", page}};
    if (page == "ads_main") {
      auto summary =
          run_report("ads_summary", [&] { return ads::ads_summary(account, step.period); });
      if (!summary.ok()) data["message"] = summary.error();
      const ordered_json sm = summary.ok() ? *summary : ordered_json::object();
      data["summary"] = sm.value("total_datas", ordered_json::object());
      data["table_datas"] = sm.value("table_datas", ordered_json::array());
      data["chart_datas"] = chart_view(sm);
      return p.render("ads_report/directory/ads_main.html", with_vars(data, step.vars));
    }
    if (page == "ads_campaign")
      return p.render("ads_report/directory/ads_campaign.html", with_vars(data, step.vars));
    if (page == "ads_attention_keyword") {
      Session& se = p.session();
      const std::string g = p.query("groupcode"), w = p.query("total_waste"),
                        c = p.query("clickcnt");
      const bool all_given = p.request().has_param("groupcode") &&
                             p.request().has_param("total_waste") &&
                             p.request().has_param("clickcnt");
      auto whole = [](const std::string& t, int64_t fallback) {
        auto n = parse::whole(t);
        return n.ok() && *n >= 0 ? *n : fallback;
      };
      se.set(session_key::attention_groupcode, all_given && !g.empty() ? g : "all");
      se.set(session_key::total_waste, all_given ? whole(w, 1000) : 1000);
      se.set(session_key::clickcnt, all_given ? whole(c, 2) : 2);
      auto groups = run_report("return_grouplist", [&] { return ads::return_grouplist(account); });
      const std::string chosen = se.text(session_key::attention_groupcode);
      ordered_json list = groups.ok() ? *groups : ordered_json::array();
      for (auto& g2 : list) g2["selected"] = g2.value("groupcode", "") == chosen;
      data["groups"] = list;
      data["all_selected"] = chosen == "all";
      data["selected_group"] = chosen;
      data["total_waste"] = se.text(session_key::total_waste);
      data["useless_cnt"] = se.text(session_key::clickcnt);
      if (!groups.ok()) data["message"] = groups.error();
      return p.render("ads_report/directory/ads_attention_keyword.html",
                      with_vars(data, step.vars));
    }
    p.render("ads_report/directory/ads_prd.html", with_vars(data, step.vars));
  });

  app.get("/table_attention_keyword_list", [](Page& p) {
    Session& se = p.session();
    ads::WasteFilter filter;
    filter.groupcode = se.text(session_key::attention_groupcode);
    if (filter.groupcode.empty()) filter.groupcode = "all";
    auto w = parse::whole(se.text(session_key::total_waste));
    auto c = parse::whole(se.text(session_key::clickcnt));
    filter.total_waste = w.ok() ? *w : 1000;
    filter.clickcnt = c.ok() ? *c : 2;
    const std::string account = selected_account(p);
    const reports::Period period = session_period(p);
    answer_table(p, "attention_keyword",
                 [&] { return ads::attention_keyword(account, filter, period); });
  });
  app.get("/api_table_grouplist", [](Page& p) {
    const std::string account = selected_account(p);
    const reports::Period period = session_period(p);
    answer_table(p, "table_grouplist", [&] { return ads::table_grouplist(account, period); });
  });
  app.get("/ads_prd_performance_table", [](Page& p) {
    const std::string account = selected_account(p);
    const reports::Period period = session_period(p);
    answer_table(p, "ads_prd_performance_table",
                 [&] { return ads::ads_prd_performance_table(account, period); });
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
      p.flash(header.error(), kDanger);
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
    PeriodStep step = period_step(p);
    auto header = group_header(p);
    if (!header.ok())
      return p.render("ads_report/directory/group_missing.html", {{"message", header.error()}});
    ordered_json data = with_vars(*header, step.vars);
    data["page_name"] = page;
    const std::string groupcode = p.session().text(session_key::groupcode);
    if (page == "group_main") {
      auto summary =
          run_report("group_summary", [&] { return ads::group_summary(groupcode, step.period); });
      if (!summary.ok()) data["message"] = summary.error();
      const ordered_json sm = summary.ok() ? *summary : ordered_json::object();
      data["summary"] = sm.value("total_datas", ordered_json::object());
      data["table_datas"] = sm.value("table_datas", ordered_json::array());
      data["chart_datas"] = chart_view(sm);
    } else if (page == "group_channel") {
      auto table =
          run_report("group_channel", [&] { return ads::group_channel(groupcode, step.period); });
      if (!table.ok()) data["message"] = table.error();
      // Rows of cells; the first row is the header.
      ordered_json head = ordered_json::array(), rows = ordered_json::array();
      if (table.ok() && table->is_array())
        for (size_t i = 0; i < table->size(); ++i) {
          ordered_json cells = ordered_json::array();
          for (const auto& c : (*table)[i])
            cells.push_back(c.is_string() ? c : ordered_json(c.dump()));
          if (i == 0)
            head = cells;
          else
            rows.push_back({{"cells", cells}});
        }
      data["table_head"] = head;
      data["table_datas"] = rows;
    } else if (page == "group_rel_keyword") {
      const bool usable = keyword_services_usable();
      data["is_api_accessible"] = usable ? "yes" : "no";
      data["api_usable"] = usable;
    }
    p.render("ads_report/directory/" + page + ".html", std::move(data));
  });

  auto group_table = [](Page& p, const char* what,
                        Result<ordered_json> (*op)(const std::string&, const reports::Period&)) {
    const std::string groupcode = p.session().text(session_key::groupcode);
    const reports::Period period = session_period(p);
    answer_table(p, what, [&] { return op(groupcode, period); });
  };
  app.get("/table_group_keyword", [group_table](Page& p) {
    group_table(p, "table_groupreport_keyword", &ads::table_groupreport_keyword);
  });
  app.get("/group_option_table", [group_table](Page& p) {
    group_table(p, "group_option_table", &ads::group_option_table);
  });
  app.get("/api_table_groupreport_mannual_keyword", [group_table](Page& p) {
    group_table(p, "table_groupreport_mannual_keyword", &ads::table_groupreport_mannual_keyword);
  });
  app.post("/api_table_groupreport_black_keyword", [](Page& p) {
    const std::string groupcode = p.session().text(session_key::groupcode);
    answer_table(p, "table_groupreport_black_keyword",
                 [&] { return ads::table_groupreport_black_keyword(groupcode); });
  });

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
      Result<std::string> r = fail("");
      try {
        r = ads::add_search_list(groupcode, form);
      } catch (const std::exception& e) {
        log_error(std::string("add_search_list failed: ") + e.what());
        r = fail("변경 목록에 저장하지 못했습니다.");
      }
      std::string word = r.ok() ? *r : "fail";
      std::string message = r.ok() ? "추가하도록 변경 목록에 넣었습니다." : r.error();
      for (const Refusal& f : kRefusals)
        if (word == f.word) message = f.message;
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
    try {
      const Status found = keywords::find_rel_keyword(keyword, s.storefront_search);
      if (!found) {
        log_error("related keywords of " + keyword + ": " + found.error());
        return p.text("fail");
      }
      auto group = run_report("group_info", [&] { return ads::group_info(groupcode); });
      if (!group.ok()) return p.text("fail");
      auto campaign = run_report("campaign_info", [&] { return ads::campaign_info(groupcode); });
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
      p.json({{"status", "success"}, {"data", html}});
    } catch (const std::exception& e) {
      log_error(std::string("related keywords failed: ") + e.what());
      p.text("fail");
    }
  });

  // ---- Queue endpoints ----
  using FormOp = std::function<Result<std::string>(Page&, const ads::Form&)>;
  auto status_op = [](Status (*op)(const ads::Form&)) -> FormOp {
    return [op](Page&, const ads::Form& form) -> Result<std::string> {
      auto st = op(form);
      if (!st.ok()) return st.failure();
      return std::string("true");
    };
  };
  const std::pair<const char*, FormOp> queue_routes[] = {
      {"/api_campaign_name", status_op(&ads::campaign_name)},
      {"/api_campaign_onoff", status_op(&ads::campaign_onoff)},
      {"/api_campaign_budget", status_op(&ads::campaign_budget)},
      {"/api_group_name", status_op(&ads::group_name)},
      {"/api_group_onoff", status_op(&ads::group_onoff)},
      {"/api_group_roas", status_op(&ads::group_roas)},
      {"/api_smarttargeting_onoff", status_op(&ads::smarttargeting_onoff)},
      {"/api_smarttargeting_pricing", status_op(&ads::smarttargeting_pricing)},
      {"/api_nonkeyword_pricing", status_op(&ads::nonkeyword_pricing)},
      {"/api_cancel_cpc_change", status_op(&ads::cancel_cpc_change)},
      {"/api_groupreport_cpc_change",
       [](Page&, const ads::Form& f) { return ads::groupreport_cpc_change(f); }},
      {"/attention_keyword_cpc",
       [](Page&, const ads::Form& f) { return ads::groupreport_cpc_change(f); }},
      {"/attention_another_keyword_cpc",
       [](Page&, const ads::Form& f) { return ads::groupreport_cpc_change(f); }},
      {"/api_many_groupreport_cpc_change",
       [](Page&, const ads::Form& f) -> Result<std::string> {
         auto st = ads::many_groupreport_cpc_change(json_of(f));
         if (!st.ok()) return st.failure();
         return std::string("true");
       }},
      {"/api_add_blacklist", [](Page&, const ads::Form& f) { return ads::add_blacklist(f); }},
      {"/api_search_keyword",
       [](Page& p, const ads::Form& f) -> Result<std::string> {
         const std::string g = p.session().text(session_key::groupcode);
         if (g.empty()) return fail("광고 그룹을 먼저 골라 주세요.");
         return ads::add_search_list(g, f);
       }},
      {"/api_search_keyword_in_attention",
       [](Page&, const ads::Form& f) { return ads::add_search_list("", f); }},
      {"/api_search_keyword_another",
       [](Page&, const ads::Form& f) { return ads::add_search_list_to_another(f); }},
      {"/api_groupreport_resultkeyword_change_cpc",
       [](Page& p, const ads::Form& f) -> Result<std::string> {
         const std::string g = p.session().text(session_key::groupcode);
         if (g.empty()) return fail("광고 그룹을 먼저 골라 주세요.");
         auto st = ads::groupreport_resultkeyword_change_cpc(g, f);
         if (!st.ok()) return st.failure();
         return std::string("true");
       }},
  };
  for (const auto& [path, op] : queue_routes)
    app.post(path, [op = op](Page& p) {
      const ads::Form form = form_of(p);
      answer_queue(p, [&] { return op(p, form); });
    });

  // ---- Change list and apply run ----
  app.get_post("/todolist", [](Page& p) { render_todolist(p); });
  app.get("/api_table_changeset_list", [](Page& p) {
    answer_table(p, "table_changeset_list", [] { return ads::table_changeset_list(); });
  });
  app.post("/api_delete_change_list", [](Page& p) {
    Status done = fail("");
    try {
      done = ads::delete_change_list(form_of(p));
    } catch (const std::exception& e) {
      log_error(std::string("delete_change_list failed: ") + e.what());
      done = fail("변경 목록에서 지우지 못했습니다.");
    }
    if (done.ok())
      p.flash("변경 목록에서 지웠습니다.", kInfo);
    else
      p.flash("변경 목록에서 지우지 못했습니다: " + done.error(), kDanger);
    render_todolist(p);
  });
  app.get("/change_ads_loading", [](Page& p) { p.render("load_page/change_ads.html"); });
  app.get_post("/api_change_scr", [&s](Page& p) {
    ordered_json missed = apply_run(p, s);
    render_todolist(p, {{"missed", missed}, {"after_run", true}});
  });

  app.add_menu({"광고", "광고 리포트", "fa-solid fa-bullhorn", "/ads", 300, {"/ads", "/group"}});
  app.add_menu({"광고", "변경 목록", "fa-solid fa-list-check", "/todolist", 310, {"/todolist"}});
}

}  // namespace plumaro::app
