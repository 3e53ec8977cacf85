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

}  // namespace

void register_product_detail_routes(WebApp& app, const Services&) {
  app.get_post("/prd_detail_report", [](Page& p) {
    p.render("prd_report/detail_report_select.html", {{"prd_list", best_sellers(p)}});
  });
  app.get("/select_prd", [](Page& p) {
    p.render("prd_report/directory/select_prd.html",
             {{"page_name", "select_prd"}, {"prd_list", best_sellers(p)}});
  });

  app.get_post("/detail_report", [](Page& p) {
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
  });

  app.get_post("/detail_sales_report", [](Page& p) {
    auto product = chosen_product(p);
    if (!product) return;
    const std::string page_name =
        p.query("page_name").empty() ? "detail_sales_report" : p.query("page_name");
    auto step = period_step(p, PeriodReach::through_yesterday, product->prdcode);
    const bool whole = page_name == "detail_sales_report";
    ordered_json data = product_view(
        *product, whole ? "/detail_sales_report" : "/detail_sales_report?page_name=option");
    data["page_name"] = "detail_sales_report";
    data["period_action"] = "/detail_sales_report";
    if (!whole) data["period_page"] = page_name;
    data.update(step.vars);
    if (!whole) return p.render("prd_report/directory/detail_sales_report_option.html", data);
    const std::string& code = product->prdcode;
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
  });
  app.get("/api_option_performance", [](Page& p) {
    auto product = chosen_product(p, true);
    if (!product) return;
    answer_data(p, call("api_option_performance",
                        with_period(session_period(p, PeriodReach::through_yesterday),
                                    {{"prdcode", product->prdcode}})));
  });

  app.get_post("/detail_ads_report", [](Page& p) {
    auto product = chosen_product(p);
    if (!product) return;
    const std::string page_name =
        p.query("page_name").empty() ? "detail_ads_report" : p.query("page_name");
    // The ad report is not held to the product's first day: ads may run before the first sale.
    auto step = period_step(p, PeriodReach::through_yesterday);
    const bool whole = page_name == "detail_ads_report";
    ordered_json data = product_view(
        *product, whole ? "/detail_ads_report" : "/detail_ads_report?page_name=option");
    data["page_name"] = "detail_ads_report";
    data["period_action"] = "/detail_ads_report";
    if (!whole) data["period_page"] = page_name;
    data.update(step.vars);
    const std::string& code = product->prdcode;
    auto ads_info = call("rel_ads_info", {{"prdcode", code}});
    data["ads_info"] = take_or_flash(p, ads_info, ordered_json::array());
    if (!whole) return p.render("prd_report/directory/detail_ads_report_option.html", data);
    auto summary = call("prd_ads_summary", with_period(step.period, {{"prdcode", code}}));
    auto daily = call("daily_ads", with_period(step.period, {{"prdcode", code}}));
    data["summary"] = take_or_flash(p, summary, ordered_json::object());
    data["daily_datas"] = take_or_flash(p, daily, ordered_json::object());
    data["chart_json"] = products::script_json(data["daily_datas"]);
    p.render("prd_report/directory/detail_ads_report.html", std::move(data));
  });
  app.get("/api_option_ads_performance", [](Page& p) {
    auto product = chosen_product(p, true);
    if (!product) return;
    answer_data(p, call("option_ads_performance",
                        with_period(session_period(p, PeriodReach::through_yesterday),
                                    {{"prdcode", product->prdcode}})));
  });

  app.get_post("/opt_info", [](Page& p) {
    auto product = chosen_product(p);
    if (!product) return;
    ordered_json data = product_view(*product, "/opt_info");
    data["page_name"] = "opt_info";
    p.render("prd_report/directory/detail_opt_info.html", std::move(data));
  });
  app.get("/table_stock_info", [](Page& p) {
    auto product = chosen_product(p, true);
    if (!product) return;
    answer_data(p, call("table_stock_info", {{"prdcode", product->prdcode}}));
  });
  app.get("/option_cost_margin", [](Page& p) {
    auto product = chosen_product(p, true);
    if (!product) return;
    answer_data(p, call("option_cost_margin", {{"prdcode", product->prdcode}}));
  });
  app.post("/api_cost_change_", [](Page& p) {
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
  });

  app.get_post("/predict_prd", [](Page& p) {
    auto product = chosen_product(p);
    if (!product) return;
    ordered_json data = product_view(*product, "/predict_prd");
    data["page_name"] = "predict_prd";
    data["is_api_accessible"] = keyword_services_usable() ? "yap" : "no";
    data["target_keyword"] = p.session().text(session_key::target_keyword);
    p.render("prd_report/directory/detail_predict.html", std::move(data));
  });
  app.post("/predict_prd_sale", [](Page& p) {
    auto product = chosen_product(p, true);
    if (!product) return;
    const std::string keyword = store::transform_string(p.form("target_keyword"));
    const ordered_json small = {{"status", "small"}, {"data", kTooSmall}};
    if (keyword.empty()) return p.json(small);
    p.session().set(session_key::target_keyword, keyword);
    // A forecast that cannot be made (or fails) answers that the data are too small.
    auto answer = run_step("forecast", [&]() -> Result<ordered_json> {
      // Today's statistics and daily series first, when the keyword services can be asked;
      // without them (or when they fail) the forecast works from the counts the store holds.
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
      auto projection = keywords::predict_sale(product->prdcode, *factors, &why);
      if (!projection) return small;
      const ordered_json chart_datas = chart->to_json();
      const ordered_json sale = projection->to_json();
      ordered_json sale_rows = ordered_json::array();
      for (size_t i = 0; i < projection->label.size(); ++i)
        sale_rows.push_back(
            {{"label", projection->label[i]},
             {"amount", i < projection->amount.size() ? projection->amount[i] : ""},
             {"orderq", i < projection->orderq.size() ? projection->orderq[i] : ""},
             {"margin", i < projection->margin.size() ? projection->margin[i] : ""}});
      const std::string html = p.app().templates().render(
          "prd_report/directory/detail_predict_result.html",
          {{"target_keyword", keyword},
           {"chart_datas", chart_datas},
           {"predict_sale", sale},
           {"sale_rows", sale_rows},
           {"chart_json", products::script_json({{"chart_datas", chart_datas},
                                                 {"predict_sale", sale},
                                                 {"factors", factors->to_json()}})}});
      return ordered_json{{"status", "success"}, {"data", html}};
    });
    p.json(answer ? *answer : small);
  });

  app.get_post("/margin_cal", [](Page& p) {
    auto product = chosen_product(p);
    if (!product) return;
    ordered_json data = product_view(*product, "/margin_cal");
    data["page_name"] = "margin_cal";
    auto basic = call("cal_margin_basic", {{"prdcode", product->prdcode}});
    data["basic"] = take_or_flash(p, basic, ordered_json::object());
    p.render("prd_report/directory/detail_margin_cal.html", std::move(data));
  });
  app.post("/cal_result", [](Page& p) {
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
  });

  app.get_post("/keyword_rank", [](Page& p) {
    auto product = chosen_product(p);
    if (!product) return;
    ordered_json data = product_view(*product, "/keyword_rank");
    data["page_name"] = "keyword_rank";
    ordered_json ranks = take_or_flash(
        p, call("product_keyword_ranks", {{"prdcode", product->prdcode}}), ordered_json::array());
    data["has_ranks"] = !ranks.empty();
    data["ranks"] = keyword_rank_view(std::move(ranks));
    p.render("prd_report/directory/detail_keyword_rank.html", std::move(data));
  });
}

}  // namespace plumaro::app
