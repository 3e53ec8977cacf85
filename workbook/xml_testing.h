// Test support for the sheet XML scanner: the events of a document as a transcript, once as
// expat (a general XML parser) reports them and once as the scanner does, so the two can be
// compared line by line.
//
// Transcript lines: "<name a="v" b="w"" for a start tag (attribute values decoded), "</name"
// for an end tag, "text" followed by the text for character data; text reported in several
// pieces is joined first.
#pragma once

#include <expat.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "workbook/reader.h"
#include "workbook/xml.h"

namespace plumaro::xlsx::testing {

struct Transcript {
  bool ok = false;
  std::string events;  // when ok
  std::string error;   // when not
};

namespace detail_transcript {

struct ExpatState {
  std::string events;
  std::string text;
  void flush() {
    if (!text.empty()) events += "text " + text + "\n";
    text.clear();
  }
};

inline void on_start(void* ud, const char* name, const char** atts) {
  auto* s = static_cast<ExpatState*>(ud);
  s->flush();
  s->events += std::string("<") + name;
  for (const char** a = atts; *a; a += 2)
    s->events += std::string(" ") + a[0] + "=\"" + a[1] + "\"";
  s->events += "\n";
}
inline void on_end(void* ud, const char* name) {
  auto* s = static_cast<ExpatState*>(ud);
  s->flush();
  s->events += std::string("</") + name + "\n";
}
inline void on_text(void* ud, const char* data, int len) {
  static_cast<ExpatState*>(ud)->text.append(data, static_cast<size_t>(len));
}
inline void on_doctype(void* ud, const char*, const char*, const char*, int) {
  static_cast<ExpatState*>(ud)->events += "!doctype\n";
}

}  // namespace detail_transcript

// The document as expat reads it. Documents with a DOCTYPE count as refused, as for the reader.
inline Transcript expat_transcript(std::string_view doc) {
  using namespace detail_transcript;
  XML_Parser p = XML_ParserCreate(nullptr);
  ExpatState state;
  XML_SetUserData(p, &state);
  XML_SetElementHandler(p, &on_start, &on_end);
  XML_SetCharacterDataHandler(p, &on_text);
  XML_SetStartDoctypeDeclHandler(p, &on_doctype);
  Transcript t;
  t.ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK &&
         state.events.find("!doctype") == std::string::npos;
  if (t.ok) {
    t.events = state.events;
  } else {
    const char* why = XML_ErrorString(XML_GetErrorCode(p));
    t.error = why ? why : "document type declaration";
  }
  XML_ParserFree(p);
  return t;
}

// The document as the scanner reads it, handed over `chunk` bytes at a time.
inline Transcript pull_transcript(std::string_view doc, size_t chunk) {
  size_t at = 0;
  xlsx::detail::XmlPull pull(
      [&](std::string& buf) {
        if (at >= doc.size()) return false;
        const size_t n = std::min(chunk, doc.size() - at);
        buf.append(doc.substr(at, n));
        at += n;
        return true;
      },
      "doc");
  Transcript t;
  std::string text, scratch;
  auto flush = [&] {
    if (!text.empty()) t.events += "text " + text + "\n";
    text.clear();
  };
  try {
    while (true) {
      auto e = pull.next();
      if (e == xlsx::detail::XmlPull::Event::kDone) break;
      if (e == xlsx::detail::XmlPull::Event::kText) {
        pull.append_text(text);
        continue;
      }
      flush();
      if (e == xlsx::detail::XmlPull::Event::kStart) {
        t.events += "<" + std::string(pull.name());
        for (const auto& a : pull.attributes())
          t.events +=
              " " + std::string(a.name) + "=\"" + std::string(pull.value(a, scratch)) + "\"";
        t.events += "\n";
      } else {
        t.events += "</" + std::string(pull.name()) + "\n";
      }
    }
    t.ok = true;
  } catch (const xlsx::Error& e) {
    t.error = e.what();
    t.events.clear();
  }
  return t;
}

}  // namespace plumaro::xlsx::testing
