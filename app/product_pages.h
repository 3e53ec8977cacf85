// What the product pages share: the product chosen on the detail page, JSON that a page embeds
// for its scripts, and the answer of a table endpoint. The period picker is app/period_picker.h.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/routes.h"
#include "app/web_app.h"
#include "common/result.h"

namespace plumaro::app::products {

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

// A report's record, or `fallback` with the failure flashed on the page.
[[nodiscard]] nlohmann::ordered_json take_or_flash(Page& p,
                                                   const Result<nlohmann::ordered_json>& result,
                                                   nlohmann::ordered_json fallback);

// The answer of a table endpoint: {"data": record}, or {"data": [], "message": why}.
void answer_data(Page& p, const Result<nlohmann::ordered_json>& result);

}  // namespace plumaro::app::products
