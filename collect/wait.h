// The one way collection waits for the portal: look at a condition every so often until it holds
// or the wait's budget is spent. Every wait of the routines (Routine::poll and poll_refreshing,
// Browser::wait_up_to and assert_visible, the ad edit pages) goes through wait_for, and a routine's
// polling budgets have names (kRounds below) instead of bare round counts.
#pragma once

#include <chrono>
#include <functional>

namespace plumaro::collect {

// Looks at `condition` at once, then every `look`, until it holds or `budget` has passed since
// the call; true as soon as it holds. It is always looked at once, even with no budget.
bool wait_for(std::chrono::milliseconds budget, std::chrono::milliseconds look,
              const std::function<bool()>& condition);

// A polling budget of Routine::poll in rounds of about a second each (scaled with the
// installation's wait_scale), named by what it waits for.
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
}  // namespace waits

}  // namespace plumaro::collect
