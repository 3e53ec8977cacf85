#include "collect/storefront_search.h"

#include <random>

#include "collect/storefront_elements.h"
#include "collect/wait.h"
#include "common/settings.h"

namespace plumaro::collect {

namespace {
const auto& E = storefront::kSearch;

// A pause of `low` to `high` seconds, scaled like every portal pause (the simulator sets 0).
void human_pause(Browser& b, double low, double high) {
  const double scale = settings().collect_wait_scale;
  if (scale <= 0) return;
  static std::mt19937 rng{std::random_device{}()};
  b.pause(std::uniform_real_distribution<double>(low, high)(rng) * scale);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    pos = end + 1;
  }
  return out;
}
}  // namespace

Result<StorefrontSearch> read_storefront_search(const std::string& keyword,
                                                const BrowserOptions& options) {
  const std::string& base = settings().storefront_base_url;
  if (base.empty())
    return fail("스토어 주소가 설치 설정에 없습니다.", {"[portals] storefront_base_url"});
  StorefrontSearch out;
  try {
    Browser b(Profile::storefront, options);
    b.open(base + "/");
    human_pause(b, 1, 2);
    b.type(E.search_box, keyword);
    // The box fills from the storefront's suggestion request a moment after typing; an empty or
    // hidden box after that moment means the storefront has nothing to suggest.
    const double scale = settings().collect_wait_scale;
    // The box follows each keystroke; the pause lets the answer for the whole keyword arrive.
    b.pause(scale > 0 ? scale : 0.3);
    (void)b.wait_up_to(scale > 0 ? scale : 0.5, [&] {
      return b.if_visible(E.suggestion_box) && !b.text(E.suggestion_box).empty();
    });
    if (b.if_present(E.suggestion_box)) out.suggestions = lines(b.text(E.suggestion_box));
    // The mark goes with the home page, so the wait below sees the result page.
    (void)b.driver().execute("window.plumaroBeforeSearch = true;");
    b.slow_click(E.search_button);
    human_pause(b, 1, 3);
    if (!b.wait_up_to(waits::kResultSeconds, [&] {
          return b.driver().execute(
                     "return !window.plumaroBeforeSearch &&"
                     " document.readyState === 'complete';") == true;
        }))
      return fail("스토어 검색 결과가 열리지 않았습니다.");
    for (const Element& e : b.driver().find_all(E.related_links)) {
      const auto v = b.driver().execute("return arguments[0].getAttribute('data-keyword');",
                                        nlohmann::json::array({e.ref()}));
      if (v.is_string() && !v.get<std::string>().empty()) out.related.push_back(v);
    }
    human_pause(b, 1, 2);
  } catch (const std::exception& e) {
    return fail("스토어에서 연관 키워드를 읽지 못했습니다.", {e.what()});
  }
  return out;
}

}  // namespace plumaro::collect
