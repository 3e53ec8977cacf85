#include "app/route_table.h"

#include <array>

namespace plumaro::app {

namespace {
using enum Effect;
using enum Gate;

// GET rows that change state are GETs because the pages reach them by navigation (a loading page
// moving on, a form with method="get", a redirect); they keep the GET and need the evidence.
constexpr std::array kRoutes = {
    // Start page and update check.
    Route{"/", "GET", start, before_sign_in},
    Route{"/update_checker", "GET", changes, before_sign_in},  // status=check installs a release
    // Sign-in and seller accounts.
    Route{"/login", "GET", changes,
          before_sign_in},  // signs in with the stored user, rebuilds the account list
    Route{"/login", "POST", changes, before_sign_in},
    Route{"/change_account", "POST", changes},
    Route{"/forgot_password", "GET", reads, before_sign_in},
    Route{"/send_password", "GET", changes, before_sign_in},  // sends mail
    Route{"/selleraccounts", "GET", reads},
    Route{"/add_account_loading", "POST", changes},
    Route{"/add_account", "POST", changes},
    Route{"/edit_password_loading", "POST", changes},
    Route{"/edit_password", "GET", changes},  // changes the password at the service
    Route{"/edit_password", "POST", changes},
    Route{"/del_account", "POST", changes},
    Route{"/select_account", "GET", reads},
    // Dashboard, collection and live figures.
    Route{"/dashboard_load", "GET", reads},
    Route{"/dashboard", "GET", reads},
    Route{"/api_table_dashboard_prdreport", "GET", reads},
    Route{"/api_chart_dashboard_monthly_sales", "GET", reads},
    Route{"/api_chart_dashboard_monthly_margin", "GET", reads},
    Route{"/api_chart_dashboard_monthly_roas", "GET", reads},
    Route{"/api_chart_dashboard_daily_sales", "GET", reads},
    Route{"/api_chart_dashboard_daily_margin", "GET", reads},
    Route{"/api_chart_dashboard_daily_roas", "GET", reads},
    Route{"/api_settled_daily", "GET", reads},
    Route{"/billed_report", "GET", reads},
    Route{"/billed_report", "POST", changes},           // saves the estimate settings
    Route{"/request_never_see_again", "GET", changes},  // hides a notice for good
    Route{"/today_render", "GET", reads},
    Route{"/today_loading", "GET", reads},
    Route{"/api_table_today_soldprd", "GET", reads},
    Route{"/api_table_today_campaign", "GET", reads},
    // Collection page and the live-figure refresh (routes_collect.cc).
    Route{"/dailyscrawl_loading", "GET", reads},
    Route{"/api_collect_progress", "GET", reads},
    Route{"/daily_data", "GET", changes},  // collects from the seller portal
    Route{"/scr_today", "GET", changes},   // collects today's live figures
    // Product pages: the product list and costs.
    Route{"/prdlist", "GET", reads},
    Route{"/api_ajax_prdlist", "GET", reads},
    Route{"/api_ajax_optlist", "POST", changes},  // reads; a POST by the page's design
    Route{"/api_costinfo", "GET", changes},       // saves one option cost
    Route{"/api_costinfo", "POST", changes},
    Route{"/openexcel", "GET", changes},    // writes the cost workbook and opens it
    Route{"/updateexcel", "GET", changes},  // reads the cost workbook back into the costs
    Route{"/apt_save_defualt_value", "POST", changes},
    // Product pages: report hub and rankings.
    Route{"/product_report_main", "GET", reads},
    Route{"/product_report_main", "POST", changes},
    Route{"/table_prdlist", "GET", reads},
    Route{"/prd_rank", "GET", reads},
    Route{"/prd_rank", "POST", changes},
    Route{"/soldout", "GET", reads},
    Route{"/soldout", "POST", changes},
    Route{"/rank_amount", "GET", reads},
    Route{"/rank_amount", "POST", changes},
    Route{"/rank_margin", "GET", reads},
    Route{"/rank_margin", "POST", changes},
    Route{"/rank_margin_rate", "GET", reads},
    Route{"/rank_margin_rate", "POST", changes},
    Route{"/rank_margin_reverse", "GET", reads},
    Route{"/rank_margin_reverse", "POST", changes},
    Route{"/rank_adsorderamount", "GET", reads},
    Route{"/rank_adsorderamount", "POST", changes},
    Route{"/rank_adscost", "GET", reads},
    Route{"/rank_adscost", "POST", changes},
    Route{"/rank_roas", "GET", reads},
    Route{"/rank_roas", "POST", changes},
    // Product pages: the detail reports of one product.
    Route{"/prd_detail_report", "GET", reads},
    Route{"/prd_detail_report", "POST", changes},
    Route{"/detail_report", "GET", reads},
    Route{"/detail_report", "POST", changes},
    Route{"/detail_sales_report", "GET", reads},
    Route{"/detail_sales_report", "POST", changes},
    Route{"/api_option_performance", "GET", reads},
    Route{"/detail_ads_report", "GET", reads},
    Route{"/detail_ads_report", "POST", changes},
    Route{"/api_option_ads_performance", "GET", reads},
    Route{"/opt_info", "GET", reads},
    Route{"/opt_info", "POST", changes},
    Route{"/table_stock_info", "GET", reads},
    Route{"/option_cost_margin", "GET", reads},
    Route{"/api_cost_change_", "POST", changes},
    Route{"/predict_prd", "GET", reads},
    Route{"/predict_prd", "POST", changes},
    Route{"/predict_prd_sale", "POST", changes},
    Route{"/margin_cal", "GET", reads},
    Route{"/margin_cal", "POST", changes},
    Route{"/cal_result", "POST", changes},
    Route{"/keyword_rank", "GET", reads},
    Route{"/keyword_rank", "POST", changes},
    Route{"/select_prd", "GET", reads},
    // Product pages: watch lists.
    Route{"/attention", "GET", reads},
    Route{"/prd_attention", "GET", reads},
    Route{"/change_attention_value", "POST", changes},
    Route{"/attention_stock", "GET", reads},
    Route{"/attention_amount_inc", "GET", reads},
    Route{"/attention_amount_dec", "GET", reads},
    Route{"/attention_margin_inc", "GET", reads},
    Route{"/attention_margin_dec", "GET", reads},
    Route{"/attention_adscost_inc", "GET", reads},
    Route{"/attention_adscost_dec", "GET", reads},
    Route{"/attention_roas_inc", "GET", reads},
    Route{"/attention_roas_dec", "GET", reads},
    // Product pages: period reports.
    Route{"/term", "GET", reads},
    Route{"/term_report", "GET", reads},
    Route{"/term_prd_performance", "GET", reads},
    Route{"/term_prd_performance_table", "GET", reads},

    // Keyword ranking.
    Route{"/ranking", "GET", reads},
    Route{"/keyword_ranking", "GET", reads},
    Route{"/table_keyword_top10", "GET", reads},
    Route{"/today_ranking", "GET", changes},  // starts the ranking explorer
    Route{"/delete_keyword", "POST", changes},
    Route{"/add_keyword", "POST", changes},
    Route{"/dashboard_ranking_chart", "GET", reads},

    // Ads report, ad group report, the change queue, the change list and the apply run. Every
    // route that queues, drops or applies a change needs the evidence, whatever its method.
    Route{"/ads", "GET", reads},
    Route{"/ads_main", "GET", reads},
    Route{"/table_attention_keyword_list", "GET", reads},
    Route{"/api_table_grouplist", "GET", reads},
    Route{"/ads_prd_performance_table", "GET", reads},
    Route{"/group", "GET", reads},
    Route{"/group", "POST", changes},
    Route{"/group_report", "GET", reads},
    Route{"/group_report", "POST", changes},
    Route{"/table_group_keyword", "GET", reads},
    Route{"/group_option_table", "GET", reads},
    Route{"/api_table_groupreport_mannual_keyword", "GET", reads},
    Route{"/api_table_groupreport_black_keyword", "POST", changes},
    Route{"/add_group_search_keyword", "GET", reads},
    Route{"/add_group_search_keyword", "POST", changes},  // queues search keywords
    Route{"/find_rel_keyword", "POST", changes},          // asks the keyword services
    Route{"/api_campaign_name", "POST", changes},
    Route{"/api_campaign_onoff", "POST", changes},
    Route{"/api_campaign_budget", "POST", changes},
    Route{"/api_group_name", "POST", changes},
    Route{"/api_group_onoff", "POST", changes},
    Route{"/api_group_roas", "POST", changes},
    Route{"/api_smarttargeting_onoff", "POST", changes},
    Route{"/api_smarttargeting_pricing", "POST", changes},
    Route{"/api_nonkeyword_pricing", "POST", changes},
    Route{"/api_groupreport_cpc_change", "POST", changes},
    Route{"/api_many_groupreport_cpc_change", "POST", changes},
    Route{"/api_cancel_cpc_change", "POST", changes},
    Route{"/api_add_blacklist", "POST", changes},
    Route{"/api_search_keyword", "POST", changes},
    Route{"/api_search_keyword_in_attention", "POST", changes},
    Route{"/api_search_keyword_another", "POST", changes},
    Route{"/api_groupreport_resultkeyword_change_cpc", "POST", changes},
    Route{"/attention_keyword_cpc", "POST", changes},
    Route{"/attention_another_keyword_cpc", "POST", changes},
    Route{"/todolist", "GET", reads},
    Route{"/todolist", "POST", changes},
    Route{"/api_table_changeset_list", "GET", reads},
    Route{"/api_delete_change_list", "POST", changes},
    Route{"/ad_history", "GET", reads},
    Route{"/api_undo_change", "POST", changes},
    Route{"/change_ads_loading", "GET", reads},
    Route{"/api_change_scr", "GET", changes},  // makes the queued changes in the ads portal
    Route{"/api_change_scr", "POST", changes},
    // Settings and help.
    Route{"/howtouse", "GET", reads},
    Route{"/howtouse", "POST", changes},
    // Keyword analysis, default costs, data reset and the partner programme.
    Route{"/keyword", "GET", reads},
    Route{"/naver_api_access", "GET", reads},
    Route{"/naver_api_access", "POST", changes},  // tests and stores the credentials
    Route{"/naver_api_remove", "POST", changes},
    Route{"/keyword_analysis", "GET", reads},
    Route{"/keyword_analysis", "POST", changes},  // collects from the storefront and the APIs
    Route{"/autocomplete", "GET", reads},
    Route{"/default", "GET", reads},
    Route{"/default", "POST", changes},
    Route{"/default_setting", "GET", reads},  // only leads back to the default costs
    Route{"/default_setting", "POST", changes},
    Route{"/initialize_page", "GET", reads},
    Route{"/initialize_page", "POST", changes},
    Route{"/partners", "GET", reads},
    Route{"/partners", "POST", changes},
    Route{"/mapas", "GET", changes},  // refreshes the stored partner figures from the service
    Route{"/request_withdraw", "POST", changes},
    Route{"/join_partner", "POST", changes},
};

constexpr bool table_is_sound() {
  for (size_t i = 0; i < kRoutes.size(); ++i) {
    const Route& r = kRoutes[i];
    if (r.method != "GET" && r.method != "POST") return false;
    if (r.method == "POST" && r.effect != changes) return false;
    for (size_t j = 0; j < i; ++j)
      if (kRoutes[j].path == r.path && kRoutes[j].method == r.method) return false;
  }
  return true;
}
static_assert(table_is_sound(),
              "route table: methods are GET or POST, every POST changes state, no row twice");
}  // namespace

std::span<const Route> route_table() { return kRoutes; }

const Route* find_route(std::string_view path, std::string_view method) {
  for (const Route& r : kRoutes)
    if (r.path == path && r.method == method) return &r;
  return nullptr;
}

}  // namespace plumaro::app
