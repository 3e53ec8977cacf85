// What the product pages share: the seller account they report on, the period step that turns a
// page's period query into the session's period, the product chosen on the detail page, JSON
// that a page embeds for its scripts, and the answer of a table endpoint.
#pragma once

#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "app/routes.h"
#include "app/web_app.h"
#include "common/log.h"
#include "common/result.h"

namespace plumaro::app::products {

// The report period after the period step, and the variables every period page shows.
struct PeriodStep {
  int64_t start = 7;
  int64_t end = 1;
  std::string type = "simple";
  nlohmann::ordered_json vars;  // daterange (or `range_key`), datetype, days_cnt, ...
};

// Reads the period query of the request (type, start_date, end_date, month, year), keeps the
// choice in the session and answers it. With a product code the period never starts before the
// product's first day. Never fails: a query it cannot read keeps the previous period.
[[nodiscard]] PeriodStep period_step(Page& p, const std::string& prdcode,
                                     const char* range_key = "daterange");

// The session's period (start, end) as the table endpoints read it after the page's period step:
// 7 and 1 when the session has none.
[[nodiscard]] std::pair<int64_t, int64_t> session_period(Page& p);

// The product of the detail pages (session `prdcode`) with its header record (`prdinfo`), or
// nothing after the page was answered: a redirect to the product choice with a flash when no
// product is chosen, the product is unknown, or it belongs to another account than the one
// selected. A JSON endpoint (`as_json`) answers an empty `data` with the message instead.
struct ChosenProduct {
  std::string prdcode;
  nlohmann::ordered_json info;
};
[[nodiscard]] std::optional<ChosenProduct> chosen_product(Page& p, bool as_json = false);

// Why `prdcode` cannot be reported on under the selected account, or nothing when it can.
[[nodiscard]] std::optional<std::string> product_refusal(Page& p, const std::string& prdcode);

// The picture address a page shows for a catalogue thumbnail: an address of the web or of this
// application as it is, anything else (none, a bare file name) the placeholder picture.
[[nodiscard]] std::string thumb_src(const nlohmann::ordered_json& thumb);
// The list with every record's `thumb` passed through thumb_src.
[[nodiscard]] nlohmann::ordered_json with_thumbs(nlohmann::ordered_json list);

// JSON for a <script type="application/json"> block: '<', '>', '&' and the two line separators
// become \u escapes, so a product name cannot close the block or start markup.
[[nodiscard]] std::string script_json(const nlohmann::ordered_json& value);

// Runs a report; an exception (a store that cannot be read) becomes a failure with the seller's
// message and is logged.
template <class F>
Result<nlohmann::ordered_json> run_report(const F& report) {
  try {
    return report();
  } catch (const std::exception& e) {
    log_error(std::string("product report failed: ") + e.what());
    return fail("수치를 불러오지 못했습니다. 잠시 후 다시 열어 주세요.");
  }
}

// A report's record, or `fallback` with the failure flashed on the page.
[[nodiscard]] nlohmann::ordered_json take_or_flash(Page& p,
                                                   const Result<nlohmann::ordered_json>& result,
                                                   nlohmann::ordered_json fallback);

// The answer of a table endpoint: {"data": record}, or {"data": [], "message": why}.
void answer_data(Page& p, const Result<nlohmann::ordered_json>& result);

}  // namespace plumaro::app::products
