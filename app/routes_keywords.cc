// The keyword analysis pages: the search-trend credentials, the analysis of a typed keyword with
// its related keywords and six-month forecast, and the search field's completion. The collection
// and every figure come from keywords/analysis and keywords/forecast (the operations `plumaroctl`
// runs); the routes keep the keyword and the data size in the session between the POST that
// collects and the GET that shows.
#include "app/operations.h"
#include "app/routes.h"
#include "common/log.h"
#include "keywords/analysis.h"
#include "keywords/forecast.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {
// This note stands whenever the data size is normal but the model or the monthly factors give no
// result.
constexpr const char* kNoForecast =
    "월별 검색 데이터가 12개월 이상 쌓이지 않아 향후 6개월 예측을 계산하지 못했습니다.";
constexpr const char* kTooSmall =
    "최근 30일 검색량이 부족해 예측을 제공하지 않습니다. 키워드의 검색 지표만 표시합니다.";

// The view starts as a complete "no forecast" answer and is filled in as each step succeeds, so
// every early return still gives the template all its keys. `normal` tells whether the last
// collection found enough data to try a forecast.
ordered_json forecast_view(const std::string& keyword, bool normal) {
  ordered_json view = {{"chart_datas", ordered_json::object()},
                       {"trend_factor", ordered_json::object()},
                       {"trend_rows", ordered_json::array()},
                       {"has_forecast", false},
                       {"forecast_note", normal ? kNoForecast : kTooSmall}};
  // Without a keyword there is nothing to explain, so the note is blanked too.
  if (keyword.empty()) {
    view["forecast_note"] = "";
    return view;
  }
  // The model is not run for a small data size; kTooSmall is already in place as the note.
  if (!normal) return view;
  std::string why;
  auto chart = keywords::sarima_model(keyword, &why);
  if (!chart || !chart->has_forecast()) return view;
  auto factors = keywords::six_month_predict(keyword, *chart, &why);
  // The chart is stored before the factors are checked, so when only the factors fail the page
  // keeps its chart while has_forecast stays false and the note remains.
  view["chart_datas"] = chart->to_json();
  if (!factors) return view;
  view["trend_factor"] = factors->to_json();
  // Labels and data are parallel lists, so data needs a value for each label. The sign picks the
  // trend word: 12.5 gives up, -3 gives down and exactly 0 gives flat.
  for (size_t i = 0; i < factors->label.size(); ++i) {
    const double d = factors->data[i];
    view["trend_rows"].push_back({{"label", factors->label[i]},
                                  {"data", d},
                                  {"trend", d > 0   ? "up"
                                            : d < 0 ? "down"
                                                    : "flat"}});
  }
  view["has_forecast"] = true;
  view["forecast_note"] = "";
  return view;
}

// The keyword comes from the session, not from the request, so reloading the page shows the same
// analysis without collecting again.
ordered_json keyword_page(Page& p) {
  const std::string keyword = p.session().text(session_key::target_keyword);
  ordered_json data = ordered_json::object();
  data["keyword_text"] = keyword;
  ordered_json figures =
      keyword.empty() ? ordered_json::object() : keywords::search_result(keyword);
  data["has_figures"] = !figures.empty();
  // Without figures this is an empty string, the same value the blank page passes, and not an
  // empty object.
  data["target_keyword"] = figures.empty() ? ordered_json("") : figures;
  data["rel_keywords"] =
      keyword.empty() ? ordered_json::array() : keywords::keyword_analysis(keyword);
  // The rows must be in place before this call, which adds the readable kinds to them.
  name_keyword_kinds(data["rel_keywords"]);
  data["has_rel_keywords"] = !data["rel_keywords"].empty();
  // The text compared is the one the POST stored through to_text; any other value, or none, counts
  // as too small.
  const bool normal = p.session().text(session_key::data_size) == "normal";
  // A keyword without figures is passed on as empty, which skips the forecast and its note.
  data.update(forecast_view(figures.empty() ? "" : keyword, normal));
  // The dump has to follow the update, since chart_datas is filled by the forecast view.
  data["chart_json"] = data["chart_datas"].dump();
  return data;
}

void render_keyword_page(Page& p) {
  auto data = run_step(
      "keyword page", [&] { return Result<ordered_json>(keyword_page(p)); },
      "키워드 데이터를 불러오지 못했습니다.");
  if (data) return p.render("keyword/keyword.html", *data);
  // An unreadable store still shows the page with the search field.
  flash(p, data.error(), FlashStyle::danger_plain);
  p.render("keyword/keyword.html",
           {{"target_keyword", ""}, {"rel_keywords", ordered_json::array()}, {"chart_json", "{}"}});
}
}  // namespace

// A check that itself fails counts as not usable, so callers get a plain yes or no. The first
// operand tests whether the check ran, the second what it found.
bool keyword_services_usable() {
  auto usable =
      run_step("keyword services check", [] { return Result<bool>(keywords::is_accessible()); });
  return usable && *usable;
}

void name_keyword_kinds(ordered_json& rows) {
  for (auto& row : rows) {
    // Mustache cannot join a list; the pages show the kinds as words.
    std::string kinds;
    for (const auto& t : row["rel_type"]) {
      const std::string k = t.get<std::string>();
      // The kinds "auto" and "rel" become "자동완성, 연관검색어"; a kind not listed here is shown under its
      // stored name.
      kinds += (kinds.empty() ? "" : ", ") + std::string(k == "auto"     ? "자동완성"
                                                         : k == "rel"    ? "연관검색어"
                                                         : k == "parent" ? "검색어"
                                                                         : k);
    }
    row["rel_type_text"] = kinds;
  }
}

void register_keyword_routes(WebApp& app, const Services& services) {
  app.get("/keyword", [](Page& p) {
    if (!keywords::is_accessible()) return p.render("keyword/need_access_info.html");
    // Opening the page afresh forgets the former keyword, so a later GET of /keyword_analysis does
    // not bring its result back.
    p.session().set(session_key::target_keyword, "");
    p.render(
        "keyword/keyword.html",
        {{"target_keyword", ""}, {"rel_keywords", ordered_json::array()}, {"chart_json", "{}"}});
  });
  // The credentials form again, to replace stored credentials.
  app.get("/naver_api_access", [](Page& p) {
    p.render("keyword/need_access_info.html", {{"replacing", keywords::is_accessible()}});
  });
  app.post("/naver_api_access", [](Page& p) {
    const Status st = keywords::insert_naver_access(p.form("client_id"), p.form("client_secret"));
    // The reply body is just one word, so the reason travels as a flash message for a page shown
    // later.
    if (!st) flash(p, st.error(), FlashStyle::danger_plain);
    p.text(st ? "success" : "fail");
  });
  app.post("/naver_api_remove", [](Page& p) {
    const Status st = keywords::remove_naver_access();
    if (!st) flash(p, st.error(), FlashStyle::danger_plain);
    p.text(st ? "success" : "fail");
  });
  // The services are captured by reference and read on each POST, so they must outlive the app's
  // routes.
  app.get_post("/keyword_analysis", [&services](Page& p) {
    if (!p.is_post()) return render_keyword_page(p);
    // Normalizing first makes the session, the collection and the later lookups use one spelling:
    // "캠핑 의자" is kept as "캠핑의자".
    const std::string keyword = keywords::normalize_keyword(p.form("target_keyword"));
    // The keyword is kept before collecting, so after a failure the page still shows whatever the
    // store holds for it.
    p.session().set(session_key::target_keyword, keyword);
    auto result = keywords::collect_related_keywords(keyword, services.storefront_search);
    if (!result) {
      flash(p, "키워드를 분석하지 못했습니다: " + result.error(), FlashStyle::danger_plain);
      return p.text("fail");
    }
    p.session().set(session_key::data_size, keywords::to_text(*result));
    p.text("success");
  });
  app.get("/autocomplete", [](Page& p) {
    auto list = call("autocomplete", {{"query", p.query("query")}});
    // A failed lookup is answered with an empty list, so the search field simply offers no
    // completions.
    p.json(list ? *list : ordered_json::array());
  });
  app.add_menu({"키워드",
                "키워드 분석",
                "fa-solid fa-magnifying-glass-chart",
                "/keyword",
                610,
                {"/keyword", "/keyword_analysis", "/naver_api_access"}});
}

}  // namespace plumaro::app
