// The detail reports of one product: the product choice, the product's hub, its sales and ad
// reports over the period, options and stock with their unit margins, the margin calculator, the
// six-month forecast and its ranks under the tracked search keywords. The product is the one
// chosen on /detail_report (session `prdcode`); every page checks that it still exists and
// belongs to the selected seller account.
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "app/operations.h"
#include "app/period_picker.h"
#include "app/product_pages.h"
#include "app/route_rows.h"
#include "app/routes.h"
#include "common/http.h"
#include "common/log.h"
#include "common/numfmt.h"
#include "common/parse.h"
#include "keywords/analysis.h"
#include "keywords/forecast.h"
#include "reports/margin_model.h"
#include "reports/product_ads.h"
#include "reports/product_detail.h"
#include "store/dates.h"

namespace plumaro::app {
using nlohmann::ordered_json;
using products::answer_data;
using products::chosen_product;
using products::ChosenProduct;
using products::take_or_flash;

namespace {

constexpr const char* kTooSmall =
    "해당 키워드의 네이버 데이터가 충분하지 않습니다. 다른 키워드를 사용하세요";

// The report tabs of a product, the shown one marked.
ordered_json detail_tabs(const std::string& active) {
  static constexpr std::pair<const char*, const char*> kTabs[] = {
      {"/detail_sales_report", "판매 리포트"},
      {"/detail_sales_report?page_name=option", "옵션별 판매"},
      {"/detail_ads_report", "광고 리포트"},
      {"/detail_ads_report?page_name=option", "옵션별 광고"},
      {"/opt_info", "옵션·재고"},
      {"/margin_cal", "마진 계산기"},
      {"/predict_prd", "판매 예측"},
      {"/keyword_rank", "키워드 순위"},
  };
  ordered_json tabs = ordered_json::array();
  for (const auto& [href, label] : kTabs)
    tabs.push_back({{"href", href}, {"label", label}, {"active", active == href}});
  return tabs;
}

// The variables every page of one product shows: its header and the tabs.
ordered_json product_view(const ChosenProduct& product, const std::string& tab) {
  return {{"prdinform", product.info}, {"tabs", detail_tabs(tab)}};
}

// The product pickers' list (best sellers of the last 30 days).
ordered_json best_sellers(Page& p) {
  auto list = call("prdlist", {{"account", selected_account(p)}});
  return products::with_thumbs(take_or_flash(p, list, ordered_json::array()));
}

// A whole number of a calculator field, or nothing.
std::optional<int64_t> whole_field(Page& p, const char* name) {
  auto v = parse::whole(p.form(name));
  if (!v) return std::nullopt;
  return *v;
}

// The product's keyword ranks for the template: the ranking page's address of each keyword, the
// change as a word and a text, and the recent ranks as date and rank pairs (mustache cannot zip
// two lists).
ordered_json keyword_rank_view(ordered_json ranks) {
  for (auto& r : ranks) {
    r["keyword_q"] = http::url_encode(r.value("keyword", ""));
    const int64_t delta = r.value("delta_rank", int64_t{0});
    r["change"] = delta > 0   ? "▲ " + std::to_string(delta)
                  : delta < 0 ? "▼ " + std::to_string(-delta)
                              : std::string("-");
    ordered_json recent = ordered_json::array();
    const auto& dates = r["daily_date"];
    const auto& values = r["daily_rank"];
    const size_t n = std::min(dates.size(), values.size());
    for (size_t i = 0; i < n; ++i)
      recent.push_back({{"date", dates[i]}, {"rank", values[i]}, {"last", i + 1 == n}});
    r["recent"] = std::move(recent);
  }
  return ranks;
}

// The product's estimated part over the period for the page: the sum with its share and the
// days still moving, and on each day of the daily table (`daily`, whose points are labelled
// month-day) its estimated amount and the mark of a day still moving. A monthly table keeps its
// rows as they are.
ordered_json settled_view(const ordered_json& settled, ordered_json& daily) {
  if (!settled.is_object() || !settled.contains("total")) return ordered_json::object();
  std::map<std::string, const ordered_json*> by_label;
  ordered_json moving = ordered_json::array();
  for (const auto& d : settled["days"]) {
    by_label[d.value("label", "")] = &d;
    if (d.value("moving", false)) moving.push_back(d.value("label", ""));
  }
  if (daily.is_object() && daily.contains("table_datas")) {
    for (auto& row : daily["table_datas"]) {
      const auto it = by_label.find(row.value("orderdate", ""));
      if (it == by_label.end()) continue;
      row["estimated"] = numfmt::F(it->second->value("estimated", int64_t{0}));
      row["moving"] = it->second->value("moving", false);
    }
  }
  const auto& t = settled["total"];
  return {{"estimated", numfmt::F(t.value("estimated", int64_t{0}))},
          {"share", numfmt::F(t.value("estimated_share", 0.0))},
          {"jetcost_est", numfmt::F(t.value("jetcost_est", int64_t{0}))},
          {"sellfee_est", numfmt::F(t.value("sellfee_est", int64_t{0}))},
          {"final", t.value("final", false)},
          {"moving_days", t.value("moving_days", int64_t{0})},
          {"moving", moving}};
}

// ---- The product choice and the product's hub ----------------------------------------------

void prd_detail_report(Page& p, const Services&) {
  p.render("prd_report/detail_report_select.html", {{"prd_list", best_sellers(p)}});
}

void select_prd(Page& p, const Services&) {
  p.render("prd_report/directory/select_prd.html",
           {{"page_name", "select_prd"}, {"prd_list", best_sellers(p)}});
}

void detail_report(Page& p, const Services&) {
  const std::string prdcode = p.query("prdcode");
  // The product is kept only once it proved to be one of the selected account's.
  if (auto refused = products::product_refusal(p, prdcode)) {
    flash(p, *refused, FlashStyle::danger);
    return p.redirect("/prd_detail_report");
  }
  p.session().set(session_key::prdcode, prdcode);
  auto product = chosen_product(p);
  if (!product) return;
  std::string report_name = p.query("report_name");
  if (report_name.empty()) report_name = "prd_sales_report";
  ordered_json data = product_view(*product, "");
  data["prd_list"] = best_sellers(p);
  data["report_name"] = report_name;
  p.render("prd_report/detail_report.html", std::move(data));
}

// ---- Tables of the chosen product ----------------------------------------------------------

// Answers the operation's record for the chosen product, over the session's period when
// `over_period`; without a product, an empty `data` with the reason.
void answer_product_table(Page& p, const char* operation, bool over_period) {
  auto product = chosen_product(p, true);
  if (!product) return;
  Args args = {{"prdcode", product->prdcode}};
  if (over_period)
    args = with_period(session_period(p, PeriodReach::through_yesterday), std::move(args));
  answer_data(p, call(operation, args));
}

void api_option_performance(Page& p, const Services&) {
  answer_product_table(p, "api_option_performance", true);
}
void api_option_ads_performance(Page& p, const Services&) {
  answer_product_table(p, "option_ads_performance", true);
}
void table_stock_info(Page& p, const Services&) {
  answer_product_table(p, "table_stock_info", false);
}
void option_cost_margin(Page& p, const Services&) {
  answer_product_table(p, "option_cost_margin", false);
}

// ---- The sales and ad reports --------------------------------------------------------------

// The page of a sales or ad report (`route`): the whole product, or by option when the query
// names another page.
bool whole_product(Page& p, const std::string& route) {
  const std::string page_name = p.query("page_name");
  return page_name.empty() || page_name == route.substr(1);
}

// What a sales or ad report (`route`) shows besides its figures: the product's header and tabs,
// the page's name, the period and the picker's form (which keeps the option page).
ordered_json report_view(Page& p, const ChosenProduct& product, const std::string& route,
                         const PeriodStep& step) {
  const bool whole = whole_product(p, route);
  ordered_json data = product_view(product, whole ? route : route + "?page_name=option");
  data["page_name"] = route.substr(1);
  data["period_action"] = route;
  if (!whole) data["period_page"] = p.query("page_name");
  data.update(step.vars);
  return data;
}

void detail_sales_report(Page& p, const Services&) {
  auto product = chosen_product(p);
  if (!product) return;
  const std::string& code = product->prdcode;
  const auto step = period_step(p, PeriodReach::through_yesterday, code);
  ordered_json data = report_view(p, *product, "/detail_sales_report", step);
  if (!whole_product(p, "/detail_sales_report"))
    return p.render("prd_report/directory/detail_sales_report_option.html", data);
  auto daily = call("daily_sales", with_period(step.period, {{"prdcode", code}}));
  auto summary = call("sales_summary", with_period(step.period, {{"prdcode", code}}));
  auto model =
      call("margin_model", with_period(step.period, {{"account", "all"}, {"prdcode", code}}));
  auto settled = call("settled_product", with_period(step.period, {{"prdcode", code}}));
  data["daily_datas"] = take_or_flash(p, daily, ordered_json::object());
  data["settled"] =
      settled_view(take_or_flash(p, settled, ordered_json::object()), data["daily_datas"]);
  data["summary"] = take_or_flash(p, summary, ordered_json::object());
  data["model"] = take_or_flash(p, model, ordered_json::object());
  data["chart_json"] = products::script_json(data["daily_datas"]);
  p.render("prd_report/directory/detail_sales_report.html", std::move(data));
}

void detail_ads_report(Page& p, const Services&) {
  auto product = chosen_product(p);
  if (!product) return;
  const std::string& code = product->prdcode;
  // The ad report is not held to the product's first day: ads may run before the first sale.
  const auto step = period_step(p, PeriodReach::through_yesterday);
  ordered_json data = report_view(p, *product, "/detail_ads_report", step);
  auto ads_info = call("rel_ads_info", {{"prdcode", code}});
  data["ads_info"] = take_or_flash(p, ads_info, ordered_json::array());
  if (!whole_product(p, "/detail_ads_report"))
    return p.render("prd_report/directory/detail_ads_report_option.html", data);
  auto summary = call("prd_ads_summary", with_period(step.period, {{"prdcode", code}}));
  auto daily = call("daily_ads", with_period(step.period, {{"prdcode", code}}));
  data["summary"] = take_or_flash(p, summary, ordered_json::object());
  data["daily_datas"] = take_or_flash(p, daily, ordered_json::object());
  data["chart_json"] = products::script_json(data["daily_datas"]);
  p.render("prd_report/directory/detail_ads_report.html", std::move(data));
}

// ---- Options and stock, the margin calculator ----------------------------------------------

// The pages of the chosen product that show its header, its tabs (`tab`: the page's route) and
// their own figures.
ordered_json product_page(const ChosenProduct& product, const std::string& tab) {
  ordered_json data = product_view(product, tab);
  data["page_name"] = tab.substr(1);
  return data;
}

void opt_info(Page& p, const Services&) {
  auto product = chosen_product(p);
  if (!product) return;
  p.render("prd_report/directory/detail_opt_info.html", product_page(*product, "/opt_info"));
}

// One cost of an option of the chosen product (`id`: the cost's name and the option code joined
// by '_'); answers the product's unit margins again.
void api_cost_change_(Page& p, const Services&) {
  auto product = chosen_product(p, true);
  if (!product) return;
  const std::string id = p.form("id");
  // Only the options of the product on the page can be changed from it.
  const auto cut = id.find('_');
  auto options = call("option_cost_margin", {{"prdcode", product->prdcode}});
  bool own = false;
  if (options && cut != std::string::npos)
    for (const auto& o : *options) own = own || o.value("optcode", "") == id.substr(cut + 1);
  Status saved = fail("이 상품의 옵션이 아닙니다.");
  if (own)
    saved = run_step(
        "api_cost_change_", [&] { return reports::api_cost_change_(id, p.form("costval")); },
        "비용을 저장하지 못했습니다.");
  if (!saved) return p.json({{"data", "fail"}, {"message", saved.error()}});
  answer_data(p, call("option_cost_margin", {{"prdcode", product->prdcode}}));
}

void margin_cal(Page& p, const Services&) {
  auto product = chosen_product(p);
  if (!product) return;
  ordered_json data = product_page(*product, "/margin_cal");
  auto basic = call("cal_margin_basic", {{"prdcode", product->prdcode}});
  data["basic"] = take_or_flash(p, basic, ordered_json::object());
  p.render("prd_report/directory/detail_margin_cal.html", std::move(data));
}

void cal_result(Page& p, const Services&) {
  auto product = chosen_product(p, true);
  if (!product) return;
  const auto adscost = whole_field(p, "set_adscost");
  const auto roas = whole_field(p, "set_roas");
  const auto share = whole_field(p, "set_adsorderamount_rate");
  Result<ordered_json> result = fail("광고비, ROAS, 광고 매출 비중을 정수로 입력해 주세요.");
  if (adscost && roas && share)
    result = call("cal_ads_margin", {{"prdcode", product->prdcode},
                                     {"set_adscost", std::to_string(*adscost)},
                                     {"set_roas", std::to_string(*roas)},
                                     {"set_adsorderamount_rate", std::to_string(*share)}});
  ordered_json data = {{"result", result ? *result : ordered_json::object()},
                       {"ok", result.ok()},
                       {"message", result.error()}};
  p.render("prd_report/directory/detail_margin_cal_result.html", std::move(data));
}

// ---- The forecast and the keyword ranks ----------------------------------------------------

void predict_prd(Page& p, const Services&) {
  auto product = chosen_product(p);
  if (!product) return;
  ordered_json data = product_page(*product, "/predict_prd");
  data["is_api_accessible"] = keyword_services_usable() ? "yap" : "no";
  data["target_keyword"] = p.session().text(session_key::target_keyword);
  p.render("prd_report/directory/detail_predict.html", std::move(data));
}

// The forecast's rendered result: the keyword's chart, the product's projected sales by month
// and the factors, for the page's script.
std::string forecast_html(Page& p, const std::string& keyword, const keywords::ChartRecord& chart,
                          const keywords::TrendFactors& factors,
                          const keywords::ProductProjection& projection) {
  const ordered_json chart_datas = chart.to_json();
  const ordered_json sale = projection.to_json();
  ordered_json sale_rows = ordered_json::array();
  for (size_t i = 0; i < projection.label.size(); ++i)
    sale_rows.push_back({{"label", projection.label[i]},
                         {"amount", i < projection.amount.size() ? projection.amount[i] : ""},
                         {"orderq", i < projection.orderq.size() ? projection.orderq[i] : ""},
                         {"margin", i < projection.margin.size() ? projection.margin[i] : ""}});
  return p.app().templates().render(
      "prd_report/directory/detail_predict_result.html",
      {{"target_keyword", keyword},
       {"chart_datas", chart_datas},
       {"predict_sale", sale},
       {"sale_rows", sale_rows},
       {"chart_json", products::script_json({{"chart_datas", chart_datas},
                                             {"predict_sale", sale},
                                             {"factors", factors.to_json()}})}});
}

// The six-month forecast of the product's sales from the keyword's searches; `small` when it
// cannot be made.
Result<ordered_json> forecast(Page& p, const std::string& prdcode, const std::string& keyword,
                              const ordered_json& small) {
  // Today's statistics and daily series first, when the keyword services can be asked; without
  // them (or when they fail) the forecast works from the counts the store holds.
  if (keyword_services_usable()) {
    auto fetched = keywords::naver_adstool_data(keyword);
    if (fetched && *fetched == keywords::DataSize::too_small) return small;
    if (!fetched) log_error("search statistics of " + keyword + ": " + fetched.error());
  }
  std::string why;
  auto chart = keywords::sarima_model(keyword, &why);
  if (!chart || !chart->has_forecast()) return small;
  auto factors = keywords::six_month_predict(keyword, *chart, &why);
  if (!factors) return small;
  auto projection = keywords::predict_sale(prdcode, *factors, &why);
  if (!projection) return small;
  return ordered_json{{"status", "success"},
                      {"data", forecast_html(p, keyword, *chart, *factors, *projection)}};
}

void predict_prd_sale(Page& p, const Services&) {
  auto product = chosen_product(p, true);
  if (!product) return;
  const std::string keyword = store::transform_string(p.form("target_keyword"));
  const ordered_json small = {{"status", "small"}, {"data", kTooSmall}};
  if (keyword.empty()) return p.json(small);
  p.session().set(session_key::target_keyword, keyword);
  // A forecast that cannot be made (or fails) answers that the data are too small.
  auto answer = run_step("forecast", [&] { return forecast(p, product->prdcode, keyword, small); });
  p.json(answer ? *answer : small);
}

void keyword_rank(Page& p, const Services&) {
  auto product = chosen_product(p);
  if (!product) return;
  ordered_json data = product_page(*product, "/keyword_rank");
  ordered_json ranks = take_or_flash(
      p, call("product_keyword_ranks", {{"prdcode", product->prdcode}}), ordered_json::array());
  data["has_ranks"] = !ranks.empty();
  data["ranks"] = keyword_rank_view(std::move(ranks));
  p.render("prd_report/directory/detail_keyword_rank.html", std::move(data));
}

// ---- The routes ----------------------------------------------------------------------------

// Every route of the detail reports is a handler: each works on the chosen product, checked first
// (or lists the products to choose from), which an operation's row cannot express.
constexpr PageRoute kRoutes[] = {
    // The product choice and the product's hub.
    {"/prd_detail_report", Methods::get_post, &prd_detail_report},
    {"/select_prd", Methods::get, &select_prd},
    {"/detail_report", Methods::get_post, &detail_report},
    // The sales and ad reports with their option tables.
    {"/detail_sales_report", Methods::get_post, &detail_sales_report},
    {"/api_option_performance", Methods::get, &api_option_performance},
    {"/detail_ads_report", Methods::get_post, &detail_ads_report},
    {"/api_option_ads_performance", Methods::get, &api_option_ads_performance},
    // Options and stock with the unit margins and their costs.
    {"/opt_info", Methods::get_post, &opt_info},
    {"/table_stock_info", Methods::get, &table_stock_info},
    {"/option_cost_margin", Methods::get, &option_cost_margin},
    {"/api_cost_change_", Methods::post, &api_cost_change_},
    // The forecast, the margin calculator and the keyword ranks.
    {"/predict_prd", Methods::get_post, &predict_prd},
    {"/predict_prd_sale", Methods::post, &predict_prd_sale},
    {"/margin_cal", Methods::get_post, &margin_cal},
    {"/cal_result", Methods::post, &cal_result},
    {"/keyword_rank", Methods::get_post, &keyword_rank},
};

}  // namespace

void register_product_detail_routes(WebApp& app, const Services& services) {
  register_rows(app, services, kRoutes);
}

}  // namespace plumaro::app
