// Jet inventory page of the seller portal.
#include "collect/jet_cost.h"

#include <sstream>

#include "collect/wing_elements.h"
#include "common/clock.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

using json = nlohmann::json;

// The locators handed to document.evaluate below (rows, hidden_all, next) must be XPath
// expressions.
const auto& E = wing::kJetInventory;

// "12,900원" -> 12900; none when it is no whole number.
std::optional<int64_t> won(std::string text) {
  std::string digits;
  for (char c : text)
    if (c != ',' && c != ' ') digits += c;
  // The unit takes several bytes in UTF-8, so it is compared and cut off as a whole string, and
  // only once at the end.
  const std::string unit = "원";
  if (digits.size() >= unit.size() &&
      digits.compare(digits.size() - unit.size(), unit.size(), unit) == 0)
    digits.resize(digits.size() - unit.size());
  // A sign, a decimal point or any other text gives no number, and so does the unit standing
  // alone.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(digits);
}

// Every row of the page in one script call: its visible text, image, first link and product ID.
json rows_now(Routine& r) {
  // A missing image, link or ID element gives an empty string, not a script error. innerText keeps
  // the line breaks that the caller splits on, and a.href is the absolute address that the
  // storefront prefix is compared with.
  return r.b().driver().execute(
      "const out = [];"
      "const snap = document.evaluate(arguments[0], document, null, "
      "XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);"
      "for (let i = 0; i < snap.snapshotLength; ++i) {"
      "  const tr = snap.snapshotItem(i);"
      "  const img = tr.querySelector('img.product-image'), a = tr.querySelector('a'),"
      "        id = tr.querySelector('.id');"
      "  out.push({text: tr.innerText, image: img ? img.getAttribute('src') : '',"
      "            link: a ? a.href : '', prdcode: id ? id.textContent : ''});"
      "}"
      "return out;",
      json::array({E.rows}));
}

bool wait_for_rows(Routine& r) {
  return r.poll(waits::kList, [&] { return r.count(E.table_rows) > 0; });
}

}  // namespace

void read_inventory_row(const std::vector<std::string>& lines, const std::string& image,
                        const std::string& link, const std::string& prdcode,
                        const std::string& storefront, importers::JetInventory& out) {
  if (lines.size() < 3) return;
  const std::string& optcode = lines[2];
  out.titles.emplace_back(optcode, lines[0]);
  out.thumbs[optcode] = image;
  std::string disp = link;
  const std::string prefix = storefront + "/vp/products/";
  if (disp.rfind(prefix, 0) == 0) disp = disp.substr(prefix.size());
  // The storefront's "/vp/products/123?itemId=4" becomes "123". Without a "?" the whole rest is
  // kept.
  disp = disp.substr(0, disp.find('?'));
  out.dispcodes[optcode] = disp;
  out.prdcodes[optcode] = prdcode;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "판매가" && i + 1 < lines.size()) {
      // The price follows its label, or comes one line later when the automatic-adjustment mark
      // stands between: label, mark, "12,900원" stores 12900. An unreadable price leaves the option
      // without an entry, not with 0.
      size_t at = lines[i + 1] == "자동조정" ? i + 2 : i + 1;
      if (at < lines.size())
        if (auto p = won(lines[at])) out.prices[optcode] = *p;
    }
    if ((lines[i].find("입출고비·배송비") != std::string::npos ||
         lines[i].find("예상(개당)") != std::string::npos) &&
        i + 1 < lines.size())
      if (auto c = won(lines[i + 1])) out.costs.emplace_back(*c, optcode);
  }
}

// The run may call this a second time after a failure. The inventory is built inside the lambda,
// so a retry starts empty.
Result<importers::JetInventory> capture_jet_cost(Routine& r) {
  r.flow("제트코스트");
  return guarded<importers::JetInventory>(r, [&]() -> Result<importers::JetInventory> {
    auto& b = r.b();
    r.step("시작일 확인");
    // With 2000-01-01 as the start, the page's own period stays; any other date narrows the search
    // to the last 30 days.
    const bool before = store::searchFrom("log_jetcost", r.account()) != "2000-01-01";
    r.step("재고현황 페이지 이동");
    b.first_tab();
    b.open(r.portals().wing + "/tenants/rfm-inventory/management/list");
    wait_for_rows(r);
    r.step("모달제거 1");
    if (b.if_visible(E.notice_close)) b.click(E.notice_close);
    r.step("모달제거 2");
    std::string last = E.tooltip_close;
    if (b.if_visible(last)) b.click(last);
    r.step("모달제거 3");
    if (b.if_visible(E.beta_notice)) {
      last = E.dont_show_again;
      b.click(last);
    }
    // `last` is the close button of the tooltip or the "don't show again" of the beta notice, so
    // this clicks that one again if it is still visible.
    r.step("모달제거 4");
    if (b.if_visible(last)) b.click(last);
    r.step("검색필터 클릭");
    b.slow_click(E.filter);
    r.poll(waits::kElement, [&] { return b.if_visible(E.last_30_days); });
    if (before) b.click(E.last_30_days);
    r.step("숨김상품 전체선택 클릭");
    b.driver().execute(
        "const e = document.evaluate(arguments[0], document, null, "
        "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue; if (e) e.click();",
        json::array({E.hidden_all}));
    r.step("검색하기 클릭");
    b.slow_click(E.search);
    // Gives the search time to replace the list; the wait after it could otherwise be met by the
    // old rows.
    r.pause(1);
    wait_for_rows(r);
    r.step("상품갯수 확인");
    r.poll(waits::kElement, [&] { return b.if_visible(E.count_text); });
    std::string text = b.text(E.count_text);
    std::string count_part = text.substr(0, text.find("개"));
    // "37개" gives 37. A text that is not all digits, such as "1,234개", keeps 50, which still
    // selects the larger page size; the count does not end the paging.
    int64_t count = 50;
    if (!count_part.empty() && count_part.find_first_not_of("0123456789") == std::string::npos)
      count = std::stoll(count_part);
    importers::JetInventory out;
    if (count == 0) return out;
    r.step("10개 이상일 경우 100개씩으로 변경");
    if (count > 10) {
      b.slow_click(E.ten_per_page);
      b.slow_click(E.hundred_per_page);
    }
    r.pause(2);
    int64_t remaining = count;
    std::string previous_first;  // first row of the page read last
    for (;;) {
      r.step("검색결과 기다리기");
      json rows;
      // A page is ready when it is not the one read before and, while more than ten items
      // remain, shows more than ten rows.
      bool ready = r.poll(waits::kElement, [&] {
        // The rows of the last attempt stay in `rows` after the poll, so they can be read even
        // when it timed out.
        rows = rows_now(r);
        if (rows.empty()) return false;
        if (rows[0].value("text", "") == previous_first) return false;
        // With 37 items, ten rows mean the larger page size has not taken effect yet. With 105,
        // the second page has 5 remaining, so its five rows are accepted.
        return !(rows.size() <= 10 && remaining > 10);
      });
      // Reading an unchanged page again would add its items twice, so this fails. A page that is
      // merely short after the wait is read as it stands.
      if (!ready && !rows.empty() && rows[0].value("text", "") == previous_first)
        return r.failed("the next page of items never showed");
      remaining -= static_cast<int64_t>(rows.size());
      r.step("제트코스트 조사 시작");
      r.pause(1);
      for (const auto& row : rows) {
        std::vector<std::string> lines;
        std::istringstream in(row.value("text", ""));
        for (std::string l; std::getline(in, l);) {
          while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
          // Blank lines are dropped before the row is read, so the positions 0 and 2 count only
          // lines with text.
          if (!l.empty()) lines.push_back(l);
        }
        if (lines.empty()) continue;
        read_inventory_row(lines, row.value("image", ""), row.value("link", ""),
                           row.value("prdcode", ""), r.portals().storefront, out);
      }
      if (!rows.empty()) previous_first = rows[0].value("text", "");
      r.step("다음페이지 있을 경우 클릭");
      // Presence is tested first, because the script would fail reading className of a missing
      // element. A missing or disabled button marks the last page.
      if (!b.if_present(E.next) ||
          b.driver()
                  .execute("return document.evaluate(arguments[0], document, null, "
                           "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.className;",
                           json::array({E.next}))
                  .get<std::string>()
                  .find("disabled") != std::string::npos)
        break;
      b.slow_click(E.next);
      wait_for_rows(r);
      r.pause(1.3);
    }
    r.step("제트코스트 조사 완료");
    return out;
  });
}

}  // namespace plumaro::collect
