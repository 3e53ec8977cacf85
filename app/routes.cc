/*
 * Puts the page groups on one app and holds two session helpers their handlers share, the flash
 * message and the account choice. The ads handlers keep a reference to `services`, so that table
 * must outlive the app.
 */
#include "app/routes.h"

namespace plumaro::app {

void register_routes(WebApp& app, const Services& services) {
  register_start_routes(app, services);
  register_account_routes(app, services);
  register_settings_routes(app, services);
  register_dashboard_routes(app, services);
  register_product_routes(app, services);
  register_product_detail_routes(app, services);

  register_collect_routes(app, services);

  register_ranking_routes(app, services);

  register_ads_routes(app, services);

  register_keyword_routes(app, services);
  register_partner_routes(app, services);
}

Services unavailable_services() { return Services{}; }

// A new FlashStyle needs a case here: a value without one leaves the switch and nothing is
// flashed.
void flash(Page& p, const std::string& message, FlashStyle style) {
  switch (style) {
    case FlashStyle::none:
      return p.flash(message, "");
    case FlashStyle::info:
      return p.flash(message, "alert-info far fa-bell");
    case FlashStyle::warning:
      return p.flash(message, "alert-warning far fa-bell");
    case FlashStyle::danger:
      return p.flash(message, "alert-danger far fa-bell");
    case FlashStyle::danger_plain:
      return p.flash(message, "alert-danger");
  }
}

// An empty session text counts as no choice, so callers can pass the result on as an account
// filter.
std::string selected_account(Page& p) {
  std::string account = p.session().text(session_key::account);
  return account.empty() ? std::string("all") : account;
}

}  // namespace plumaro::app
