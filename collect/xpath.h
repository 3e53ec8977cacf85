// XPath expressions that carry text from outside the program: names and dates a portal shows,
// report names the store logged. Such text goes in only as an XPath string literal
// (xpath_literal), so a quote in it cannot end the literal and change what the expression finds.
#pragma once

#include <string>

namespace plumaro::collect {

// An XPath string literal of `text`, whatever quotes it holds.
[[nodiscard]] std::string xpath_literal(const std::string& text);

// The expressions of the portal routines that take such text.
namespace xpath {
// Ads portal: the row of a requested report in the report list, by its period and name.
[[nodiscard]] std::string ad_report_row(const std::string& term, const std::string& name);
// Ads portal: a day of the date picker ("YYYY-MM-DD").
[[nodiscard]] std::string ad_picker_day(const std::string& day);
// Seller portal: the download link of a bulk workbook in the download history, by its name.
[[nodiscard]] std::string price_history_link(const std::string& name);
// Seller portal: a calendar day of the order search, by the date in its properties.
[[nodiscard]] std::string order_calendar_day(const std::string& day);
// Seller portal: the download menu button of a jet settlement row, by its period.
[[nodiscard]] std::string jet_download_menu(const std::string& term);
// Seller portal: the download button of a requested jet report, by its request time.
[[nodiscard]] std::string jet_download_button(const std::string& requested_at);
}  // namespace xpath

}  // namespace plumaro::collect
