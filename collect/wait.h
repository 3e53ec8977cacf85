// The one way collection waits for the portal: look at a condition every so often until it holds
// or the wait's budget is spent. Every wait of the routines (Routine::poll and poll_refreshing,
// Browser's element waits, response capture, wait_up_to and assert_visible, the ad edit pages)
// goes through wait_for, and the budgets have names (waits:: below) instead of bare counts.
#pragma once

#include <chrono>
#include <functional>

namespace plumaro::collect {

// Looks at `condition` at once, then every `look`, until it holds or `budget` has passed since
// the call; true as soon as it holds. It is always looked at once, even with no budget.
bool wait_for(std::chrono::milliseconds budget, std::chrono::milliseconds look,
              const std::function<bool()>& condition);

// A budget in rounds, named by what it waits for: of Routine::poll, rounds of about a second each
// (scaled with the installation's wait_scale); of a routine's loop, one pass each.
struct Rounds {
  int count;
};
namespace waits {
inline constexpr Rounds kGlance{1};        // one round: is it there, or about to be
inline constexpr Rounds kRedraw{3};        // a spinner to go, a button to come back after a redraw
inline constexpr Rounds kSettle{5};        // a table or a text to settle after a search
inline constexpr Rounds kElement{10};      // an element after a click or a page load
inline constexpr Rounds kList{15};         // a list or table of the portal to load
inline constexpr Rounds kSlowList{20};     // a list known to take long (the order search)
inline constexpr Rounds kFile{25};         // a workbook to land in the download folder
inline constexpr Rounds kCapture{30};      // a captured portal answer, a report list with reloads
inline constexpr Rounds kLongCapture{40};  // the product list's answers, page after page
inline constexpr Rounds kReportList{50};   // the ad report list after the report was requested
// Downloads, from the click that asks for the workbook to the file in the folder.
inline constexpr Rounds kDownloadOnItsWay{2};  // a workbook already partly written
inline constexpr Rounds kDownload{10};         // a workbook the portal hands over at once
inline constexpr Rounds kSlowDownload{15};     // a workbook the portal builds first
inline constexpr Rounds kLongDownload{20};     // a report workbook of a long period
// Lists of requested workbooks, refreshed every round until the workbook can be downloaded
// (Routine::poll_refreshing, a look a round).
inline constexpr Rounds kHistoryLink{10};  // the price workbook's link in the bulk edit history
inline constexpr Rounds kReportReady{20};  // a jet report's button in the list of requested reports
// Loops whose every pass refreshes or reloads the page and then waits in its own way: alerts over
// the bulk edit history, each dismissed; the ad report list reloaded until the new report tops
// it; the ad report list refreshed until the report downloads.
inline constexpr Rounds kHistoryAlerts{5};
inline constexpr Rounds kNewReportShown{5};
inline constexpr Rounds kReportDownloads{3};
// Tries of a step that failed, each with waits of its own: the ad report made again when it never
// showed in the list; the coupon workbook's button clicked again when nothing came.
inline constexpr Rounds kReportRequests{3};
inline constexpr Rounds kButtonClicks{3};

// Limits in seconds of the waits that do not scale with wait_scale (Browser::assert_visible and
// wait_up_to, the ad edit pages' looks): what they wait for comes at the portal's own pace.
inline constexpr double kDrawnSeconds = 5;     // a table or dialog a click has just asked for
inline constexpr double kFooterSeconds = 5;    // the ad portal's footer with its language switch
inline constexpr double kHistorySeconds = 10;  // the bulk edit's download history
inline constexpr double kResultSeconds = 10;   // the storefront's result page after a search
inline constexpr double kReportFooterSeconds = 10;  // the ad report page's footer, slow to draw
// The ad portal's campaign list on entry, the way back from its sign-in link, a save's answer.
inline constexpr double kAdsPageSeconds = 15;
inline constexpr double kEditFormSeconds = 20;  // an ad edit page's form and its fields
}  // namespace waits

}  // namespace plumaro::collect
