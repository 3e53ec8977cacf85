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
#include "app/routes.h"
#include "importers/costs.h"
#include "reports/margin_model.h"
#include "reports/period_reports.h"
#include "reports/product_detail.h"
#include "reports/rankings.h"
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

// A ranking's route name, its member, its card title and the figures it shows.
struct RankingPage {
  const char* name;  // route without the leading "/rank_"
  reports::Ranking member;
  const char* title;
  std::array<Column, 2> columns;
};
const RankingPage kRankings[] = {
    {"amount",
     reports::Ranking::rank_amount,
     "매출 TOP",
     {{{"total_amount", "매출(원)"}, {"orderq", "판매수"}}}},
    {"margin",
     reports::Ranking::rank_margin,
     "마진 TOP",
     {{{"total_margin", "마진(원)"}, {"margin_rate", "마진율(%)"}}}},
    {"margin_rate",
     reports::Ranking::rank_margin_rate,
     "마진율 TOP",
     {{{"margin_rate", "마진율(%)"}, {"total_margin", "마진(원)"}}}},
    {"margin_reverse",
     reports::Ranking::rank_margin_reverse,
     "적자 상품",
     {{{"total_margin", "마진(원)"}, {"margin_rate", "마진율(%)"}}}},
    {"adsorderamount",
     reports::Ranking::rank_adsorderamount,
     "광고 매출 TOP",
     {{{"amount", "광고매출(원)"}, {"roas", "ROAS(%)"}}}},
    {"adscost",
     reports::Ranking::rank_adscost,
     "광고비 TOP",
     {{{"adscost", "광고비(원)"}, {"roas", "ROAS(%)"}}}},
    {"roas",
     reports::Ranking::rank_roas,
     "ROAS TOP",
     {{{"roas", "ROAS(%)"}, {"adsorderamount", "광고매출(원)"}}}},
};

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

struct WatchList {
  const char* name;  // attention_name: the route without "/attention_"
  const char* label;
  std::optional<reports::TrendList> trend;  // none for the sell-out list
};
const WatchList kWatchLists[] = {
    {"stock", "품절 임박", std::nullopt},
    {"amount_inc", "매출 상승", reports::TrendList::attention_amount_inc},
    {"amount_dec", "매출 하락", reports::TrendList::attention_amount_dec},
    {"margin_inc", "마진 상승", reports::TrendList::attention_margin_inc},
    {"margin_dec", "마진 하락", reports::TrendList::attention_margin_dec},
    {"adscost_inc", "광고비 상승", reports::TrendList::attention_adscost_inc},
    {"adscost_dec", "광고비 하락", reports::TrendList::attention_adscost_dec},
    {"roas_inc", "ROAS 상승", reports::TrendList::attention_roas_inc},
    {"roas_dec", "ROAS 하락", reports::TrendList::attention_roas_dec},
};

const WatchList* watch_list(const std::string& name) {
  for (const auto& w : kWatchLists)
    if (name == w.name) return &w;
  return nullptr;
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

}  // namespace

void register_product_routes(WebApp& app, const Services& services) {
  const Services& s = services;

  // ---- Product list and costs ----
  app.get("/prdlist", [](Page& p) {
    auto defaults =
        run_step("default_val", []() -> Result<ordered_json> { return importers::default_val(); });
    p.render("prdlist/prdlist.html",
             {{"defaults", take_or_flash(p, defaults, ordered_json::object())}});
  });
  app.get("/api_ajax_prdlist", [](Page& p) {
    answer_data(p, run_step("ajax_prdlist", [&]() -> Result<ordered_json> {
                  return importers::ajax_prdlist(selected_account(p));
                }));
  });
  app.post("/api_ajax_optlist", [](Page& p) {
    const auto body = nlohmann::json::parse(p.request().body, nullptr, false);
    const std::string prdcode =
        body.is_object() && body.contains("prdcode") &&
                (body["prdcode"].is_string() || body["prdcode"].is_number())
            ? (body["prdcode"].is_string() ? body["prdcode"].get<std::string>()
                                           : body["prdcode"].dump())
            : std::string();
    if (prdcode.empty())
      return p.json({{"data", ordered_json::array()},
                     {"recordsFiltered", 0},
                     {"message", "상품 코드가 없습니다."}});
    if (auto refused = products::product_refusal(p, prdcode))
      return p.json(
          {{"data", ordered_json::array()}, {"recordsFiltered", 0}, {"message", *refused}});
    auto list = run_step("ajax_optlist", [&]() -> Result<ordered_json> {
      auto o = importers::ajax_optlist(prdcode);
      return ordered_json{{"data", o.rows}, {"recordsFiltered", o.count}};
    });
    if (!list)
      return p.json(
          {{"data", ordered_json::array()}, {"recordsFiltered", 0}, {"message", list.error()}});
    p.json(*list);
  });
  app.get_post("/api_costinfo", [](Page& p) {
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
  });
  app.get("/openexcel", [&s](Page& p) {
    auto path = run_step(
        "prdToExcel", [&] { return importers::prdToExcel(selected_account(p)); },
        importers::kExportFailed);
    if (!path)
      return p.text("오류 [ " + path.error() + " ] / 엑셀 파일을 모두 닫고 다시 시도해보세요.");
    if (!ok_or_log(call_service("opening a file", s.open_with_default_app, *path), "openexcel"))
      return p.text(kOpenFailed);
    p.text(*path + "에 엑셀파일이 생성됐습니다.");
  });
  app.get("/updateexcel", [](Page& p) {
    const Status done =
        run_step("savePrdInfobyUser", [] { return importers::savePrdInfobyUser(); });
    flash(p, done ? kUpdated : kUpdateFailed, FlashStyle::none);
    p.redirect("/prdlist");
  });
  app.post("/apt_save_defualt_value", [](Page& p) {
    std::map<std::string, std::string> form;
    for (const char* name : {"prdcost", "realshipcost", "jetcost"})
      if (p.has_form(name)) form[name] = p.form(name);
    const Status done =
        run_step("save_defualt_value", [&] { return importers::save_defualt_value(form); });
    if (done) return p.text("");
    p.text("기본 비용을 저장하지 못했습니다.");
  });

  // ---- Product report hub and rankings ----
  app.get_post("/product_report_main", [](Page& p) {
    const std::string account = selected_account(p);
    auto counts = call("attention_prd", {{"account", account}});
    auto best = call("prdlist", {{"account", account}});
    p.render("prd_report/prd_report.html",
             {{"attention_prd_list", take_or_flash(p, counts, ordered_json::object())},
              {"prd_list", products::with_thumbs(take_or_flash(p, best, ordered_json::array()))},
              {"tabs", watch_tabs("")}});
  });
  app.get("/table_prdlist", [](Page& p) {
    answer_data(p, call("ajax_prdlist", {{"account", selected_account(p)}}));
  });
  app.get_post("/prd_rank", [](Page& p) {
    std::string rank_name = p.query("rank_name");
    bool known = false;
    for (const auto& r : kRankings) known = known || rank_name == r.name;
    if (!known) rank_name = "amount";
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
  });
  app.get_post("/soldout", [](Page& p) { p.render("prd_report/directory/soldout.html"); });
  for (const RankingPage& r : kRankings) {
    app.get_post(std::string("/rank_") + r.name, [&r](Page& p) {
      // The rankings read the session's days over every kind of period.
      reports::Period period = session_period(p, PeriodReach::through_yesterday);
      period.type = "simple";
      auto list = call(std::string("rank_") + r.name,
                       with_period(period, {{"account", selected_account(p)}}));
      const std::vector<Column> columns(r.columns.begin(), r.columns.end());
      const ordered_json shown = list ? *list : ordered_json::array();
      p.render(std::string("prd_report/directory/top_rank_") + r.name + ".html",
               {{"list", shown},
                {"start_date", std::to_string(period.start)},
                {"title", r.title},
                {"headers", headers(columns)},
                {"rows", list_rows(shown, columns)},
                {"message", list ? ordered_json() : ordered_json(list.error())}});
    });
  }

  // ---- Watch lists ----
  app.get("/attention", [](Page& p) { watch_list_page(p, "prd_attention/attention.html"); });
  app.get("/prd_attention",
          [](Page& p) { watch_list_page(p, "prd_attention/directory/prd_attention.html"); });
  app.post("/change_attention_value", [](Page& p) {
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
  });
  for (const WatchList& w : kWatchLists) {
    app.get(std::string("/attention_") + w.name, [&w](Page& p) {
      const std::string account = selected_account(p);
      auto list = call(std::string("attention_") + w.name, {{"account", account}});
      auto thresholds = call("attention_prd_value");
      const std::vector<Column> columns =
          w.trend ? std::vector<Column>{{"base_value", "기준 평균"},
                                        {"target_value", "최근 평균"},
                                        {"delta_value", "변화량"}}
                  : std::vector<Column>{{"stock", "재고"},
                                        {"avg_orderq", "하루 판매"},
                                        {"estimatesoldout", "품절까지(일)"}};
      const ordered_json shown = list ? *list : ordered_json::array();
      p.render(std::string("prd_attention/directory/attention_") + w.name + ".html",
               {{"list", shown},
                {"attention_val", thresholds ? *thresholds : ordered_json::object()},
                {"attention_name", w.name},
                {"label", w.label},
                {"is_stock", !w.trend},
                {"headers", headers(columns)},
                {"rows", list_rows(shown, columns)},
                {"thresholds",
                 list_thresholds(thresholds ? *thresholds : ordered_json::object(), w.name)},
                {"message", list ? ordered_json() : ordered_json(list.error())}});
    });
  }

  // ---- Period reports ----
  app.get("/term", [](Page& p) { p.render("term_report/term_report.html"); });
  app.get("/term_report", [](Page& p) {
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
  });
  app.get("/term_prd_performance", [](Page& p) {
    auto step = period_step(p, PeriodReach::through_yesterday, "", "date_range");
    ordered_json data = {{"page_name", "term_prd_performance"},
                         {"period_action", "/term_prd_performance"},
                         {"is_prd_page", true}};
    data.update(step.vars);
    // The period picker partial reads the choices under one name on every page.
    data["daterange"] = data["date_range"];
    p.render("term_report/directory/term_prd_performance.html", std::move(data));
  });
  app.get("/term_prd_performance_table", [](Page& p) {
    answer_data(p, call("term_prd_performance_table",
                        with_period(session_period(p, PeriodReach::through_yesterday),
                                    {{"account", selected_account(p)}})));
  });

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
