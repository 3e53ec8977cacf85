/*
 * Copies text into a new string, replacing markup characters with references. Both public
 * functions run the same single pass and differ only in how they treat tab, line feed and carriage
 * return.
 */
#include "common/html.h"

namespace plumaro::html {

namespace {

std::string escape_text(std::string_view text, bool blanks_as_references) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Output is never scanned again, so the '&' of a reference written here is not escaped twice.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += blanks_as_references ? "&#9;" : "\t";
        break;
      case '\n':
        out += blanks_as_references ? "&#10;" : "\n";
        break;
      case '\r':
        out += blanks_as_references ? "&#13;" : "\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape(std::string_view text) { return escape_text(text, false); }

std::string escape_xml_attribute(std::string_view text) { return escape_text(text, true); }

}  // namespace plumaro::html
