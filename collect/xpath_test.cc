#include "collect/xpath.h"

#include <gtest/gtest.h>

#include "collect/ads_elements.h"
#include "collect/wing_elements.h"

namespace plumaro::collect {
namespace {

// XPath 1.0 has no escape inside a string literal: a text is quoted with the quote it lacks, and
// one holding both is pieced together, every apostrophe in double quotes.
TEST(XpathLiteral, QuotesWithTheQuoteTheTextLacks) {
  struct Case {
    std::string text, literal;
  } cases[] = {
      {"", "''"},
      {"캠핑의자", "'캠핑의자'"},
      {"5\"인치", "'5\"인치'"},
      {"엄마's가방", "\"엄마's가방\""},
      {"아이's\"특가\"", "concat('아이', \"'\", 's\"특가\"')"},
      {"'\"'", "concat('', \"'\", '\"', \"'\", '')"},
  };
  for (const auto& c : cases) EXPECT_EQ(xpath_literal(c.text), c.literal) << c.text;
}

// A name from the portal or the store with a quote in it stays one literal: pasted between
// quotes, "x' or '1'='1" would end the literal and match any row.
TEST(PortalXpaths, TextFromOutsideGoesInOnlyAsALiteral) {
  const std::string name = "x' or '1'='1";
  const std::string quoted = "\"x' or '1'='1\"";
  struct Case {
    const char* what;
    std::string built, expected;
  } cases[] = {
      {"ads report row", ads::report_row("2024-01-01 ~ 2024-01-14", name),
       "//div[text()='2024-01-01 ~ 2024-01-14']/parent::div/div[text()=" + quoted + "]"},
      {"ads report download", ads::report_download_button(ads::report_row("2024-01-01", name)),
       "(//div[text()='2024-01-01']/parent::div/div[text()=" + quoted +
           "]/parent::div//button/span[text()='다운로드']/parent::button)[1]"},
      {"ad keyword bid", ads::keyword_bid(name), "//tr[@data-row-key=" + quoted + "]/td[4]//input"},
      {"ads date picker", ads::picker_day(name),
       "//div[@class='ant-picker-panels']//td[@title=" + quoted + "]"},
      {"price workbook history", wing::price_history_link(name),
       "//td[text()=" + quoted + "]/parent::tr/td[6]/a[contains(text(),'다운로드')]"},
      {"order calendar", wing::order_calendar_day(name),
       "//td[contains(@data-wuic-props," + quoted + ")]"},
      {"jet settlement menu", wing::jet_download_menu(name),
       "(//td[text()=" + quoted + "]/parent::tr//td[6]//button)[1]"},
      {"jet report button", wing::jet_download_button(name),
       "(//td[text()=" + quoted + "]/parent::tr/td[4])[2]/button"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected) << c.what;
}

}  // namespace
}  // namespace plumaro::collect
