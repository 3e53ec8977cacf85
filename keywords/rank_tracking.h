// Keyword rank tracking, the main program's side: the tracked keywords and the reports the
// ranking pages show for one keyword (the seller's best rank per day, each option's history, the
// current top ten and how it changed). The explorer program fills the rankings these read.
//
// Keywords are stored and compared exactly as given. Dates are shown as MM-DD. Every text of a
// record that came from the storefront is plain text, to be escaped where it is shown, except the
// fields that are built as markup here (`dispname` and the `delta_` fields of
// table_keyword_top10), whose storefront parts are escaped already.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/operation.h"
#include "common/result.h"

namespace plumaro::keywords {

using nlohmann::ordered_json;

// Tracked keywords by keyword, optionally only those containing `filter` as typed: name,
// regist_date, last_check, today ("complete" when checked today, else "not_yet"), mine_opt_cnt.
[[nodiscard]] Result<ordered_json> rank_keyword(const std::string& filter = "");

// Tracks a keyword from today (a keyword tracked already stays as it is). An empty keyword is
// refused.
[[nodiscard]] Status add_keyword(const std::string& keyword);

// Stops tracking a keyword and deletes its rankings, together.
[[nodiscard]] Status delete_keyword(const std::string& keyword);

// The seller's best rank per day from `days` days ago on: lists date, best_ranking,
// best_ranking_chart (|best - 937|) and table_datas (date, rank, delta_rank, page, prdcode,
// dispname, thumb).
[[nodiscard]] Result<ordered_json> best_rank(const std::string& keyword, int days = 60);

// Each of the seller's options for the keyword, best first: optcode, thumb, dispname, prdcode,
// max_rank (its best rank), daily_date, daily_rank, daily_page.
[[nodiscard]] Result<ordered_json> opt_ranking_table(const std::string& keyword);

// The tracked keywords under which the seller's items of product `prdcode` were found, by
// keyword: keyword, rank and page (the product's best on the last date it was found, `date`),
// delta_rank (the date before's best rank minus this one: positive moved up; 0 without an
// earlier date), trend ("up", "down" or "flat"), current (whether that date is the keyword's
// latest search; otherwise the latest search did not find the product), checked (the latest
// search's date), and daily_date and daily_rank of the last seven dates the product was found.
[[nodiscard]] Result<ordered_json> product_keyword_ranks(const std::string& prdcode);

// Averages on the keyword's latest date over ranks 1 to 10 and over the seller's rows:
// top10_price, top10_rating, top10_rating_cnt, my_price, my_rating, my_rating_cnt.
[[nodiscard]] Result<ordered_json> top10(const std::string& keyword);

// Ranks 1 to 10 of the latest date with their changes against the earliest date of the last two
// weeks.
[[nodiscard]] Result<ordered_json> table_keyword_top10(const std::string& keyword);

// The read operations above by name, for `plumaroctl report` and the pages.
[[nodiscard]] std::vector<Operation> rank_tracking_operations();

}  // namespace plumaro::keywords
