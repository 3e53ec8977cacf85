#include "app/routes.h"

namespace plumaro::app {

void register_routes(WebApp& app, const Services& services) {
  register_start_routes(app, services);
  register_account_routes(app, services);
  register_settings_routes(app, services);
  register_dashboard_routes(app, services);
  register_keyword_routes(app, services);
  register_partner_routes(app, services);
}

Services unavailable_services() { return Services{}; }

}  // namespace plumaro::app
