// Escaping text for markup: every page, mail and workbook part that puts outside text between
// tags or into an attribute goes through here. Templates escape their own values and do not.
#pragma once

#include <string>
#include <string_view>

namespace plumaro::html {

// `& < > " '` as entities, everything else (Korean text included) byte for byte: safe in element
// text and in an attribute quoted either way, in HTML and in XML alike.
[[nodiscard]] std::string escape(std::string_view text);

// escape(), and tab, line feed and carriage return as character references: an XML parser turns
// those into spaces inside an attribute value, so written as they are they would not read back.
[[nodiscard]] std::string escape_xml_attribute(std::string_view text);

}  // namespace plumaro::html
