// Registration of the page routes, one function per page group (one file each).
#pragma once

#include <string>
#include <utility>

#include "app/services.h"
#include "app/web_app.h"
#include "common/log.h"

namespace plumaro::app {

void register_start_routes(WebApp& app, const Services& services);      // routes_start.cc
void register_account_routes(WebApp& app, const Services& services);    // routes_account.cc
void register_settings_routes(WebApp& app, const Services& services);   // routes_settings.cc
void register_dashboard_routes(WebApp& app, const Services& services);  // routes_dashboard.cc
void register_product_routes(WebApp& app, const Services& services);    // routes_products.cc
void register_product_detail_routes(WebApp& app,
                                    const Services& services);  // routes_product_detail.cc

void register_collect_routes(WebApp& app, const Services& services);  // routes_collect.cc

void register_ranking_routes(WebApp& app, const Services& services);  // routes_ranking.cc

void register_ads_routes(WebApp& app, const Services& services);  // routes_ads.cc

void register_keyword_routes(WebApp& app, const Services& services);  // routes_keywords.cc
void register_partner_routes(WebApp& app, const Services& services);  // routes_partners.cc

// Every page group.
void register_routes(WebApp& app, const Services& services);

// Instead of every page group, when the stores were refused at start (damaged, unreadable or of
// a newer release): the start page says which file, what happened and which backup can be put
// back; nothing else is served (routes_start.cc).
void register_refused_store_routes(WebApp& app, const std::string& message);

// How a flash message shows on the next page: its alert colour, with the bell icon except for
// `none` (the neutral alert) and `danger_plain`.
enum class FlashStyle { none, info, warning, danger, danger_plain };

// Shows `message` on the next page in that style.
void flash(Page& p, const std::string& message, FlashStyle style);

// The account the pages report on: the session's choice, `all` when none was made yet.
[[nodiscard]] std::string selected_account(Page& p);

// True when the keyword services (search statistics and trends) can be asked with the stored
// credentials; an unreadable store counts as not usable (routes_keywords.cc).
[[nodiscard]] bool keyword_services_usable();

// Gives each related-keyword row of the keyword services its kinds as the pages word them, in
// `rel_type_text` (routes_keywords.cc).
void name_keyword_kinds(nlohmann::ordered_json& rows);

// Calls an operation of the services table whose answer is not a Result (the update, the apply
// run, the scheduled collection, the summary window); a missing operation gives `missing`. The
// operations never throw (services.h), so nothing is caught here.
template <typename R, typename F, typename... A>
R call_or(R missing, const F& fn, A&&... args) {
  if (!fn) return missing;
  return fn(std::forward<A>(args)...);
}

// True when `result` is ok; otherwise logs `what` with the failure's reason. The pages keep their
// own words for a failure; the reason is for whoever reads the log.
template <class R>
[[nodiscard]] bool ok_or_log(const R& result, const std::string& what) {
  if (result.ok()) return true;
  log_error(what + ": " + result.failure().text());
  return false;
}

}  // namespace plumaro::app
