// The first pages the window shows: the start page registers the daily task and fetches the
// notices, then the update page brings the installation up to date before the sign-in.
#include "app/routes.h"
#include "common/version.h"

namespace plumaro::app {

namespace {
nlohmann::ordered_json update_page(const std::string& need_update) {
  return {{"need_update", need_update},
          {"download_fail", need_update == "download_fail"},
          {"refused", need_update == "refused"},
          {"currentVersion", version::plumaro_ver_text}};
}
}  // namespace

void register_start_routes(WebApp& app, const Services& services) {
  app.get("/", [&services](Page& p) {
    // Both steps are best effort: the start page works without the task and the notices.
    if (services.create_daily_schedule)
      (void)ok_or_log(services.create_daily_schedule(), "daily task not registered");
    if (services.get_notice) (void)ok_or_log(services.get_notice(), "notices not fetched");
    p.render("update_checker.html", update_page("False"));
  });

  app.get("/update_checker", [&services](Page& p) {
    if (p.query("status") != "check") {
      p.render("update_checker.html", update_page("False"));
      return;
    }
    UpdateAnswer answer;
    for (int attempt = 0; attempt < 2; ++attempt) {
      answer = call_or(UpdateAnswer{}, services.auto_update);
      if (answer.kind == UpdateAnswer::done) return p.redirect("/login");
      // Another try would download the same release only to refuse it again.
      if (answer.kind == UpdateAnswer::refused) break;
    }
    const bool refused = answer.kind == UpdateAnswer::refused;
    auto data = update_page(refused ? "refused" : "download_fail");
    data["result"] = false;
    data["reason"] = answer.message;
    p.render("update_checker.html", data);
  });
}

void register_refused_store_routes(WebApp& app, const std::string& message) {
  app.get("/", [message](Page& p) {
    p.render("store_refused.html",
             {{"lead", "Plumaro는 데이터를 더 손상시키지 않도록 저장 파일을 열지 않았습니다."},
              {"message", message},
              {"next", "백업을 되돌린 뒤(plumaroctl restore) Plumaro를 다시 시작해 주세요."}});
  });
}

}  // namespace plumaro::app
