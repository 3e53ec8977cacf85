#include "workbook/xml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/testing.h"
#include "workbook/reader.h"
#include "workbook/testing.h"
#include "workbook/xml_testing.h"

namespace plumaro::xlsx {
namespace {

using namespace std::string_literals;
using testing::expat_transcript;
using testing::pull_transcript;

// Every split of the input into chunks must give the same events: a whole document at once,
// byte by byte, and a few odd sizes in between.
constexpr size_t kChunkSizes[] = {1 << 20, 1, 2, 3, 7, 64};

// Well-formed documents with everything sheets may contain: the scanner must report exactly the
// events expat reports, however the bytes arrive.
TEST(XmlPull, ReportsWhatExpatReports) {
  const std::string long_text = [] {
    // Longer than a piece, with references, multi-byte characters and a CR LF at every
    // possible distance from where a piece may be cut.
    std::string s;
    for (int i = 0; s.size() < 200'000; ++i)
      s += (i % 3 == 0) ? "가&amp;" : (i % 3 == 1) ? "x\r\n" : "&#x1F600;&lt;";
    return s;
  }();
  const struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"declaration, comments, processing instructions",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- a -->"
       "<?mso-application progid=\"Excel.Sheet\"?><a><!-- <b> --><b/><?pi x?></a><!-- end -->\n"},
      {"byte order mark", "\xEF\xBB\xBF<a>x</a>"},
      {"prefixes and namespaces",
       "<x:worksheet xmlns:x=\"urn:m\" xmlns:r=\"urn:r\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" "
       "x:t=\"s\"><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>"},
      {"attributes: quotes, blanks, references, normalisation",
       "<a  b = \"1\"\tc='it&apos;s \"q\"' d=\"x&gt;y&amp;z&#x9;&#10;\" e=\"a\tb\r\nc\nd\" f='>' "
       "/>"},
      {"references in text", "<a>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#xac00;&#128512;</a>"},
      {"line ends", "<a>one\r\ntwo\rthree\n&#13;four\r</a>"},
      {"CDATA", "<a><![CDATA[<b>&amp; ]] ]>]]>tail<![CDATA[]]></a>"},
      {"Korean text and names", "<시트><행 번호=\"일\">상품명 옵션 ☃</행></시트>"},
      {"end tags with blanks", "<a><b></b ></a\n>"},
      {"a long text in pieces", "<a>" + long_text + "</a>"},
      {"blanks around the document element", "\n\t <a/> \r\n"},
  };
  for (const auto& c : cases) {
    const auto expat = expat_transcript(c.doc);
    ASSERT_TRUE(expat.ok) << c.name << ": the fixture itself is not well-formed: " << expat.error;
    for (size_t chunk : kChunkSizes) {
      if (c.doc.size() > 10'000 && chunk < 7) continue;  // the long text byte by byte adds nothing
      const auto pull = pull_transcript(c.doc, chunk);
      ASSERT_TRUE(pull.ok) << c.name << " in chunks of " << chunk << ": " << pull.error;
      EXPECT_EQ(pull.events, expat.events) << c.name << " in chunks of " << chunk;
    }
  }
}

// Damaged markup is refused with a message saying what is wrong; expat refuses the same
// documents (apart from encodings it can read and we don't), which shows the faults are real.
TEST(XmlPull, RefusesMalformedDocuments) {
  const struct Case {
    const char* name;
    std::string doc;
    const char* message;
    bool expat_refuses = true;
  } cases[] = {
      {"mismatched end tag", "<a><b></a></b>", "mismatched tag: </a> closes <b>"},
      {"ends inside an element", "<a><b>text", "the document ends inside <b>"},
      {"ends inside a tag", "<a><b x=\"1", "the document ends inside a tag"},
      {"ends inside a comment", "<a><!-- x", "the document ends inside a comment"},
      {"empty document", "", "no document element"},
      {"two document elements", "<a/><b/>", "a second document element <b>"},
      {"text before", "x<a/>", "text before the document element"},
      {"text after", "<a/>x", "text after the document element"},
      {"end tag without start", "</a>", "closes no element"},
      {"undefined entity", "<a>&nbsp;</a>", "undefined entity &nbsp;"},
      {"bare ampersand", "<a>fish & chips</a>", "a '&' that starts no reference"},
      {"reference to NUL", "<a>&#0;</a>", "bad character reference"},
      {"reference beyond Unicode", "<a>&#x110000;</a>", "bad character reference"},
      {"unquoted attribute", "<a b=1/>", "is not quoted"},
      {"attribute without value", "<a b/>", "has no value"},
      {"attributes run together", "<a b=\"1\"c=\"2\"/>", "no blank before an attribute"},
      {"'<' in an attribute", "<a b=\"<\"/>", "'<' in the value of attribute b"},
      {"invalid UTF-8", "<a>\xC3\x28</a>", "invalid UTF-8"},
      {"overlong UTF-8", "<a>\xC0\xAF</a>", "invalid UTF-8"},
      {"UTF-8 surrogate", "<a>\xED\xA0\x80</a>", "invalid UTF-8"},
      {"control character", "<a>\x01</a>", "character U+0001 is not allowed"},
      {"declaration not at the start", " <?xml version=\"1.0\"?><a/>", "misplaced XML declaration"},
      {"unknown markup", "<a><!ELEMENT a ANY></a>", "unknown markup"},
      {"document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
       "document type declarations are not allowed"},
      {"UTF-16", "\xFF\xFE<\0a\0/\0>\0"s, "UTF-16", false},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
       "encoding 'ISO-8859-1'", false},
  };
  for (const auto& c : cases) {
    if (c.expat_refuses) {
      EXPECT_FALSE(expat_transcript(c.doc).ok) << c.name << ": expat reads this";
    }
    for (size_t chunk : kChunkSizes) {
      const auto pull = pull_transcript(c.doc, chunk);
      ASSERT_FALSE(pull.ok) << c.name << " in chunks of " << chunk;
      EXPECT_THAT(pull.error, ::testing::HasSubstr(c.message))
          << c.name << " in chunks of " << chunk;
    }
  }
}

// Markup that never ends is refused once it passes the limit, instead of being buffered whole.
TEST(XmlPull, BoundsTheMarkupItBuffers) {
  size_t served = 0;
  detail::XmlPull pull(
      [&](std::string& buf) {
        if (served == 0) buf += "<a><!--";
        buf.append(1 << 20, 'x');
        served += 1 << 20;
        return served < (64u << 20);
      },
      "doc");
  EXPECT_EQ(pull.next(), detail::XmlPull::Event::kStart);
  try {
    (void)pull.next();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("a comment longer than 16 MB"));
  }
  EXPECT_LT(served, 20u << 20);
}

// A sheet using what the scanner must handle beyond the usual writers' output: prefixed names,
// references, CDATA, comments between cells and CR LF line ends in strings.
TEST(XmlPull, SheetsInUnusualButValidXmlReadAsUsual) {
  plumaro::testing::TempDir dir;
  auto parts = testing::workbook_parts({{"S", ""}});
  parts["xl/worksheets/sheet1.xml"] =
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\r\n"
      "<x:worksheet "
      "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>\r\n"
      "<x:row r='1'><!-- first --><x:c r='A1' t='inlineStr'><x:is><x:t>A &amp; "
      "B\r\nC</x:t></x:is></x:c>"
      "<x:c r = 'B1' ><x:v><![CDATA[12.5]]></x:v></x:c><x:c r='C1' "
      "t='inlineStr'><x:is><x:t>&#xD55C;글</x:t>"
      "</x:is></x:c></x:row>\r\n</x:sheetData></x:worksheet>";
  testing::write_zip(dir / "x.xlsx", parts);
  Workbook wb(dir / "x.xlsx");
  auto reader = wb.sheet(size_t{0});
  Row row;
  ASSERT_TRUE(reader.next(row));
  EXPECT_EQ(row.at(0).text, "A & B\nC");
  EXPECT_EQ(row.at(1).number, 12.5);
  EXPECT_EQ(row.at(2).text, "한글");
  EXPECT_FALSE(reader.next(row));
}

}  // namespace
}  // namespace plumaro::xlsx
