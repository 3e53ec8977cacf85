// The daily keyword report of the advertising portal: requested on its report page for the 14
// days up to yesterday (per day, by campaign, ad group, product and keyword), downloaded from the
// report list and renamed to {account}_ads_file.xlsx.
#pragma once

#include <filesystem>

#include "collect/routine.h"

namespace plumaro::collect {

enum class AdReportRequest {
  ready,    // a report is downloaded already, or a new one was requested and shows in the list
  in_list,  // the report requested earlier today still shows in the list: download that one
};

// Asks for a report unless one is downloaded or requested today; records the request.
[[nodiscard]] Result<AdReportRequest> request_ad_report(Routine& r);
// Finds today's report in the folder or downloads it from the list.
[[nodiscard]] Result<std::filesystem::path> download_ad_report(Routine& r);

}  // namespace plumaro::collect
