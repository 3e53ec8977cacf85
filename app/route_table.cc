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
