// Keyword analysis: the keywords the storefront relates to a searched keyword (its suggestion box
// and its related searches), their monthly search statistics from the search-ad API, the daily
// search series of the keyword from the search-trend API, and the user's search-trend
// credentials. The storefront is reached through a function handed in (the automated browser in
// the program, a fake in tests), so this module needs no browser of its own.
//
// Every collection gathers what it needs first and writes it in one transaction at the end: a
// failing call (network, status, unreadable answer) leaves the store as it was, so the next
// attempt starts clean instead of from a half-written keyword.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::keywords {

// Keywords are compared with every blank removed and in lower case.
[[nodiscard]] std::string normalize_keyword(std::string_view keyword);

// What the storefront shows for a typed keyword, as it shows it (not normalized).
struct StorefrontFinds {
  std::vector<std::string> suggestions;  // lines of the suggestion box
  std::vector<std::string> related;      // related searches of the result page
};
// Reads the storefront for a keyword; a failure when the storefront could not be driven at all
// (a missing suggestion box or related list is an empty list, not a failure).
using Storefront = std::function<Result<StorefrontFinds>(const std::string& keyword)>;

// Monthly statistics of one keyword as the search-ad API gives them.
struct KeywordStats {
  int64_t monthlyPcQcCnt = 0;
  int64_t monthlyMobileQcCnt = 0;
  double monthlyAvePcClkCnt = 0;
  double monthlyAveMobileClkCnt = 0;
  double monthlyAvePcCtr = 0;
  double monthlyAveMobileCtr = 0;
  int64_t plAvgDepth = 0;
  std::string compIdx;
};

// The search-ad API's signed request headers for `method` and `path` (no query) at the Unix time
// `timestamp_ms`: Content-Type, X-Timestamp, X-API-KEY, X-Customer, X-Signature (Base64 of
// HMAC-SHA256 over "{timestamp}.{method}.{path}" keyed with the secret key's text).
[[nodiscard]] std::vector<std::pair<std::string, std::string>> get_header(
    const std::string& method, const std::string& path, const std::string& api_key,
    const std::string& secret_key, const std::string& customer_id, int64_t timestamp_ms);
// The same at the current Unix time.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> get_header(
    const std::string& method, const std::string& path, const std::string& api_key,
    const std::string& secret_key, const std::string& customer_id);

// The first element of a keywordstool answer's `keywordList`. Counts given as "< 10" read as 10.
[[nodiscard]] Result<KeywordStats> parse_keyword_stats(const nlohmann::json& answer);

// Daily counts scaled to the monthly figure `monthly_total`: each day's ratio x total / S, cut to a
// whole number, where S is the sum of the ratios dated from today - 30 days on. None when S is 0
// or the total is not positive (the "too_small" case).
struct DayRatio {
  std::string period;
  double ratio = 0;
};
[[nodiscard]] std::optional<std::vector<std::pair<std::string, int64_t>>> scale_daily_series(
    const std::vector<DayRatio>& ratios, int64_t monthly_total, const std::string& today);

// --- Credentials of the search-trend API (settings naver_client_id / naver_client_secret; the
// secret is kept protected and never logged). ---

// True when both are stored and each is longer than 5 characters, else the result of a test call
// with what is stored; false without them.
[[nodiscard]] bool is_accessible();
// Tests the submitted client id and secret with a small search-trend call and, when it answers
// 200, stores them, replacing earlier ones. A failure says why; nothing is stored then.
Status insert_naver_access(const std::string& client_id, const std::string& client_secret);
// Removes the stored client id and secret.
Status remove_naver_access();

// --- Collection (db.db, today from the clock) ---

enum class DataSize { normal, too_small };
[[nodiscard]] const char* to_text(DataSize d);  // "normal", "too_small"

// The keyword page's collection for a normalized keyword: related keywords from the storefront
// when its last visit for this keyword is more than 14 days old, the statistics of every related
// keyword not refreshed today, and the daily series when not fetched today. too_small when the
// daily series cannot be scaled (no searches in the last 30 days or no monthly figure).
[[nodiscard]] Result<DataSize> collect_related_keywords(const std::string& keyword,
                                                        const Storefront& storefront);
// The ad-group report's collection: the storefront visit and the statistics only.
Status find_rel_keyword(const std::string& keyword, const Storefront& storefront);
// The product forecast's collection: the keyword's own statistics (a "parent" row made when it has
// none) and its daily series.
[[nodiscard]] Result<DataSize> naver_adstool_data(const std::string& keyword);

// --- Reads (db.db) ---

// Related keywords of the keyword page, most mobile searches first, each keyword once and the
// keyword itself left out: keyword, rel_type (list), imp_cnt, mobile_rate, click_cnt, ctr, comp.
[[nodiscard]] nlohmann::ordered_json keyword_analysis(const std::string& keyword);
// Related keywords beside an ad group's own keywords: keyword, rel_type, imp_cnt, comp,
// is_blacklist, is_manual, bid (100 when the group does not have the keyword).
[[nodiscard]] nlohmann::ordered_json rel_keyword_analysis(const std::string& keyword,
                                                          const std::string& groupcode);
// The keyword's own figures (keyword, imp_mo, imp_pc, imp_cnt, click_mo, click_pc, click_cnt, ctr,
// comp); an empty object when it has no row.
[[nodiscard]] nlohmann::ordered_json search_result(const std::string& keyword);
// Up to 10 searched keywords containing `query` (taken literally: % and _ match only themselves);
// empty for a query shorter than 2 characters, without reading the store.
[[nodiscard]] std::vector<std::string> autocomplete(const std::string& query);

// The reads above by name (keyword_analysis, rel_keyword_analysis, search_result, autocomplete).
[[nodiscard]] const std::vector<Operation>& analysis_operations();

// A LIKE pattern that matches `text` anywhere, for `LIKE ? ESCAPE '\'`.
[[nodiscard]] std::string like_contains(std::string_view text);

}  // namespace plumaro::keywords
