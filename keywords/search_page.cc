/*
 * Pulls results out of storefront search HTML by plain substring search, without an HTML parser.
 * parse_search_page cuts the page down to the result list, walks its item blocks in page order and
 * hands each block to small helpers that return empty text when a marker is missing. A field whose
 * markup has changed therefore comes out empty, zero or false, while a missing result list or a
 * missing item code fails the whole page.
 */
#include "keywords/search_page.h"

#include <string_view>

namespace plumaro::keywords {
namespace {

// Works in one pass and jumps past each entity it handles, so decoded output is not decoded again:
// &amp;lt; becomes the text &lt; and goes no further.
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    // An ampersand with no semicolon within eight characters is ordinary text, so "A & B" keeps
    // it.
    if (semi == std::string_view::npos || semi - i > 8) {
      out += s[i];
      continue;
    }
    const std::string_view e = s.substr(i + 1, semi - i - 1);
    if (e == "amp")
      out += '&';
    else if (e == "lt")
      out += '<';
    else if (e == "gt")
      out += '>';
    else if (e == "quot")
      out += '"';
    else if (e == "#39" || e == "#x27" || e == "apos")
      out += '\'';
    else {
      out += s.substr(i, semi - i + 1);  // unknown entity: kept as it stands
    }
    i = semi;
  }
  return out;
}

// Value of attribute `name` in the first tag of `block` that has it.
std::string attribute(std::string_view block, std::string_view name) {
  // The leading space keeps a search for src from matching inside data-src.
  const std::string key = " " + std::string(name) + "=\"";
  const size_t at = block.find(key);
  if (at == std::string_view::npos) return {};
  const size_t start = at + key.size();
  const size_t end = block.find('"', start);
  if (end == std::string_view::npos) return {};
  return decode_entities(block.substr(start, end - start));
}

// Text inside the first element whose class list starts with `cls`, entities decoded.
std::string text_of(std::string_view block, std::string_view cls) {
  // The key has no closing quote, so further classes may follow the wanted one; a caller that
  // needs the class to end there puts the quote in `cls`.
  const std::string key = "class=\"" + std::string(cls);
  const size_t at = block.find(key);
  if (at == std::string_view::npos) return {};
  const size_t open_end = block.find('>', at);
  if (open_end == std::string_view::npos) return {};
  const size_t close = block.find('<', open_end + 1);
  if (close == std::string_view::npos) return {};
  return decode_entities(block.substr(open_end + 1, close - open_end - 1));
}

// Skips everything but ASCII digits, so "12,900" gives 12900 and text without digits gives 0.
int64_t digits(const std::string& text) {
  int64_t v = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  return v;
}

std::string absolute(const std::string& base, const std::string& ref) {
  // An empty reference stays empty, so a missing attribute does not turn into the bare base
  // address.
  if (ref.empty() || ref.starts_with("http://") || ref.starts_with("https://")) return ref;
  std::string b = base;
  while (!b.empty() && b.back() == '/') b.pop_back();
  return b + (ref.front() == '/' ? "" : "/") + ref;
}

}  // namespace

Result<SearchPage> parse_search_page(const std::string& html, const std::string& base_url) {
  const std::string_view page(html);
  const size_t list = page.find("id=\"productList\"");
  if (list == std::string_view::npos)
    return fail("the storefront answered a page without search results",
                {std::string(page.substr(0, 200))});
  const size_t list_end = page.find("</ul>", list);
  const std::string_view items = page.substr(
      list, list_end == std::string_view::npos ? std::string_view::npos : list_end - list);
  SearchPage out;
  size_t pos = 0;
  const std::string_view open = "<li class=\"search-product";
  while ((pos = items.find(open, pos)) != std::string_view::npos) {
    size_t end = items.find("</li>", pos);
    // An item without a closing tag runs to the end of the list.
    if (end == std::string_view::npos) end = items.size();
    const std::string_view block = items.substr(pos, end - pos);
    pos = end;
    // The search for the closing quote starts after `open`, because the block's first quote is the
    // one that opens the class list.
    const std::string_view classes = block.substr(0, block.find('"', open.size()));
    if (classes.find("ad-badge") != std::string_view::npos) continue;  // sponsored
    SearchItem it;
    it.dispcode = attribute(block, "data-product-id");
    it.optcode = attribute(block, "data-vendor-item-id");
    if (it.optcode.empty())
      return fail("a search result of the storefront has no item code", {std::string(block)});
    it.link = absolute(base_url, attribute(block, "href"));
    it.thumb = absolute(base_url, attribute(block, "src"));
    it.name = text_of(block, "name");
    it.price = digits(text_of(block, "price-value"));
    it.jet = block.find("class=\"badge rocket\"") != std::string_view::npos;
    // The quote inside the class name rules out rating-total-count, which begins the same way.
    it.rating = digits(text_of(block, "rating\""));
    it.rating_cnt = digits(text_of(block, "rating-total-count"));
    out.items.push_back(std::move(it));
  }
  // Looks at the whole page, since the button need not lie inside the list.
  out.has_next = page.find("class=\"btn-next\"") != std::string_view::npos;
  return out;
}

}  // namespace plumaro::keywords
