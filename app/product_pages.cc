#include "app/product_pages.h"

#include <map>

#include "common/parse.h"
#include "reports/product_detail.h"
#include "store/dates.h"
#include "store/periods.h"

namespace plumaro::app::products {
using nlohmann::ordered_json;

namespace {

constexpr const char* kError = "alert-danger far fa-bell";
constexpr const char* kChoose = "/prd_detail_report";

// Days before today from the session's text; the session is signed, so only a value this program
// wrote can be there, but an old cookie of an earlier version must not break a page.
int64_t days_or(const std::string& text, int64_t fallback) {
  auto n = parse::whole(text);
  return n && *n >= 1 && *n <= store::kMostDaysBack ? *n : fallback;
}

}  // namespace

PeriodStep period_step(Page& p, const std::string& prdcode, const char* range_key) {
  Session& s = p.session();
  store::QueryArgs query;
  for (const char* name : {"type", "start_date", "end_date", "month", "year"})
    if (p.request().has_param(name)) query[name] = p.request().get_param_value(name);
  PeriodStep out;
  store::PeriodChoice choice{"7", "1", "simple"};
  try {
    choice = store::date_select_confirm(query, s.text(session_key::start_date),
                                        s.text(session_key::end_date), s.text(session_key::type),
                                        prdcode);
  } catch (const std::exception& e) {
    log_error(std::string("period step failed: ") + e.what());
  }
  out.start = days_or(choice.start_date, 7);
  out.end = days_or(choice.end_date, 1);
  out.type = choice.type.empty() ? "simple" : choice.type;
  // A period the reports would refuse (its start after its end) is not kept: the page falls back
  // to the last seven days and says so.
  if (out.start < out.end) {
    p.flash("기간의 시작일이 종료일보다 늦습니다. 최근 7일을 보여 드립니다.", kError);
    out = PeriodStep{};
  }
  s.set(session_key::start_date, std::to_string(out.start));
  s.set(session_key::end_date, std::to_string(out.end));
  s.set(session_key::type, out.type);

  ordered_json ranges = {{"month_range", ordered_json::array()},
                         {"year_range", ordered_json::array()}};
  try {
    ranges = store::get_date_ranges();
  } catch (const std::exception& e) {
    log_error(std::string("period choices failed: ") + e.what());
  }
  out.vars = {
      {range_key, ranges},
      {"datetype", out.type},
      {"days_cnt", out.start - out.end + 1},
      {"start_date", std::to_string(out.start)},
      {"end_date", std::to_string(out.end)},
      {"start_date_str", store::cal_date(out.start)},
      {"end_date_str", store::cal_date(out.end)},
  };
  // The picker marks the kind in use (mustache cannot compare texts).
  out.vars["is_" + out.type] = true;
  return out;
}

std::pair<int64_t, int64_t> session_period(Page& p) {
  return {days_or(p.session().text(session_key::start_date), 7),
          days_or(p.session().text(session_key::end_date), 1)};
}

std::optional<std::string> product_refusal(Page& p, const std::string& prdcode) {
  if (prdcode.empty()) return "상품을 먼저 선택해 주세요.";
  auto owner = run_report([&]() -> Result<ordered_json> {
    auto a = reports::product_account(prdcode);
    if (!a) return a.failure();
    return ordered_json(*a);
  });
  if (!owner) return "상품 코드 " + prdcode + "에 해당하는 상품이 없습니다.";
  const std::string account = selected_account(p);
  if (account != "all" && owner->get<std::string>() != account)
    return "상품 코드 " + prdcode + "은(는) 선택한 판매자 계정(" + account + ")의 상품이 아닙니다.";
  return std::nullopt;
}

std::optional<ChosenProduct> chosen_product(Page& p, bool as_json) {
  ChosenProduct out{p.session().text(session_key::prdcode), ordered_json::object()};
  auto refused = product_refusal(p, out.prdcode);
  Result<ordered_json> info = fail("");
  if (!refused) {
    info = run_report([&] { return reports::prdinfo(out.prdcode); });
    if (!info) refused = "상품 정보를 불러오지 못했습니다: " + info.error();
  }
  if (refused) {
    if (as_json) {
      p.json({{"data", ordered_json::array()}, {"message", *refused}});
    } else {
      p.flash(*refused, kError);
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
    if (t.rfind("https://", 0) == 0 || t.rfind("http://", 0) == 0 ||
        (t.size() > 1 && t[0] == '/' && t[1] != '/'))
      return t;
  }
  return "/static/img/no_thumb.svg";
}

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
  p.flash(result.error(), kError);
  return fallback;
}

void answer_data(Page& p, const Result<ordered_json>& result) {
  if (result) return p.json({{"data", *result}});
  p.json({{"data", ordered_json::array()}, {"message", result.error()}});
}

}  // namespace plumaro::app::products
