// The product list with its costs and the cost workbook, the product report hub with the
// rankings, the watch lists and the period reports. The routes only choose the account, the
// period and the list; every figure and display text comes from the report operations (the ones
// `plumaroctl report` runs).
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/operations.h"
#include "app/period_picker.h"
#include "app/product_pages.h"
#include "app/route_rows.h"
#include "app/routes.h"
#include "importers/costs.h"
#include "reports/margin_model.h"
#include "reports/period_reports.h"
#include "reports/product_detail.h"
#include "reports/watch_lists.h"

namespace plumaro::app {
using nlohmann::ordered_json;
using products::answer_data;
using products::take_or_flash;

namespace {

// ---- Rankings ------------------------------------------------------------------------------

struct Column {
  const char* key;
  const char* label;
};

// A ranking's card: its route, its name (the operation and the template are "rank_" and
// "top_rank_" with it), its card title and the figures it shows.
struct RankingPage {
  const char* path;
  const char* name;
  const char* title;
  std::array<Column, 2> columns;
};
constexpr RankingPage kRankings[] = {
    {"/rank_amount", "amount", "매출 TOP", {{{"total_amount", "매출(원)"}, {"orderq", "판매수"}}}},
    {"/rank_margin",
     "margin",
     "마진 TOP",
     {{{"total_margin", "마진(원)"}, {"margin_rate", "마진율(%)"}}}},
    {"/rank_margin_rate",
     "margin_rate",
     "마진율 TOP",
     {{{"margin_rate", "마진율(%)"}, {"total_margin", "마진(원)"}}}},
    {"/rank_margin_reverse",
     "margin_reverse",
     "적자 상품",
     {{{"total_margin", "마진(원)"}, {"margin_rate", "마진율(%)"}}}},
    {"/rank_adsorderamount",
     "adsorderamount",
     "광고 매출 TOP",
     {{{"amount", "광고매출(원)"}, {"roas", "ROAS(%)"}}}},
    {"/rank_adscost", "adscost", "광고비 TOP", {{{"adscost", "광고비(원)"}, {"roas", "ROAS(%)"}}}},
    {"/rank_roas", "roas", "ROAS TOP", {{{"roas", "ROAS(%)"}, {"adsorderamount", "광고매출(원)"}}}},
};

const RankingPage* ranking_named(const std::string& name) {
  for (const auto& r : kRankings)
    if (name == r.name) return &r;
  return nullptr;
}

// The ranking of a card's route (only those are registered for the card's handler).
const RankingPage& ranking_routed(const std::string& path) {
  for (const auto& r : kRankings)
    if (path == r.path) return r;
  return kRankings[0];
}

// A figure of a record as the page shows it: a display text as it came, a number as its text.
ordered_json cell(const ordered_json& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) return "";
  const ordered_json& v = record[key];
  return v.is_string() ? v : ordered_json(v.dump());
}

// Rows of a list page: the product's picture, name and code, and the page's figures in order.
ordered_json list_rows(const ordered_json& list, const std::vector<Column>& columns) {
  ordered_json rows = ordered_json::array();
  if (!list.is_array()) return rows;
  for (const auto& r : list) {
    ordered_json cells = ordered_json::array();
    for (const Column& c : columns) cells.push_back({{"text", cell(r, c.key)}});
    rows.push_back({{"rank", cell(r, "rank")},
                    {"prdcode", cell(r, "prdcode")},
                    {"prdname", cell(r, "prdname")},
                    {"optname", cell(r, "optname")},
                    {"thumb", products::thumb_src(r.is_object() ? r.value("thumb", ordered_json())
                                                                : ordered_json())},
                    {"cells", cells}});
  }
  return rows;
}

ordered_json headers(const std::vector<Column>& columns) {
  ordered_json out = ordered_json::array();
  for (const Column& c : columns) out.push_back(c.label);
  return out;
}

// ---- Watch lists ---------------------------------------------------------------------------

// A watch list: its route, its name (attention_name; the operation and the template are
// "attention_" with it), its tab label and its trend (none for the sell-out list).
struct WatchList {
  const char* path;
  const char* name;
  const char* label;
  std::optional<reports::TrendList> trend;
};
const WatchList kWatchLists[] = {
    {"/attention_stock", "stock", "품절 임박", std::nullopt},
    {"/attention_amount_inc", "amount_inc", "매출 상승", reports::TrendList::attention_amount_inc},
    {"/attention_amount_dec", "amount_dec", "매출 하락", reports::TrendList::attention_amount_dec},
    {"/attention_margin_inc", "margin_inc", "마진 상승", reports::TrendList::attention_margin_inc},
    {"/attention_margin_dec", "margin_dec", "마진 하락", reports::TrendList::attention_margin_dec},
    {"/attention_adscost_inc", "adscost_inc", "광고비 상승",
     reports::TrendList::attention_adscost_inc},
    {"/attention_adscost_dec", "adscost_dec", "광고비 하락",
     reports::TrendList::attention_adscost_dec},
    {"/attention_roas_inc", "roas_inc", "ROAS 상승", reports::TrendList::attention_roas_inc},
    {"/attention_roas_dec", "roas_dec", "ROAS 하락", reports::TrendList::attention_roas_dec},
};

const WatchList* watch_list(const std::string& name) {
  for (const auto& w : kWatchLists)
    if (name == w.name) return &w;
  return nullptr;
}

// The watch list of a list's route (only those are registered for the list's handler).
const WatchList& watch_list_routed(const std::string& path) {
  for (const auto& w : kWatchLists)
    if (path == w.path) return w;
  return kWatchLists[0];
}

// The tabs of the watch-list page, the shown one marked.
ordered_json watch_tabs(const std::string& shown) {
  ordered_json tabs = ordered_json::array();
  for (const auto& w : kWatchLists)
    tabs.push_back({{"name", w.name}, {"label", w.label}, {"active", shown == w.name}});
  return tabs;
}

// The thresholds of one list, as the list's form edits them: the stored values of the names that
// begin with "attention_<list>_".
ordered_json list_thresholds(const ordered_json& all, const std::string& list) {
  static const std::map<std::string, std::string> kLabels = {
      {"base_days", "기준 기간(일)"},
      {"target_days", "비교 기간(일)"},
      {"delta", "변화량 기준"},
  };
  ordered_json out = ordered_json::array();
  const std::string prefix = "attention_" + list + "_";
  if (!all.is_object()) return out;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it.key().rfind(prefix, 0) != 0) continue;
    const std::string rest = it.key().substr(prefix.size());
    auto label = kLabels.find(rest);
    out.push_back(
        {{"name", it.key()},
         {"label", label == kLabels.end() ? rest : label->second},
         {"value", it.value().is_string() ? it.value() : ordered_json(it.value().dump())}});
  }
  return out;
}

// The watch-list name of a request: the query's, else the session's, else the sell-out list.
// A name that is not a list is refused with a flash and the sell-out list shown.
std::string requested_watch_list(Page& p) {
  std::string name = p.query("attention_name");
  if (name.empty()) name = p.session().text(session_key::attention_name);
  if (name.empty()) name = "stock";
  if (!watch_list(name)) {
    flash(p, "알 수 없는 관심 목록입니다. 품절 임박 목록을 보여 드립니다.", FlashStyle::danger);
    name = "stock";
  }
  return name;
}

void watch_list_page(Page& p, const std::string& template_name) {
  const std::string name = requested_watch_list(p);
  p.session().set(session_key::attention_name, name);
  auto counts = call("attention_prd", {{"account", selected_account(p)}});
  p.render(template_name, {{"attention_name", name},
                           {"tabs", watch_tabs(name)},
                           {"attention_prd_list", counts ? *counts : ordered_json::object()}});
}

// ---- Cost workbook texts -------------------------------------------------------------------

constexpr const char* kOpenFailed =
    "38번 과정에서 오류 발생 / 엑셀 파일을 모두 닫고 다시 시도해주세요.";
constexpr const char* kUpdated =
    "비용이 업데이트 완료됐습니다. 이 비용은 다음 수집시부터 적용됩니다.";
constexpr const char* kUpdateFailed =
    "정보 적용에 실패했습니다. 파일위치 및 데이터 형식을 다시 확인해 주세요.";

// ---- Product list and costs ---------------------------------------------------------------

void product_list(Page& p, const Services&) {
  auto defaults =
      run_step("default_val", []() -> Result<ordered_json> { return importers::default_val(); });
  p.render("prdlist/prdlist.html",
           {{"defaults", take_or_flash(p, defaults, ordered_json::object())}});
}

// The product list's costs come from the importers' list (the cost workbook's rows), which no
// report operation gives.
void product_costs(Page& p, const Services&) {
  answer_data(p, run_step("ajax_prdlist", [&]() -> Result<ordered_json> {
                return importers::ajax_prdlist(selected_account(p));
              }));
}

// The product code of the option list's JSON body: a text or a number, else empty.
std::string body_prdcode(const std::string& body) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("prdcode")) return {};
  const auto& code = j["prdcode"];
  if (code.is_string()) return code.get<std::string>();
  return code.is_number() ? code.dump() : std::string();
}

void option_list(Page& p, const Services&) {
  const auto refused = [&p](const std::string& why) {
    p.json({{"data", ordered_json::array()}, {"recordsFiltered", 0}, {"message", why}});
  };
  const std::string prdcode = body_prdcode(p.request().body);
  if (prdcode.empty()) return refused("상품 코드가 없습니다.");
  if (auto why = products::product_refusal(p, prdcode)) return refused(*why);
  auto list = run_step("ajax_optlist", [&]() -> Result<ordered_json> {
    auto o = importers::ajax_optlist(prdcode);
    return ordered_json{{"data", o.rows}, {"recordsFiltered", o.count}};
  });
  if (!list) return refused(list.error());
  p.json(*list);
}

// One option cost: `fixid` is the cost's name and the option code joined by '_'.
void save_option_cost(Page& p, const Services&) {
  const std::string fixid = p.is_post() ? p.form("fixid") : p.query("fixid");
  const std::string costval = p.is_post() ? p.form("costval") : p.query("costval");
  const auto cut = fixid.find('_');
  Status saved = fail("비용 항목과 옵션 코드가 없습니다.");
  if (cut != std::string::npos && cut > 0 && cut + 1 < fixid.size()) {
    saved = run_step(
        "savecost",
        [&] { return importers::savecost(fixid.substr(cut + 1), fixid.substr(0, cut), costval); },
        "비용을 저장하지 못했습니다.");
    if (!saved) saved = fail("비용을 저장하지 못했습니다: " + saved.error());
  }
  if (saved) return p.json({{"data", ordered_json::array({"200"})}});
  p.json({{"data", ordered_json::array()}, {"message", saved.error()}});
}

void open_cost_workbook(Page& p, const Services& s) {
  auto path = run_step(
      "prdToExcel", [&] { return importers::prdToExcel(selected_account(p)); },
      importers::kExportFailed);
  if (!path)
    return p.text("오류 [ " + path.error() + " ] / 엑셀 파일을 모두 닫고 다시 시도해보세요.");
  if (!ok_or_log(call_service("opening a file", s.open_with_default_app, *path), "openexcel"))
    return p.text(kOpenFailed);
  p.text(*path + "에 엑셀파일이 생성됐습니다.");
}

void read_cost_workbook(Page& p, const Services&) {
  const Status done = run_step("savePrdInfobyUser", [] { return importers::savePrdInfobyUser(); });
  flash(p, done ? kUpdated : kUpdateFailed, FlashStyle::none);
  p.redirect("/prdlist");
}

void save_default_costs(Page& p, const Services&) {
  std::map<std::string, std::string> form;
  for (const char* name : {"prdcost", "realshipcost", "jetcost"})
    if (p.has_form(name)) form[name] = p.form(name);
  const Status done =
      run_step("save_defualt_value", [&] { return importers::save_defualt_value(form); });
  if (done) return p.text("");
  p.text("기본 비용을 저장하지 못했습니다.");
}

// ---- Product report hub and rankings -------------------------------------------------------

void report_hub(Page& p, const Services&) {
  const std::string account = selected_account(p);
  auto counts = call("attention_prd", {{"account", account}});
  auto best = call("prdlist", {{"account", account}});
  p.render("prd_report/prd_report.html",
           {{"attention_prd_list", take_or_flash(p, counts, ordered_json::object())},
            {"prd_list", products::with_thumbs(take_or_flash(p, best, ordered_json::array()))},
            {"tabs", watch_tabs("")}});
}

// The rankings' page: the period picker and a card per ranking, each loaded from its route.
void rankings_page(Page& p, const Services&) {
  std::string rank_name = p.query("rank_name");
  if (!ranking_named(rank_name)) rank_name = "amount";
  auto step = period_step(p, PeriodReach::through_yesterday);
  ordered_json cards = ordered_json::array();
  for (const auto& r : kRankings)
    cards.push_back({{"name", r.name}, {"title", r.title}, {"first", rank_name == r.name}});
  ordered_json data = {{"summary", ordered_json::object()},
                       {"rank_name", rank_name},
                       {"cards", cards},
                       {"period_action", "/prd_rank"}};
  data.update(step.vars);
  p.render("prd_report/directory/prd_rank.html", std::move(data));
}

void soldout_page(Page& p, const Services&) { p.render("prd_report/directory/soldout.html"); }

// A ranking's card (/rank_<name>). The rankings read the session's days over every kind of
// period.
void ranking_card(Page& p, const Services&) {
  const RankingPage& r = ranking_routed(p.request().path);
  reports::Period period = session_period(p, PeriodReach::through_yesterday);
  period.type = "simple";
  auto list =
      call(std::string("rank_") + r.name, with_period(period, {{"account", selected_account(p)}}));
  const std::vector<Column> columns(r.columns.begin(), r.columns.end());
  const ordered_json shown = list ? *list : ordered_json::array();
  p.render(std::string("prd_report/directory/top_rank_") + r.name + ".html",
           {{"list", shown},
            {"start_date", std::to_string(period.start)},
            {"title", r.title},
            {"headers", headers(columns)},
            {"rows", list_rows(shown, columns)},
            {"message", list ? ordered_json() : ordered_json(list.error())}});
}

// ---- Watch lists ---------------------------------------------------------------------------

void attention_page(Page& p, const Services&) {
  watch_list_page(p, "prd_attention/attention.html");
}
// The same page, where saving the thresholds returns to.
void prd_attention_page(Page& p, const Services&) {
  watch_list_page(p, "prd_attention/directory/prd_attention.html");
}

void save_thresholds(Page& p, const Services&) {
  std::map<std::string, std::string> form;
  for (const auto& [name, value] : p.request().params) form[name] = value;
  const auto list = run_step(
      "change_attention_vals", [&] { return reports::change_attention_vals(form); },
      "기준값을 저장하지 못했습니다.");
  std::string next = list ? *list : form["attention_name"];
  if (!watch_list(next)) next = "stock";
  if (list)
    flash(p, "관심 목록 기준값을 저장했습니다.", FlashStyle::info);
  else
    flash(p, "기준값을 저장하지 못했습니다: " + list.error(), FlashStyle::danger);
  p.redirect("/prd_attention?attention_name=" + next);
}

// A watch list with its thresholds form (/attention_<name>).
void watch_list_card(Page& p, const Services&) {
  const WatchList& w = watch_list_routed(p.request().path);
  auto list = call(std::string("attention_") + w.name, {{"account", selected_account(p)}});
  auto thresholds = call("attention_prd_value");
  const std::vector<Column> columns =
      w.trend ? std::vector<Column>{{"base_value", "기준 평균"},
                                    {"target_value", "최근 평균"},
                                    {"delta_value", "변화량"}}
              : std::vector<Column>{{"stock", "재고"},
                                    {"avg_orderq", "하루 판매"},
                                    {"estimatesoldout", "품절까지(일)"}};
  const ordered_json shown = list ? *list : ordered_json::array();
  const ordered_json values = thresholds ? *thresholds : ordered_json::object();
  p.render(std::string("prd_attention/directory/attention_") + w.name + ".html",
           {{"list", shown},
            {"attention_val", values},
            {"attention_name", w.name},
            {"label", w.label},
            {"is_stock", !w.trend},
            {"headers", headers(columns)},
            {"rows", list_rows(shown, columns)},
            {"thresholds", list_thresholds(values, w.name)},
            {"message", list ? ordered_json() : ordered_json(list.error())}});
}

// ---- Period reports ------------------------------------------------------------------------

void period_reports_page(Page& p, const Services&) { p.render("term_report/term_report.html"); }

void period_report(Page& p, const Services&) {
  auto step = period_step(p, PeriodReach::through_yesterday);
  const Args account = {{"account", selected_account(p)}};
  // The summary, the series and the margin model from one read of the period's days.
  const auto records = take_or_flash(p, call("term_report", with_period(step.period, account)),
                                     ordered_json::object());
  const auto part = [&](const char* name) {
    return records.contains(name) ? records[name] : ordered_json::object();
  };
  ordered_json data = {
      {"summary", part("summary")},      {"daily_datas", part("daily_datas")},
      {"model", part("model")},          {"page_name", "term_total_performance"},
      {"period_action", "/term_report"}, {"is_total_page", true},
  };
  data["chart_json"] = products::script_json(data["daily_datas"]);
  data.update(step.vars);
  p.render("term_report/directory/term.html", std::move(data));
}

void period_products_page(Page& p, const Services&) {
  auto step = period_step(p, PeriodReach::through_yesterday, "", "date_range");
  ordered_json data = {{"page_name", "term_prd_performance"},
                       {"period_action", "/term_prd_performance"},
                       {"is_prd_page", true}};
  data.update(step.vars);
  // The period picker partial reads the choices under one name on every page.
  data["daterange"] = data["date_range"];
  p.render("term_report/directory/term_prd_performance.html", std::move(data));
}

// ---- The routes ----------------------------------------------------------------------------

// Routes answered by one report operation.
constexpr DataRoute kDataRoutes[] = {
    {"/table_prdlist", Methods::get, "ajax_prdlist", {{From::account}}},
    {"/term_prd_performance_table",
     Methods::get,
     "term_prd_performance_table",
     {{From::account}, {From::period_through_yesterday}}},
};

// Routes with a handler of their own. The rankings' and the watch lists' cards add a row each
// (family_rows).
constexpr PageRoute kPageRoutes[] = {
    // The product list and its costs.
    {"/prdlist", Methods::get, &product_list},
    {"/api_ajax_prdlist", Methods::get, &product_costs},
    {"/api_ajax_optlist", Methods::post, &option_list},
    {"/api_costinfo", Methods::get_post, &save_option_cost},
    {"/openexcel", Methods::get, &open_cost_workbook},
    {"/updateexcel", Methods::get, &read_cost_workbook},
    {"/apt_save_defualt_value", Methods::post, &save_default_costs},
    // The report hub and the rankings.
    {"/product_report_main", Methods::get_post, &report_hub},
    {"/prd_rank", Methods::get_post, &rankings_page},
    {"/soldout", Methods::get_post, &soldout_page},
    // Watch lists.
    {"/attention", Methods::get, &attention_page},
    {"/prd_attention", Methods::get, &prd_attention_page},
    {"/change_attention_value", Methods::post, &save_thresholds},
    // Period reports.
    {"/term", Methods::get, &period_reports_page},
    {"/term_report", Methods::get, &period_report},
    {"/term_prd_performance", Methods::get, &period_products_page},
};

// A row per ranking card and per watch list, from their tables.
std::vector<PageRoute> family_rows() {
  std::vector<PageRoute> rows;
  for (const RankingPage& r : kRankings) rows.push_back({r.path, Methods::get_post, &ranking_card});
  for (const WatchList& w : kWatchLists) rows.push_back({w.path, Methods::get, &watch_list_card});
  return rows;
}

}  // namespace

void register_product_routes(WebApp& app, const Services& services) {
  register_rows(app, kDataRoutes);
  register_rows(app, services, kPageRoutes);
  register_rows(app, services, family_rows());

  app.add_menu({"상품", "상품 리스트", "fa-solid fa-boxes-stacked", "/prdlist", 200, {}});
  app.add_menu({"상품",
                "상품 리포트",
                "fa-solid fa-magnifying-glass-chart",
                "/product_report_main",
                210,
                {"/product_report_main", "/prd_rank", "/soldout", "/prd_detail_report",
                 "/detail_report", "/detail_sales_report", "/detail_ads_report", "/opt_info",
                 "/margin_cal", "/predict_prd", "/keyword_rank", "/select_prd"}});
  app.add_menu({"상품",
                "관심 상품",
                "fa-regular fa-eye",
                "/attention",
                220,
                {"/attention", "/prd_attention"}});
  app.add_menu({"상품",
                "기간 리포트",
                "fa-regular fa-calendar",
                "/term",
                230,
                {"/term", "/term_report", "/term_prd_performance"}});
}

}  // namespace plumaro::app
