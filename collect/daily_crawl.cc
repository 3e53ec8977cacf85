// The missions of the daily collection over the item run.
#include "collect/daily_crawl.h"

#include <algorithm>
#include <optional>

#include "collect/wing_sign_in.h"
#include "common/log.h"
#include "importers/totals.h"
#include "store/logs.h"

namespace plumaro::collect {
namespace {

// Turns a mission name into a run over the collection items, or into a bare sign-in, and the
// outcome into a CrawlResult. The daily mission asks for the pending items before and after its
// run, while the account mission judges by the item reports alone. A failed report whose reason
// begins with the sign-in or start prefix ends the daily mission before the totals are recomputed.
bool sign_in_failed(const std::vector<ItemReport>& reports) {
  return std::any_of(reports.begin(), reports.end(), [](const ItemReport& r) {
    return r.outcome == Outcome::failed &&
           (r.why.rfind("sign-in: ", 0) == 0 || r.why.rfind("start: ", 0) == 0);
  });
}

CrawlResult daily_data(const RunSetup& setup) {
  const std::string& account = setup.account;
  if (pending_items(account).empty()) {
    flash(setup.flash, account + " : 이미 오늘 데이터를 모두 수집했습니다.",
          "alert-info far fa-bell");
    return CrawlResult::complete;
  }
  const auto reports = collect_items(item_names(), setup);
  if (sign_in_failed(reports)) return CrawlResult::missing;

  if (setup.progress) setup.progress({account, "", "recompute", 0, 0});
  // A failed recompute is only logged; the answer depends on the pending items alone.
  if (Status s = importers::totalUpdate(account); !s)
    log_error("daily totals of " + account + " not recomputed: " + s.failure().text());

  // The jet cost is not required: its capture fails on days the inventory page is empty.
  auto still = pending_items(account);
  // With only jet-cost left the answer is collected; with price and jet-cost left it is missing.
  // The check at the top keeps jet-cost, so a later call runs the items again instead of answering
  // complete.
  std::erase(still, std::string("jet-cost"));
  return still.empty() ? CrawlResult::collected : CrawlResult::missing;
}

// Sign-in, product list, price workbook and jet cost; true only when all three are in.
CrawlResult add_account(const RunSetup& setup) {
  const auto reports = collect_items({"products", "price", "jet-cost"}, setup);
  // A failed jet cost counts here, unlike in the daily mission: one failed report is enough for
  // missing.
  const bool all_in = std::none_of(reports.begin(), reports.end(), [](const ItemReport& r) {
    return r.outcome == Outcome::failed;
  });
  return all_in ? CrawlResult::collected : CrawlResult::missing;
}

CrawlResult login_check(const RunSetup& setup) {
  // The optional lets the browser outlive the try block, so only a failed start is caught here.
  std::optional<Browser> browser;
  try {
    browser.emplace(Profile::collection, setup.browser);
  } catch (const std::exception& e) {
    log_error(std::string("the browser could not be started for the sign-in check: ") + e.what());
    return CrawlResult::missing;
  }
  SignInContext ctx;
  ctx.variant = SignInVariant::collection;
  ctx.base_url = setup.portals.wing;
  ctx.wait_scale = setup.wait_scale;
  ctx.code_entry = setup.code_entry;
  ctx.progress = [](const std::string&) {};
  ctx.flash = setup.flash;
  return sign_in(*browser, setup.account, setup.password, ctx) ? CrawlResult::collected
                                                               : CrawlResult::missing;
}

}  // namespace

CrawlResult daily_crawl(const RunSetup& setup, const std::string& mission) {
  if (mission == "daily_data") return daily_data(setup);
  if (mission == "add_account") return add_account(setup);
  if (mission == "login_check") return login_check(setup);
  return CrawlResult::unknown_mission;
}

}  // namespace plumaro::collect
