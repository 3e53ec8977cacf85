#include "ads/edit_pages.h"

#include <gtest/gtest.h>

namespace plumaro::ads {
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

}  // namespace
}  // namespace plumaro::ads
