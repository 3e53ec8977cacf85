// A pull scanner for the XML of worksheets.
//
// Worksheets are by far the largest parts of a workbook (a 100,000-row report is about 100 MB of
// XML) and use a small, regular subset of XML, so they are read by this scanner instead of a
// general parser: it finds markup with memchr, hands out names and attribute values as views
// into its buffer, and decodes text only when the caller asks for it. That makes it several
// times faster than a callback parser, which copies and converts every name, attribute and text.
//
// What it checks: the markup itself (tags, attributes and their quotes, end tags matching their
// start tags, one document element, nothing but blanks, comments and processing instructions
// outside it), character and entity references, and that every text the caller takes is valid
// UTF-8 made of characters XML allows. Text the caller skips is not decoded, so its references
// and characters are not checked. Document type declarations are refused (no entities of any
// kind beyond the predefined ones), and only UTF-8 documents are read.
//
// Memory: the scanner buffers at most one piece of markup plus one chunk of the source; a piece
// of markup (a tag, comment, CDATA section) longer than kMaxMarkup is an error, and long texts
// are handed out in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plumaro::xlsx::detail {

// Appends the code point as UTF-8.
void append_utf8(std::string& out, uint32_t cp);

class XmlPull {
 public:
  // Appends the next bytes of the document to `buf` and returns true, or returns false at the
  // end of the document. It may throw; the exception passes through next().
  using Source = std::function<bool(std::string& buf)>;

  static constexpr size_t kMaxMarkup = 16u << 20;

  enum class Event {
    kStart,  // a start tag, or an empty-element tag (followed at once by its kEnd)
    kEnd,    // an end tag
    kText,   // character data or a CDATA section inside the document element, possibly in pieces
    kDone,   // the document is complete
  };

  struct Attribute {
    std::string_view name;   // qualified, as written
    std::string_view local;  // after any prefix
    std::string_view raw;    // value as written, between the quotes
  };

  // `what` names the document in errors ("sheet 'S'").
  XmlPull(Source source, std::string what);

  // The next event. Throws Error ("<what>: malformed XML: ...") on anything that isn't
  // well-formed as described above.
  Event next();

  // kStart / kEnd: the element's name after any prefix, and as written.
  [[nodiscard]] std::string_view local_name() const { return local_; }
  [[nodiscard]] std::string_view name() const { return name_; }
  // kStart: the attributes in the order written.
  [[nodiscard]] const std::vector<Attribute>& attributes() const { return attributes_; }
  // An attribute's value with references decoded; `scratch` holds it when decoding was needed.
  std::string_view value(const Attribute& a, std::string& scratch);
  // kText: appends the text, decoded and checked, to `out`.
  void append_text(std::string& out);
  // Number of elements open around the current position (after a kStart it includes that one).
  [[nodiscard]] size_t depth() const { return starts_.size(); }

  [[noreturn]] void fail(std::string_view why) const;

 private:
  bool fill();
  // Each returns false when the buffer doesn't hold the whole construct yet.
  bool start_tag(size_t from);
  bool end_tag(size_t from);
  void check_declaration(std::string_view pi);
  void decode(std::string_view raw, std::string& out, bool references, bool attribute);

  Source source_;
  std::string what_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool started_ = false;
  bool root_seen_ = false;
  bool pending_end_ = false;
  bool started_prolog_ = true;  // nothing but a byte order mark read yet

  // Open elements: their qualified names one after another, and where each starts.
  std::string open_;
  std::vector<size_t> starts_;

  std::string_view name_, local_;
  std::vector<Attribute> attributes_;
  std::string_view text_;
  bool text_raw_ = false;  // CDATA: no references
};

}  // namespace plumaro::xlsx::detail
