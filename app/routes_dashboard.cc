// The dashboard and its JSON endpoints, and the live-figure page.
// Every figure comes from the report operations (the ones `plumaroctl report` runs); the routes
// only pick the account from the session and hand the records to the template or the page's
// scripts.
#include <future>
#include <string>

#include "app/operations.h"
#include "app/period_picker.h"
#include "app/route_rows.h"
#include "app/routes.h"
#include "common/numfmt.h"
#include "reports/notice.h"
#include "reports/settled.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

constexpr const char* kReworking = "변경작업 중입니다. 최대한 이른 시간안에 복구하겠습니다.";
constexpr const char* kPartialFigures =
    "일부 수치를 불러오지 못했습니다. 잠시 후 다시 열어 주세요.";

// The summary's figures that the page shows; an account without a row this year shows zeros.
constexpr const char* kSummaryFigures[] = {
    "year_orderamount",
    "year_margin",
    "year_roas",
    "year_adscost",
    "year_coupang_chumuk",
    "month_orderamount",
    "month_margin",
    "month_roas",
    "month_coupang_chumuk",
    "month_adscost",
    "yesterday_orderamount",
    "yesterday_adscost",
    "yesterday_margin",
    "yesterday_margin_rate",
    "yesterday_roas",
    "seven_orderamount",
    "seven_adscost",
    "seven_margin",
    "seven_margin_rate",
    "seven_roas",
    "delta_orderamount",
    "delta_adscost",
    "delta_margin",
    "delta_margin_rate",
    "delta_roas",
};

// The summary for the template: the record as it came, and a `trend_` word per difference so the
// page can colour it (mustache cannot compare numbers).
ordered_json summary_view(const ordered_json& summary) {
  ordered_json view = ordered_json::object();
  const bool has_data = summary.is_object();
  for (const char* key : kSummaryFigures)
    view[key] = has_data && summary.contains(key) ? summary[key] : ordered_json("0");
  for (const char* key : {"orderamount", "adscost", "margin", "margin_rate", "roas"}) {
    const std::string pm = std::string("pm_") + key;
    const double d = has_data && summary.contains(pm) && summary[pm].is_number()
                         ? summary[pm].get<double>()
                         : 0.0;
    view[std::string("trend_") + key] = d > 0 ? "up" : d < 0 ? "down" : "flat";
  }
  if (has_data) {
    view["year"] = summary.value("year", "");
    view["month"] = summary.value("month", "");
    view["latest_date"] = summary.value("latest_date", ordered_json(0));
  }
  return view;
}

// The settled and estimated parts of the summary's four spans, as the boxes show them: the
// estimated amount and its share of the marketplace's charges, and whether the span is final or
// how many of its days may still move.
ordered_json settled_view(const ordered_json& split) {
  ordered_json view = ordered_json::object();
  for (const char* span : {"year", "month", "yesterday", "seven"}) {
    if (!split.is_object() || !split.contains(span)) continue;
    const auto& s = split[span];
    view[std::string("settled_") + span] = {
        {"estimated", numfmt::F(s.value("estimated", int64_t{0}))},
        {"share", numfmt::F(s.value("estimated_share", 0.0))},
        {"moving_days", s.value("moving_days", int64_t{0})},
        {"final", s.value("final", false)},
    };
  }
  return view;
}

// The billed-against-expected report for its page: money as display texts, each option's
// difference with its sign, and the over-billed ones marked.
ordered_json billed_view(ordered_json report) {
  auto text = [](ordered_json& r, const char* key) {
    r[std::string(key) + "_text"] = numfmt::F(r.value(key, int64_t{0}));
  };
  for (auto& period : report["periods"]) {
    for (const char* k : {"estimated", "billed", "difference"}) text(period, k);
    period["over_count"] = period["over"].size();
    period["has_over"] = !period["over"].empty();
    for (auto& o : period["options"]) {
      for (const char* k : {"estimated", "billed", "difference", "units"}) text(o, k);
      o["difference_rate_text"] = numfmt::F(o.value("difference_rate", 0.0));
    }
  }
  report["has_periods"] = !report["periods"].empty();
  return report;
}

// The nine watch-list counts with their labels, in the order the page lists them.
ordered_json watch_list_view(const ordered_json& counts) {
  static constexpr std::pair<const char*, const char*> kLists[] = {
      {"attention_stock_cnt", "품절 임박"},         {"attention_amount_inc_cnt", "매출 상승"},
      {"attention_amount_dec_cnt", "매출 하락"},    {"attention_margin_inc_cnt", "마진 상승"},
      {"attention_margin_dec_cnt", "마진 하락"},    {"attention_adscost_inc_cnt", "광고비 상승"},
      {"attention_adscost_dec_cnt", "광고비 하락"}, {"attention_roas_inc_cnt", "ROAS 상승"},
      {"attention_roas_dec_cnt", "ROAS 하락"},
  };
  ordered_json out = ordered_json::array();
  for (const auto& [key, label] : kLists) {
    ordered_json count = counts.is_object() && counts.contains(key) ? counts[key] : ordered_json(0);
    out.push_back({{"name", key}, {"label", label}, {"count", count}});
  }
  return out;
}

// The top-five lists (all eight from reports::dashboard_top_lists) with their headings; sales and
// margin are in thousands of won.
struct TopList {
  const char* name;
  const char* title;
  const char* unit;
};
const TopList kTopLists[] = {
    {"year_sales", "올해 매출 TOP 5", "천원"},
    {"year_margin", "올해 마진 TOP 5", "천원"},
    {"year_margin_reverse", "올해 적자 상품", "천원"},
    {"year_roas", "올해 ROAS TOP 5", "%"},
    {"month_sales", "이번 달 매출 TOP 5", "천원"},
    {"month_margin", "이번 달 마진 TOP 5", "천원"},
    {"month_margin_reverse", "이번 달 적자 상품", "천원"},
    {"month_roas", "이번 달 ROAS TOP 5", "%"},
};

using enum Methods;
constexpr ArgFrom kAccount = {From::account};

// The table and charts the dashboard's scripts load, and the live-figure tables.
constexpr DataRoute kDataRoutes[] = {
    {"/api_table_dashboard_prdreport", get, "table_dashboard_prdreport", {kAccount}},
    {"/api_chart_dashboard_monthly_sales", get, "chart_dashboard_monthly_sales", {kAccount}},
    {"/api_chart_dashboard_monthly_margin", get, "chart_dashboard_monthly_margin", {kAccount}},
    {"/api_chart_dashboard_monthly_roas", get, "chart_dashboard_monthly_roas", {kAccount}},
    {"/api_chart_dashboard_daily_sales", get, "chart_dashboard_daily_sales", {kAccount}},
    {"/api_chart_dashboard_daily_margin", get, "chart_dashboard_daily_margin", {kAccount}},
    {"/api_chart_dashboard_daily_roas", get, "chart_dashboard_daily_roas", {kAccount}},
    {"/api_settled_daily", get, "settled_daily", {kAccount}},
    {"/api_table_today_soldprd", get, "table_today_soldprd"},
    {"/api_table_today_campaign", get, "table_today_campaign"},
};

// A page of a later part of the program: says so and returns to the dashboard.
void not_yet(Page& p, const std::string& message) {
  flash(p, message, FlashStyle::warning);
  p.redirect("/dashboard");
}

}  // namespace

void register_dashboard_routes(WebApp& app, const Services& services) {
  const Services& s = services;

  app.get("/dashboard_load", [](Page& p) {
    p.render("dashboard/dashboard_load.html", {{"next", "/dashboard"}});
  });

  app.get("/dashboard", [&s](Page& p) {
    const std::string account = selected_account(p);
    nlohmann::json info = call_or(nlohmann::json(), s.account_info);
    if (!info.is_object())
      info = {{"account_number", 0}, {"account_list", nlohmann::json::array()}};
    p.session().set(session_key::account_inform, info);

    bool partial = false;
    auto take = [&](const char* operation, const Args& args, ordered_json fallback) {
      auto r = call(operation, args);
      if (r.ok()) return *r;
      partial = true;
      return fallback;
    };
    const Args of_account = {{"account", account}};
    // The watch lists are two thirds of the page's work (every product's last weeks, day by
    // day): they are summed on a second core while this thread reads the rest, on connections
    // of their own.
    auto watch_lists =
        std::async(std::launch::async, [&of_account] { return call("attention_prd", of_account); });
    const ordered_json summary = take("dashboard_summary", of_account, "NoData");
    const ordered_json notums = take("display_notice", {}, ordered_json::array());
    ordered_json rank_keywords = take("rank_keyword", {}, ordered_json::array());
    // The dashboard's short list, by the operation's defaults: every group, 1,000 won and one
    // click or more, the last fifteen days.
    ordered_json attention_keywords =
        take("dashboard_attention_keyword", of_account, ordered_json::array());
    const ordered_json lists = take("dashboard_top_lists", of_account, ordered_json::object());
    const auto watched = watch_lists.get();
    if (!watched.ok()) partial = true;
    const ordered_json attention = watched.ok() ? *watched : ordered_json::object();
    const ordered_json settled = take("settled_summary", of_account, ordered_json::object());

    ordered_json data = {
        {"summary", summary},
        {"figures", summary_view(summary)},
        {"has_data", summary.is_object()},
        {"notums", notums},
        {"attention_prd_list", attention},
        {"watch_lists", watch_list_view(attention)},
        {"rank_keywords", std::move(rank_keywords)},
        {"attention_keywords", std::move(attention_keywords)},
        {"account_info", ordered_json::parse(info.dump())},
        {"selected_account", account},
    };
    data["settled"] = settled;
    data.update(settled_view(settled));
    data["has_rank_keywords"] = !data["rank_keywords"].empty();
    for (auto& n : data["notums"]) n["important"] = n.value("is_important", "0") == "1";
    ordered_json top_lists = ordered_json::array();
    for (const auto& list : kTopLists) {
      data[list.name] = lists.contains(list.name) ? lists[list.name] : ordered_json::array();
      top_lists.push_back(
          {{"title", list.title}, {"unit", list.unit}, {"entries", data[list.name]}});
    }
    data["top_lists"] = std::move(top_lists);
    if (partial) flash(p, kPartialFigures, FlashStyle::danger);
    p.render("dashboard/dashboard.html", std::move(data));
  });

  register_rows(app, kDataRoutes);

  // Billed against expected, and the three estimate settings (threshold, ad attribution days,
  // return days), saved from the page's form.
  app.get_post("/billed_report", [](Page& p) {
    if (p.is_post()) {
      for (const char* key :
           {reports::kOverbillSetting, reports::kAdsWindowSetting, reports::kReturnWindowSetting}) {
        if (!p.has_form(key)) continue;
        const Status saved = run_step(
            "estimate setting", [&] { return reports::change_estimate_setting(key, p.form(key)); },
            "설정을 저장하지 못했습니다.");
        if (!saved) flash(p, saved.error(), FlashStyle::danger);
      }
      return p.redirect("/billed_report");
    }
    auto report = call("billed_vs_expected", {{"account", selected_account(p)}});
    if (!report.ok()) flash(p, report.error(), FlashStyle::danger);
    p.render("billed_report.html",
             billed_view(report.ok() ? *report
                                     : ordered_json{{"periods", ordered_json::array()},
                                                    {"settings", ordered_json::object()}}));
  });
  app.add_menu({"리포트", "정산 대조", "fa-solid fa-scale-balanced", "/billed_report", 110, {}});

  app.get("/request_never_see_again", [](Page& p) {
    const std::string id = p.query("notice_id");
    Status done = fail("공지 번호가 없습니다.");
    if (!id.empty())
      done = run_step(
          "never_see_again", [&] { return reports::never_see_again(id); },
          "공지 설정을 저장하지 못했습니다.");
    if (done.ok()) return p.text("");
    p.json({{"message", done.error()}});
  });

  // The collection runs and the live-figure refresh are in routes_collect.cc.
  app.get("/today_loading", [](Page& p) { not_yet(p, kReworking); });
  app.get("/today_render", [](Page& p) {
    auto summary = call("today_render_summary");
    if (!summary.ok()) flash(p, kPartialFigures, FlashStyle::danger);
    p.render("now_report.html", {{"summary", summary.ok() ? *summary : ordered_json::object()}});
  });

  app.add_menu({"리포트", "대시보드", "fa-solid fa-chart-line", "/dashboard", 100, {}});
}

}  // namespace plumaro::app
