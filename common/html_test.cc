#include "common/html.h"

#include <gtest/gtest.h>

namespace plumaro::html {
namespace {

TEST(HtmlEscape, MarkupCharactersBecomeEntitiesAndTheRestStays) {
  struct Case {
    std::string text, escaped, xml_attribute;
  } cases[] = {
      {"", "", ""},
      {"plain text 123", "plain text 123", "plain text 123"},
      {"<>&\"'", "&lt;&gt;&amp;&quot;&#39;", "&lt;&gt;&amp;&quot;&#39;"},
      // An entity already in the text is text too: it must show as typed, not as its character.
      {"&amp;", "&amp;amp;", "&amp;amp;"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;",
       "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      // UTF-8 bytes are all >= 0x80, none is mistaken for markup: 가 and 힣 end the syllable block.
      {"\xea\xb0\x80\xed\x9e\xa3", "\xea\xb0\x80\xed\x9e\xa3", "\xea\xb0\x80\xed\x9e\xa3"},
      {"여성 원피스 \"특가\"", "여성 원피스 &quot;특가&quot;", "여성 원피스 &quot;특가&quot;"},
      {"줄\n바꿈\t탭\r", "줄\n바꿈\t탭\r", "줄&#10;바꿈&#9;탭&#13;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape(c.text), c.escaped) << c.text;
    EXPECT_EQ(escape_xml_attribute(c.text), c.xml_attribute) << c.text;
  }
}

}  // namespace
}  // namespace plumaro::html
