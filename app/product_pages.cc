/*
 * Finds the product a detail page reports on and prepares JSON for pages and their scripts.
 * chosen_product takes the product code from the session, has product_refusal check it against the
 * selected account, and only then fetches the header record, whose thumbnail goes through
 * with_thumbs and thumb_src. When it returns nothing, the response is already written, so the
 * caller must stop there.
 */
#include "app/product_pages.h"

#include "app/operations.h"
#include "reports/product_detail.h"

namespace plumaro::app::products {
using nlohmann::ordered_json;

namespace {

constexpr const char* kChoose = "/prd_detail_report";

}  // namespace

std::optional<std::string> product_refusal(Page& p, const std::string& prdcode) {
  if (prdcode.empty()) return "상품을 먼저 선택해 주세요.";
  auto owner = run_step("product_account", [&] { return reports::product_account(prdcode); });
  if (!owner) return "상품 코드 " + prdcode + "에 해당하는 상품이 없습니다.";
  const std::string account = selected_account(p);
  // The selection "all" accepts any owner. With "acc1" selected, a product owned by "acc2" is
  // refused.
  if (account != "all" && *owner != account)
    return "상품 코드 " + prdcode + "은(는) 선택한 판매자 계정(" + account + ")의 상품이 아닙니다.";
  return std::nullopt;
}

std::optional<ChosenProduct> chosen_product(Page& p, bool as_json) {
  ChosenProduct out{p.session().text(session_key::prdcode), ordered_json::object()};
  auto refused = product_refusal(p, out.prdcode);
  // This placeholder failure is never reported: either refused is already set, or the call
  // overwrites it. Past the refusal branch, info therefore holds a record.
  Result<ordered_json> info = fail("");
  if (!refused) {
    info = call("prdinfo", {{"prdcode", out.prdcode}});
    if (!info) refused = "상품 정보를 불러오지 못했습니다: " + info.error();
  }
  if (refused) {
    if (as_json) {
      p.json({{"data", ordered_json::array()}, {"message", *refused}});
    } else {
      flash(p, *refused, FlashStyle::danger);
      p.redirect(kChoose);
    }
    return std::nullopt;
  }
  out.info = with_thumbs(*info);
  // A link the installation has no address for is left out rather than shown empty.
  for (const char* link : {"prd_coupang_link", "prd_wing_link"})
    if (!out.info.contains(link) || !out.info[link].is_string() ||
        out.info[link].get_ref<const std::string&>().empty())
      out.info[link] = nullptr;
  return out;
}

std::string thumb_src(const ordered_json& thumb) {
  if (thumb.is_string()) {
    const std::string& t = thumb.get_ref<const std::string&>();
    // The t[1] test keeps "/img/a.png" but turns away "//host/a.png", which a browser would load
    // from another host.
    if (t.rfind("https://", 0) == 0 || t.rfind("http://", 0) == 0 ||
        (t.size() > 1 && t[0] == '/' && t[1] != '/'))
      return t;
  }
  return "/static/img/no_thumb.svg";
}

// An object counts as one record. A missing thumb is read as null and so gets the placeholder;
// array entries that are not objects stay untouched.
ordered_json with_thumbs(ordered_json list) {
  if (list.is_object()) {
    list["thumb"] = thumb_src(list.value("thumb", ordered_json()));
  } else if (list.is_array()) {
    for (auto& r : list)
      if (r.is_object()) r["thumb"] = thumb_src(r.value("thumb", ordered_json()));
  }
  return list;
}

// The two line separators, U+2028 and U+2029, in UTF-8.
constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

std::string script_json(const ordered_json& value) {
  const std::string text = value.dump();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (std::string_view(text).substr(i).starts_with(kLineSeparator)) {
      out += "\\u2028";
      // Skips two of the separator's three bytes; the loop's own increment passes the third.
      i += kLineSeparator.size() - 1;
    } else if (std::string_view(text).substr(i).starts_with(kParagraphSeparator)) {
      out += "\\u2029";
      i += kParagraphSeparator.size() - 1;
    } else {
      out += c;
    }
  }
  return out;
}

ordered_json take_or_flash(Page& p, const Result<ordered_json>& result, ordered_json fallback) {
  if (result) return *result;
  flash(p, result.error(), FlashStyle::danger);
  return fallback;
}

void answer_data(Page& p, const Result<ordered_json>& result) {
  if (result) return p.json({{"data", *result}});
  p.json({{"data", ordered_json::array()}, {"message", result.error()}});
}

}  // namespace plumaro::app::products
