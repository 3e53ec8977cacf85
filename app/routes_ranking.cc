// The keyword ranking pages: the tracked keywords with the start of today's search, one keyword's
// ranks (best rank per day, each option's history, the top ten and its changes) and the
// dashboard's small rank chart. Every figure comes from the rank-tracking operations (the ones
// `plumaroctl report` runs); storefront texts reach the pages escaped by the templates or built
// as escaped markup by the operations.
#include <string>

#include "app/operations.h"
#include "app/routes.h"
#include "common/http.h"
#include "common/log.h"
#include "keywords/explorer.h"
#include "keywords/rank_tracking.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

constexpr const char* kAlreadyRunning =
    "이미 검색을 진행하고 있습니다.<br> 이후 다시 시도해주세요.";
constexpr const char* kStarted =
    "키워드 랭킹 검색을 시작합니다. <br><b>키워드 당 4분 정도 소요됩니다.<br>종료시 별도 알림을 "
    "드립니다.";
constexpr const char* kCannotStart =
    "키워드 검색을 시작하지 못했습니다.<br>증상이 계속되면 관리자에게 문의주세요.";
constexpr const char* kAllDone = "오늘자 모든 검색을 완료했습니다.";
constexpr const char* kNoKeyword = "추적 중인 키워드가 없습니다.<br>먼저 키워드를 추가해주세요.";
constexpr const char* kUnreadable = "키워드 순위를 불러오지 못했습니다. 잠시 후 다시 열어 주세요.";

// An operation's record, or `fallback` with a flash and a log line when the store cannot be read.
ordered_json take(Page& p, const Result<ordered_json>& r, ordered_json fallback) {
  if (r.ok()) return *r;
  log_error("ranking page: " + r.failure().text());
  flash(p, kUnreadable, FlashStyle::danger);
  return fallback;
}

ordered_json empty_best_rank() {
  return {{"date", ordered_json::array()},
          {"best_ranking", ordered_json::array()},
          {"best_ranking_chart", ordered_json::array()},
          {"table_datas", ordered_json::array()}};
}

// Marks the entry of the keyword on screen, which mustache cannot compare.
ordered_json keyword_list(Page& p, const std::string& filter, const std::string& current) {
  ordered_json list = take(p, call("rank_keyword", {{"keyword", filter}}), ordered_json::array());
  for (auto& k : list) {
    k["current"] = k.value("name", "") == current;
    k["name_q"] = http::url_encode(k.value("name", ""));
    k["complete"] = k.value("today", "") == "complete";
  }
  return list;
}

std::string today_ranking() {
  auto due = run_step("today_ranking", []() -> Result<const char*> {
    if (keywords::is_valid_keyword_to_search() < 1) return kNoKeyword;
    if (keywords::keyword_to_rank().empty()) return kAllDone;
    return nullptr;
  });
  if (!due) return kCannotStart;
  if (*due != nullptr) return *due;
  switch (keywords::start_explorer()) {
    case keywords::ExplorerStart::now_searching:
      return kAlreadyRunning;
    case keywords::ExplorerStart::started:
      return kStarted;
    case keywords::ExplorerStart::failed:
      break;
  }
  return kCannotStart;
}

}  // namespace

void register_ranking_routes(WebApp& app, const Services&) {
  app.get("/ranking", [](Page& p) {
    const std::string keyword = p.query("keyword");
    ordered_json keywords = keyword_list(p, keyword, "");
    p.render("ranking/ranking.html",
             {{"keywords", keywords}, {"has_keywords", !keywords.empty()}, {"keyword", keyword}});
  });

  app.get("/keyword_ranking", [](Page& p) {
    const std::string keyword = p.query("keyword");
    p.session().set(session_key::keyword, keyword);
    ordered_json best = take(p, call("best_rank", {{"keyword", keyword}}), empty_best_rank());
    ordered_json opts =
        take(p, call("opt_ranking_table", {{"keyword", keyword}}), ordered_json::array());
    ordered_json top = take(p, call("top10", {{"keyword", keyword}}), ordered_json::object());
    // The page's scripts read the series from one JSON block.
    ordered_json chart = {{"best", best}, {"opts", opts}};
    p.render(
        "ranking/directory/keyword.html",
        {{"keywords", keyword_list(p, "", keyword)},
         {"target_keyword", keyword},
         {"opts_daily_rank", opts},
         {"has_opts", !opts.empty()},
         {"best_rankings", best},
         {"has_best", !best["best_ranking"].empty()},
         {"top10", top},
         {"chart_json", chart.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}});
  });

  app.get("/table_keyword_top10", [](Page& p) {
    auto rows = call("table_keyword_top10", {{"keyword", p.session().text(session_key::keyword)}});
    if (!rows.ok()) {
      log_error("table_keyword_top10: " + rows.failure().text());
      p.json({{"data", ordered_json::array()}, {"message", kUnreadable}});
      return;
    }
    p.json({{"data", *rows}});
  });

  app.get("/today_ranking", [](Page& p) { p.text(today_ranking()); });

  app.post("/delete_keyword", [](Page& p) {
    const auto done = keywords::delete_keyword(p.form("keyword"));
    if (!done) log_error("delete_keyword: " + done.failure().text());
    p.text(done ? "success" : "fail");
  });

  app.post("/add_keyword", [](Page& p) {
    const auto done = keywords::add_keyword(p.form("keyword"));
    if (!done) flash(p, done.failure().message, FlashStyle::danger);
    p.redirect("/ranking");
  });

  app.get("/dashboard_ranking_chart", [](Page& p) {
    const std::string keyword = p.query("keyword");
    ordered_json best =
        take(p, call("best_rank", {{"keyword", keyword}, {"days", "7"}}), empty_best_rank());
    ordered_json data = {{"keyword", keyword}, {"best_rankings", best}, {"has_rank", false}};
    const auto& ranks = best["best_ranking"];
    if (!ranks.empty()) {
      data["top_rank"] = *std::min_element(ranks.begin(), ranks.end());
      data["bottom_rank"] = *std::max_element(ranks.begin(), ranks.end());
      data["has_rank"] = true;
    }
    data["chart_json"] = best.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    p.render("dashboard/directory/ranking_chart.html", std::move(data));
  });

  app.add_menu({"키워드",
                "키워드 순위",
                "fa-solid fa-ranking-star",
                "/ranking",
                600,
                {"/ranking", "/keyword_ranking"}});
}

}  // namespace plumaro::app
