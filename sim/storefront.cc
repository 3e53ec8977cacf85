// The storefront (party "storefront"): the home page with its search field, the search result
// pages of a keyword, product pages and the thumbnails they show. Search pages are rendered on
// the server, as the marketplace's are, so what a rank tracker reads over HTTP is what a browser
// shows. GET /sim/search_truth?q= answers the true organic positions for tests.
#include "sim/storefront.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/http.h"
#include "common/numfmt.h"
#include "sim/parties.h"
#include "sim/portal_common.h"

namespace plumaro::sim {
namespace storefront {
namespace {

// Indexed with % 12 below, and kUnits with % 8; a change in either list's length needs the same
// change in those places.
const char* kWords[] = {"프리미엄", "대용량", "가성비", "국산", "무료배송", "인기",
                        "베스트",   "신상",   "특가",   "정품", "고급형",   "실속형"};
const char* kUnits[] = {"1개", "2개입", "3개 세트", "500ml", "화이트", "블랙", "대형", "소형"};

// The splitmix64 step: nearby inputs give unrelated outputs, and unsigned overflow simply wraps.
uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The result depends only on the arguments, which is what makes pages repeatable for a seed. The
// 0xff between the two texts is a byte that UTF-8 never contains, so "ab" with "c" and "a" with
// "bc" feed different sequences.
uint64_t hash(uint64_t seed, const std::string& a, const std::string& b = "") {
  uint64_t h = mix(seed);
  for (unsigned char c : a) h = mix(h ^ c);
  h = mix(h ^ 0xff);
  for (unsigned char c : b) h = mix(h ^ c);
  return h;
}

// Both add functions put their scores on one common scale, so changing the spread in one shifts
// its items against those of the other.
struct Candidate {
  Listing item;
  uint64_t score;  // smaller is better
};

// Other sellers' items of a keyword: the same pool every day, so the top ten can be compared
// across two weeks; the day only moves them a few places and nudges price and reviews.
void add_others(const market::World& world, uint64_t seed, const std::string& keyword,
                std::vector<Candidate>& out) {
  // The day is left out of k, so the number of items, 100 to 219, and their identities stay fixed
  // for a keyword.
  const uint64_t k = hash(seed, keyword);
  const int count = 100 + static_cast<int>(k % 120);
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i);
    const uint64_t h = hash(k, id);
    const uint64_t day = hash(k, id, world.today);
    Listing l;
    // Codes here start at 90000000000 and those in sponsored stay below 59000000000, so an advert
    // never shares an option code with these items. The display codes are kept apart in the same
    // way.
    l.optcode = std::to_string(90000000000ULL + h % 9000000000ULL);
    l.dispcode = std::to_string(6000000000ULL + h % 900000000ULL);
    std::string product = std::string(kWords[h % 12]) + " " + keyword + " " + kWords[(h >> 8) % 12];
    // One well-placed item carries markup in its name, as sellers' names sometimes do.
    if (i == 1) product = "<img src=x onerror=alert(1)> " + keyword + " 특가";
    // The name stays raw in the listing. listing_html escapes it, so the markup of item 1 must
    // show up as plain text on the page.
    l.name = product + ", " + kUnits[(h >> 16) % 8];
    l.jet = (h >> 24) % 3 == 0;
    // The fixed part is 5,000 to 44,900 and the day adds 0 to 300, always in steps of 100.
    l.price =
        100 * static_cast<int64_t>(50 + (h >> 32) % 400) + 100 * static_cast<int64_t>(day % 4);
    l.rating = 3 + static_cast<int>((h >> 40) % 3);
    l.rating_cnt = static_cast<int64_t>((h >> 44) % 5000) + static_cast<int64_t>(day % 30);
    // Items are 16 points apart and the day adds 0 to 39. Item 0 with 39 falls behind item 1 at 16
    // and item 2 at 32, but not behind item 3, which starts at 48. So among these items one moves
    // by at most two places.
    out.push_back({l, static_cast<uint64_t>(i) * 16 + day % 40});
  }
}

// Products of the world's accounts: every account shows at least one product for any keyword,
// the others show for about a third of the keywords.
void add_sellers(const market::World& world, uint64_t seed, const std::string& keyword,
                 std::vector<Candidate>& out) {
  for (const auto& a : world.accounts) {
    // Without products the modulo on the next line would divide by zero; the check on options
    // below does the same for the option choice.
    if (a.products.empty()) continue;
    // Picked from the keyword and the login without the day, so the same product stays the chosen
    // one for that keyword.
    const size_t always = hash(seed, keyword, a.login) % a.products.size();
    for (size_t p = 0; p < a.products.size(); ++p) {
      const auto& prd = a.products[p];
      if (prd.options.empty()) continue;
      const uint64_t h = hash(seed, keyword, prd.prdcode);
      if (p != always && h % 3 != 0) continue;
      // prd.options refers to entries of the account's own options. The choice uses h, which has
      // no day in it, so a product shows the same option for a keyword every day.
      const auto& opt = a.options[prd.options[h % prd.options.size()]];
      Listing l;
      l.prdcode = prd.prdcode;
      l.optcode = opt.optcode;
      l.dispcode = opt.dispcode;
      l.name = prd.name + ", " + opt.name;
      // Only account products carry a seller and a prdcode; add_others leaves both unset, which is
      // how the truth route tells them apart.
      l.seller = a.login;
      l.jet = opt.jet;
      l.price = opt.price;
      l.rating = 4 + static_cast<int>((h >> 8) % 2);
      l.rating_cnt = static_cast<int64_t>((h >> 16) % 800);
      const uint64_t day = hash(h, world.today);
      // Ranges from 0 to 2458 on the scale where add_others spaces its items 16 apart, so a score
      // of 1600 lands near the hundredth of them. The day adds up to 59, a drift of a few places.
      out.push_back({l, (h >> 24) % 2400 + day % 60});
    }
  }
}

}  // namespace

std::vector<Listing> search_results(const market::World& world, uint64_t seed,
                                    const std::string& keyword) {
  std::vector<Candidate> all;
  add_others(world, seed, keyword, all);
  add_sellers(world, seed, keyword, all);
  // Equal scores are ordered by option code, so the ranking does not hang on which function added
  // an item first.
  std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
    return a.score != b.score ? a.score < b.score : a.item.optcode < b.item.optcode;
  });
  std::vector<Listing> out;
  std::set<std::string> seen;  // an option is listed once
  for (auto& c : all) {
    // The list is already sorted, so the best placed copy of an option is kept. A skipped copy
    // uses up no rank, because the rank is taken from the size of the output.
    if (!seen.insert(c.item.optcode).second) continue;
    c.item.rank = static_cast<int>(out.size()) + 1;
    // Rank kPageSize is still on page 1 and the next rank opens page 2. search_page slices by the
    // same size, so the two must stay in step.
    c.item.page = (c.item.rank - 1) / kPageSize + 1;
    out.push_back(std::move(c.item));
  }
  return out;
}

std::vector<Listing> sponsored(const market::World& world, uint64_t seed,
                               const std::string& keyword, int page) {
  std::vector<Listing> out;
  for (int i = 0; i < 2; ++i) {
    // The number differs for every page and slot: page 1 uses ad2 and ad3, page 2 uses ad4 and
    // ad5. The day is not part of it, so adverts stay the same over time. They get no rank, as
    // they hold no organic position.
    const uint64_t h = hash(seed, keyword, "ad" + std::to_string(page * 2 + i));
    Listing l;
    l.optcode = std::to_string(50000000000ULL + h % 9000000000ULL);
    l.dispcode = std::to_string(5000000000ULL + h % 900000000ULL);
    l.name = keyword + " 광고 상품, " + kUnits[h % 8];
    l.price = 100 * static_cast<int64_t>(100 + h % 300);
    l.rating = 4;
    l.rating_cnt = static_cast<int64_t>(h % 900);
    out.push_back(l);
  }
  return out;
}

}  // namespace storefront

namespace {

using json = nlohmann::json;
const char* kHtml = "text/html; charset=utf-8";

// The item id is the display code with a 1 appended. The link has a plain ampersand, so HTML has
// to escape it, while the truth route sends it as it is.
std::string product_link(const storefront::Listing& l) {
  return "/vp/products/" + l.dispcode + "?itemId=" + l.dispcode + "1&vendorItemId=" + l.optcode;
}

// Adverts and organic results share this markup. The extra class and the badge text are what a
// rank reader can use to leave adverts out of its count.
std::string listing_html(const storefront::Listing& l, bool ad) {
  std::string li = "<li class=\"search-product";
  if (ad) li += " search-product__ad-badge";
  li += "\" data-product-id=\"" + l.dispcode + "\" data-vendor-item-id=\"" + l.optcode + "\">";
  li += "<a class=\"search-product-link\" href=\"" + html::escape(product_link(l)) + "\">";
  li +=
      "<img class=\"search-product-wrap-img\" src=\"/thumbnails/" + l.dispcode + ".svg\" alt=\"\">";
  if (ad) li += "<span class=\"ad-badge-text\">광고</span>";
  li += "<div class=\"name\">" + html::escape(l.name) + "</div>";
  li += "<strong class=\"price-value\">" + numfmt::F(l.price) + "</strong>";
  if (l.jet) li += "<span class=\"badge rocket\">로켓배송</span>";
  li += "<em class=\"rating\">" + std::to_string(l.rating) + "</em>";
  li += "<span class=\"rating-total-count\">(" + std::to_string(l.rating_cnt) + ")</span>";
  li += "</a></li>";
  return li;
}

std::string search_page(World& world, const std::string& keyword, int page) {
  const market::World& m = *world.market();
  const uint64_t seed = world.seed();
  // The full ranking is built again for each request. As it depends only on seed, keyword and the
  // world's data, separate page requests still fit together without gaps or repeats while that
  // data stays the same.
  const auto results = storefront::search_results(m, seed, keyword);
  std::string body = storefront_search_header() + storefront_related_searches(world, keyword) +
                     "<ul id=\"productList\">";
  const int first = (page - 1) * storefront::kPageSize;
  // A page past the last result is still a valid page, but with an empty list, no adverts and no
  // next link.
  if (first < static_cast<int>(results.size())) {
    for (const auto& ad : storefront::sponsored(m, seed, keyword, page))
      body += listing_html(ad, true);
    // The upper bound is cut to the number of results, since the last page is usually not full.
    for (int i = first; i < std::min<int>(first + storefront::kPageSize, results.size()); ++i)
      body += listing_html(results[i], false);
  }
  body += "</ul><div class=\"search-pagination\">";
  // The link appears only when at least one result follows. With exactly two full pages of
  // results, page 2 has none, so a reader can follow links until they stop.
  if (first + storefront::kPageSize < static_cast<int>(results.size()))
    body += "<a class=\"btn-next\" href=\"/np/search?q=" + http::url_encode(keyword) +
            "&amp;page=" + std::to_string(page + 1) + "\">다음</a>";
  body += "</div>";
  return portal_page("쿠팡 - " + keyword, body);
}

}  // namespace

void install_storefront(httplib::Server& server, World& world) {
  server.Get(
      R"JS(/vp/products/(\d+))JS", [&world](const httplib::Request& req, httplib::Response& res) {
        world.record("storefront", {{"event", "product"}, {"dispcode", req.matches[1].str()}});
        res.set_content(
            portal_page("쿠팡", "<h1>상품 " + html::escape(req.matches[1].str()) + "</h1>"), kHtml);
      });
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(portal_page("쿠팡", storefront_search_header()), kHtml);
  });
  server.Get("/np/search", [&world](const httplib::Request& req, httplib::Response& res) {
    const std::string q = req.get_param_value("q");
    int page = 1;
    // A missing page means 1. Text that is not a number, or one too large for an int, makes
    // std::stoi throw and becomes 0, which the check below turns into a 400 together with an empty
    // keyword.
    try {
      if (req.has_param("page")) page = std::stoi(req.get_param_value("page"));
    } catch (const std::exception&) {
      page = 0;
    }
    if (q.empty() || page < 1) {
      res.status = 400;
      return;
    }
    // Recorded only after the checks, so refused requests do not appear among the searches.
    world.record("storefront", {{"event", "search"}, {"q", q}, {"page", page}});
    res.set_content(search_page(world, q, page), kHtml);
  });
  server.Get(
      R"JS(/thumbnails/(\d+)\.svg)JS", [](const httplib::Request& req, httplib::Response& res) {
        const std::string code = req.matches[1];
        // The colour comes from the last three digits, so a product keeps its colour on every
        // page: a code ending in 725 gives hue 5, as 725 % 360 is 5.
        const std::string hue = std::to_string(std::stoull(code.substr(code.size() - 3)) % 360);
        res.set_content(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"80\">"
            "<rect width=\"80\" height=\"80\" fill=\"hsl(" +
                hue + ",55%,80%)\"/></svg>",
            "image/svg+xml");
      });
  // Test hook: the true organic positions of a keyword today.
  server.Get("/sim/search_truth", [&world](const httplib::Request& req, httplib::Response& res) {
    // Calls the same search_results as the pages, so both agree. It returns all pages at once
    // without adverts and records no search event.
    json out = json::array();
    for (const auto& l :
         storefront::search_results(*world.market(), world.seed(), req.get_param_value("q")))
      out.push_back({{"rank", l.rank},
                     {"page", l.page},
                     {"prdcode", l.prdcode},
                     {"optcode", l.optcode},
                     {"dispcode", l.dispcode},
                     {"name", l.name},
                     {"seller", l.seller},
                     {"jet", l.jet},
                     {"price", l.price},
                     {"rating", l.rating},
                     {"rating_cnt", l.rating_cnt},
                     {"link", product_link(l)},
                     {"thumb", "/thumbnails/" + l.dispcode + ".svg"}});
    res.set_content(out.dump(), "application/json");
  });
  // The search box's suggestions (storefront_search.cc); its result page stands behind ours.
  install_storefront_search(server, world);
}

}  // namespace plumaro::sim
