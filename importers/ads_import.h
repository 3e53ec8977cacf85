// The advertising side of the store, from the advertising portal: the campaign list (campaigns and
// their ad groups), the detail of one ad group (keywords and advertised options), the removal of
// what the portal no longer lists, and the daily keyword report workbook (report rows and the ad
// figures of the daily totals). Only campaigns of the seller's own selling ("3P") are kept;
// "Retail" campaigns are removed wherever they appear.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "importers/import_support.h"

namespace plumaro::importers {

// A list of campaign records of the campaign page (one page of it). Upserts campaigns and their
// groups; today's date marks both as listed. Any error fails it (batches already committed stay).
Status campaign(const nlohmann::json& campaigns, const std::string& account);

// The detail answer of one ad group: its settings, its keywords and its advertised options replace
// what the store holds for the group. On an error (a missing or malformed field, a database
// error) nothing of the group has changed; the caller decides whether to ask again.
Status adsgroupupdate(const nlohmann::json& detail, const std::string& account);

// After a complete listing: removes the account's campaigns and groups that today's listing did
// not contain, with the groups' keywords and advertised options. Report rows stay.
Status delete_deleted_campaign(const std::string& account);

struct AdsReport {
  bool has_yesterday = false;  // false: "not_yesterday" (its rows are stored all the same)
  Skipped skipped;             // a workbook with neither header layout, named here
};
// The import's answer as the collection run and the operator's tool use it: "true",
// "not_yesterday", or "false" for a failure.
[[nodiscard]] std::string_view result_word(const Result<AdsReport>& result);

// The daily keyword report workbook (Korean or English headers). Replaces the account's report
// rows of the dates the report covers and recomputes the ad figures of `total` for those dates,
// all in one transaction (a failure changes nothing); stored rows that already hold what the
// report gives are left in place.
// A workbook whose first sheet has neither header layout writes nothing and succeeds with
// has_yesterday true and the file named in `skipped`.
Result<AdsReport> adsReportUpdate(const std::filesystem::path& file, const std::string& account);

}  // namespace plumaro::importers
