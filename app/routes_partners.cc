// The partner programme of the maker's service: the programme page with the join form, the
// partner's figures with the withdrawal request, and the two calls the pages post to the service.
#include "app/partner_withdraw.h"
#include "app/routes.h"
#include "common/clock.h"
#include "service/client.h"

namespace plumaro::app {
using nlohmann::ordered_json;

std::string is_able_withdraw(const std::string& last_withdraw, const std::string& today) {
  if (last_withdraw == "None") return "true";
  if (!last_withdraw.empty() && last_withdraw > clock::add_days(today, -30)) return "false";
  return "true";
}

namespace {
// The first stored row of the partner figures (column form -> one record), empty without rows.
ordered_json first_row(const ordered_json& columns) {
  ordered_json row = ordered_json::object();
  for (const auto& [column, values] : columns.items())
    if (values.contains("0")) row[column] = values["0"];
  return row;
}
}  // namespace

void register_partner_routes(WebApp& app, const Services&) {
  app.get_post("/partners", [](Page& p) {
    ordered_json data = {{"is_partner", "false"}, {"be_partner", "false"}};
    if (const auto columns = service::partner_info(); ok_or_log(columns, "partner page")) {
      data["is_partner"] = first_row(*columns).empty() ? "false" : "true";
      const auto grade = service::be_partner();
      if (ok_or_log(grade, "partner grade") && *grade) data["be_partner"] = "true";
    }
    data["show_figures_link"] = data["is_partner"] == "true";
    p.render("partners/partners.html", data);
  });
  app.get("/mapas", [](Page& p) {
    // A refresh that fails or finds no partnership sends the user back to the programme page.
    const auto refreshed = service::rest_api_partner_info();
    if (!ok_or_log(refreshed, "partner figures") ||
        *refreshed != service::PartnerRefresh::refreshed)
      return p.redirect("/partners");
    const auto columns = service::partner_info();
    if (!ok_or_log(columns, "partner figures")) return p.redirect("/partners");
    const ordered_json row = first_row(*columns);
    if (row.empty()) return p.redirect("/partners");
    const std::string last = row.contains("last_withdraw") && row["last_withdraw"].is_string()
                                 ? row["last_withdraw"].get<std::string>()
                                 : "None";
    const std::string able = is_able_withdraw(last, clock::today());
    p.render("partners/mapas.html", {{"partner_info", *columns},
                                     {"partner", row},
                                     {"is_able_withdraw", able},
                                     {"can_withdraw", able == "true"},
                                     {"last_withdraw", last}});
  });
  app.post("/request_withdraw", [](Page& p) {
    nlohmann::json form = nlohmann::json::object();
    if (p.has_form("bill_no")) form["bill_no"] = p.form("bill_no");
    const auto requested = service::rest_api_partner_withdraw(form);
    (void)ok_or_log(requested, "withdrawal request");
    // The form's script reads the word.
    p.text(service::to_text(requested));
  });
  app.post("/join_partner", [](Page& p) {
    const nlohmann::json body = nlohmann::json::parse(p.request().body, nullptr, false);
    if (!body.is_object()) return p.text("fail");
    nlohmann::json request = nlohmann::json::object();
    for (const char* k : {"p_code", "bank_name", "bank_account", "bank_owner"})
      request[k] = body.contains(k) && body[k].is_string() ? body[k] : nlohmann::json("");
    // The page's script reads the service's own answer; "fail" when there is none.
    const auto answer = service::rest_api_join_partner(request);
    p.text(ok_or_log(answer, "partner application") ? *answer : std::string("fail"));
  });
  app.add_menu(
      {"파트너", "파트너스", "fa-solid fa-handshake", "/partners", 950, {"/partners", "/mapas"}});
}

}  // namespace plumaro::app
