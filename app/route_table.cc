#include "app/route_table.h"

#include <array>

namespace plumaro::app {

namespace {
using enum Effect;

// GET rows that change state are GETs because the pages reach them by navigation (a loading page
// moving on, a form with method="get", a redirect); they keep the GET and need the evidence.
constexpr std::array kRoutes = {
    // Start page and update check.
    Route{"/", "GET", start},
    Route{"/update_checker", "GET", changes},  // status=check installs a release
    // Sign-in and seller accounts.
    Route{"/login", "GET", changes},  // signs in with the stored user, rebuilds the account list
    Route{"/login", "POST", changes},
    Route{"/change_account", "POST", changes},
    Route{"/forgot_password", "GET", reads},
    Route{"/send_password", "GET", changes},  // sends mail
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
    Route{"/dashboard_ranking_chart", "GET", reads},
    Route{"/api_table_dashboard_prdreport", "GET", reads},
    Route{"/api_chart_dashboard_monthly_sales", "GET", reads},
    Route{"/api_chart_dashboard_monthly_margin", "GET", reads},
    Route{"/api_chart_dashboard_monthly_roas", "GET", reads},
    Route{"/api_chart_dashboard_daily_sales", "GET", reads},
    Route{"/api_chart_dashboard_daily_margin", "GET", reads},
    Route{"/api_chart_dashboard_daily_roas", "GET", reads},
    Route{"/request_never_see_again", "GET", changes},  // hides a notice for good
    Route{"/dailyscrawl_loading", "GET", reads},
    Route{"/daily_data", "GET", changes},  // collects from the seller portal
    Route{"/today_render", "GET", reads},
    Route{"/today_loading", "GET", reads},
    Route{"/api_table_today_soldprd", "GET", reads},
    Route{"/api_table_today_campaign", "GET", reads},
    Route{"/scr_today", "GET", changes},  // collects today's live figures
    // Product pages.
    Route{"/prdlist", "GET", reads},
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
    Route{"/change_ads_loading", "GET", reads},
    Route{"/api_change_scr", "GET", changes},  // makes the queued changes in the ads portal
    Route{"/api_change_scr", "POST", changes},
    // Settings and help.
    Route{"/howtouse", "GET", reads},
    Route{"/howtouse", "POST", changes},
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
