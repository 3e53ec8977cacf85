// Settings and help pages.
#include "app/routes.h"

namespace plumaro::app {

void register_settings_routes(WebApp& app, const Services&) {
  app.get_post("/howtouse", [](Page& p) { p.render("howtouse.html"); });
  app.add_menu({"도움말", "사용 방법", "fa-regular fa-circle-question", "/howtouse", 900, {}});
}

}  // namespace plumaro::app
