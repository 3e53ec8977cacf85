// The storefront's search aids: the suggestion box under the search field (filled from a
// suggestion request while the shopper types) and the related searches above the results. What
// they offer for a keyword is a fixed function of the seed and the keyword, so a test can say
// beforehand what an analysis must find (storefront_suggestions, storefront_related).
//
// Fault scenario of party "storefront": no_suggestions (the box stays empty and the result page
// lists no related searches).
#include <functional>

#include "common/http.h"
#include "sim/parties.h"
#include "sim/portal_common.h"

namespace plumaro::sim {
namespace {
using json = nlohmann::json;
const char* kHtml = "text/html; charset=utf-8";

uint64_t mix(uint64_t seed, const std::string& text) {
  return std::hash<std::string>{}(text) ^ (seed * 0x9E3779B97F4A7C15ULL);
}

std::vector<std::string> pick(uint64_t h, const std::string& keyword,
                              const std::vector<std::string>& words, size_t n, const char* joiner) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(keyword + joiner + words[(h + i * 3) % words.size()]);
  return out;
}

bool quiet(World& world) { return world.scenario("storefront") == "no_suggestions"; }

std::string url_encode_js(const std::string& expr) { return "encodeURIComponent(" + expr + ")"; }
}  // namespace

std::vector<std::string> storefront_suggestions(uint64_t seed, const std::string& keyword) {
  static const std::vector<std::string> kWords = {"추천", "세트", "대용량", "가성비",
                                                  "1+1",  "정품", "미니",   "대형"};
  if (keyword.empty()) return {};
  return pick(mix(seed, keyword), keyword, kWords, 5, " ");
}

std::vector<std::string> storefront_related(uint64_t seed, const std::string& keyword) {
  static const std::vector<std::string> kWords = {"인기", "할인", "선물", "리뷰", "후기", "best"};
  if (keyword.empty()) return {};
  auto out = pick(mix(seed, keyword) >> 7, keyword, kWords, 3, "");
  // One related search is also a suggestion: an analysis lists it once, with both kinds.
  out.push_back(storefront_suggestions(seed, keyword).front());
  return out;
}

std::string storefront_search_header() {
  return "<div class=\"header-search\"><input id=\"headerSearchKeyword\" name=\"q\" type=\"text\""
         " autocomplete=\"off\"><a id=\"headerSearchBtn\" href=\"#\">검색</a>"
         "<div id=\"headerPopupWords\" style=\"display:none\"></div></div>"
         "<script>(function(){"
         "var q=document.getElementById('headerSearchKeyword'),"
         "box=document.getElementById('headerPopupWords');"
         "q.addEventListener('input',function(){var typed=q.value;"
         "fetch('/np/search/autocomplete?keyword='+" +
         url_encode_js("typed") +
         ").then(function(r){return r.json();}).then(function(list){"
         // Answers for earlier keystrokes can arrive late; only the current text's counts.
         "if(typed!==q.value)return;box.innerHTML='';list.forEach(function(w){var "
         "d=document.createElement('div');"
         "d.textContent=w;box.appendChild(d);});"
         "box.style.display=list.length?'block':'none';});});"
         "document.getElementById('headerSearchBtn').addEventListener('click',function(e){"
         "e.preventDefault();location.href='/np/search?q='+" +
         url_encode_js("q.value") + ";});})();</script>";
}

std::string storefront_related_searches(World& world, const std::string& keyword) {
  if (quiet(world) || keyword.empty()) return "";
  std::string out = "<dl class=\"search-related-keyword\"><dt>연관검색어</dt>";
  for (const auto& r : storefront_related(world.seed(), keyword))
    out += "<dd><a data-keyword=\"" + html::escape(r) +
           "\" href=\"/np/search?q=" + html::escape(http::url_encode(r)) + "\">" + html::escape(r) +
           "</a></dd>";
  return out + "</dl>";
}

void install_storefront_search(httplib::Server& server, World& world) {
  server.Get("/np/search/autocomplete",
             [&world](const httplib::Request& req, httplib::Response& res) {
               const std::string keyword = req.get_param_value("keyword");
               world.record("storefront", {{"event", "suggest"}, {"keyword", keyword}});
               json list = json::array();
               if (!quiet(world))
                 for (const auto& s : storefront_suggestions(world.seed(), keyword))
                   list.push_back(s);
               res.set_content(list.dump(), "application/json; charset=utf-8");
             });
  // The result page for a search; the ranking side's result page, when installed before this,
  // answers instead and carries the related searches itself.
  server.Get("/np/search", [&world](const httplib::Request& req, httplib::Response& res) {
    const std::string keyword = req.get_param_value("q");
    world.record("storefront", {{"event", "search"}, {"keyword", keyword}});
    res.set_content(
        portal_page("쿠팡 검색: " + keyword, storefront_search_header() +
                                                 storefront_related_searches(world, keyword) +
                                                 "<ul id=\"productList\"></ul>"),
        kHtml);
  });
}

}  // namespace plumaro::sim
