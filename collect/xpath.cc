#include "collect/xpath.h"

namespace plumaro::collect {

std::string xpath_literal(const std::string& text) {
  // XPath 1.0 has no escape inside a literal: a text is quoted with the quote it lacks, and one
  // holding both is pieced together, every apostrophe in double quotes.
  if (text.find('\'') == std::string::npos) return "'" + text + "'";
  if (text.find('"') == std::string::npos) return "\"" + text + "\"";
  std::string out = "concat(";
  size_t start = 0;
  for (;;) {
    const size_t quote = text.find('\'', start);
    out += "'" + text.substr(start, quote - start) + "'";
    if (quote == std::string::npos) break;
    out += ", \"'\", ";
    start = quote + 1;
  }
  return out + ")";
}

namespace xpath {

std::string ad_report_row(const std::string& term, const std::string& name) {
  return "//div[text()=" + xpath_literal(term) + "]/parent::div/div[text()=" + xpath_literal(name) +
         "]";
}

std::string ad_picker_day(const std::string& day) {
  return "//div[@class='ant-picker-panels']//td[@title=" + xpath_literal(day) + "]";
}

std::string price_history_link(const std::string& name) {
  return "//td[text()=" + xpath_literal(name) + "]/parent::tr/td[6]/a[contains(text(),'다운로드')]";
}

std::string order_calendar_day(const std::string& day) {
  return "//td[contains(@data-wuic-props," + xpath_literal(day) + ")]";
}

std::string jet_download_menu(const std::string& term) {
  return "(//td[text()=" + xpath_literal(term) + "]/parent::tr//td[6]//button)[1]";
}

std::string jet_download_button(const std::string& requested_at) {
  return "(//td[text()=" + xpath_literal(requested_at) + "]/parent::tr/td[4])[2]/button";
}

}  // namespace xpath
}  // namespace plumaro::collect
