// Pieces of the advertising portal that several routines share: its sign-in through the seller
// session, its language switch, its notices, and the wait for the ad report list.
#pragma once

#include <string>

#include "collect/ads_elements.h"
#include "collect/routine.h"

namespace plumaro::collect::ads {

inline constexpr const char* kReportPage = "/marketing-reporting/billboard/reports/pa";
inline constexpr const char* kCampaignPage = "/marketing/dashboard/sales";

// Follows the portal's sign-in link when the page shows it (the seller session vouches for us).
void sign_in_if_asked(Routine& r);
// Switches the portal to Korean when its footer shows another language, waiting up to
// `assert_seconds` for the footer (no longer once the page says the portal is down: such a page
// never gets one). Errors are ignored: a page in another language fails later at the step that
// needs a Korean text, a page that is down at the step that looks for its content.
void korean(Routine& r, double assert_seconds, double pause_after);
// Closes the notices the portal may show over its pages (three named steps).
void close_notices(Routine& r);
// Waits up to `rounds` rounds for the report list (rows, or the empty-list text), reloading in the
// rounds given; true once it shows.
bool wait_for_report_list(Routine& r, Rounds rounds, std::initializer_list<int> reload_in);

}  // namespace plumaro::collect::ads
