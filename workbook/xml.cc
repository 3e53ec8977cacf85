/*
 * Turns the bytes a source delivers into start, end and text events for the caller of next().
 * fill() appends chunks to one buffer, next() tells the kind of markup at pos_ apart, and
 * start_tag() and end_tag() parse tags in place. When a construct is cut off by the end of the
 * buffer, nothing is consumed: next() reads more and scans it again from its first byte. Names,
 * raw attribute values and text are views into that buffer, so they must be used before the
 * following call of next(). References and line ends are converted only in decode(), reached
 * through value() and append_text().
 */
#include "workbook/xml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "workbook/error.h"

namespace plumaro::xlsx::detail {
namespace {

// Texts without markup longer than this are handed out in pieces.
constexpr size_t kPiece = 64 * 1024;

constexpr bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that end a name: blanks and other control characters, and the characters that have a
// meaning in markup. Everything else, UTF-8 sequences included, may be part of a name.
constexpr std::array<bool, 256> kNameChar = [] {
  // The index is the byte's unsigned value, so lookups must cast from char first; a negative char
  // would index outside the table.
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c > 0x20 && c != 0x7F;
  for (unsigned char c : std::string_view("/>=<\"'&?!")) t[c] = false;
  return t;
}();

// A result equal to `end` means the name may go on in the next chunk. start_tag() and end_tag()
// therefore treat it as incomplete, not as a finished name.
const char* name_end(const char* p, const char* end) {
  while (p < end && kNameChar[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// "x:row" gives "row" and "row" stays as it is. Only the spelling counts: the namespace bound to
// the prefix is not looked up.
std::string_view after_prefix(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// True for an empty view as well.
bool all_blank(std::string_view s) {
  for (char c : s)
    if (!blank(c)) return false;
  return true;
}

bool xml_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), 0 when there is none.
size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  // Checks the bound before it reads, so a sequence cut off by `end` counts as malformed. Callers
  // must pass text that doesn't stop inside a character, which safe_cut() arranges for pieces.
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  // The narrowed second byte rules out overlong forms: E0 80..9F would encode a value below 0x800,
  // which fits in two bytes. F0 with its minimum of 0x90 does the same for values below 0x10000,
  // and F4 with its maximum of 0x8F stops at 0x10FFFF.
  if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;  // no surrogates
  if (c >= 0xE1 && c <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Where a piece of a long text may end: not inside a reference, a UTF-8 sequence or a CR LF.
const char* safe_cut(const char* begin, const char* end) {
  const char* cut = end;
  // Looks at the last 12 bytes, the longest reference decode() accepts. A ';' met first means that
  // any reference there is complete; a '&' met first may be an unfinished one, so the cut moves in
  // front of it. For "...x&am" the piece ends after the x.
  for (const char* p = end; p > begin && end - p < 12;) {
    --p;
    if (*p == ';') break;
    if (*p == '&') {
      cut = p;
      break;
    }
  }
  // Steps back over continuation bytes to the lead byte and cuts before it. This also holds back a
  // last character that is complete, which costs nothing: it opens the next piece.
  const char* q = cut;
  while (q > begin && cut - q < 4 && (static_cast<unsigned char>(q[-1]) & 0xC0) == 0x80) --q;
  if (q > begin && static_cast<unsigned char>(q[-1]) >= 0xC0) cut = q - 1;
  // A CR at the end may have its LF in the next chunk. Decoded apart, the two would give two line
  // ends instead of one.
  if (cut > begin && cut[-1] == '\r') --cut;
  // A cut at `begin` would give an empty piece and no progress, so the whole range is handed out
  // then.
  return cut > begin ? cut : end;
}

bool starts_with(const char* p, const char* end, std::string_view s) {
  return static_cast<size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

// Null when `s` doesn't occur, which next() takes as markup that isn't complete yet.
const char* find(const char* p, const char* end, std::string_view s) {
  const void* at = memmem(p, static_cast<size_t>(end - p), s.data(), s.size());
  return static_cast<const char*>(at);
}

}  // namespace

// The branches follow the sequence lengths: 0xD55C takes the third and gives ED 95 9C. The range
// isn't checked here; decode() passes only what xml_char() accepts.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

XmlPull::XmlPull(Source source, std::string what)
    : source_(std::move(source)), what_(std::move(what)) {}

void XmlPull::fail(std::string_view why) const {
  throw Error(what_ + ": malformed XML: " + std::string(why));
}

// Drops the consumed bytes and appends at least one new byte, or returns false at the end of the
// document. The erase and the append move the data, so every pointer or view into buf_ is stale
// afterwards; only offsets counted from pos_ = 0 carry on.
bool XmlPull::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  const size_t before = buf_.size();
  // A source may return true without having added anything, so it is asked again until the buffer
  // grows or the source ends.
  while (buf_.size() == before) {
    if (!source_(buf_)) {
      eof_ = true;
      break;
    }
  }
  return buf_.size() > before;
}

XmlPull::Event XmlPull::next() {
  // The end of an empty-element tag such as <b/>. Nothing is read in between, so name_ and local_
  // still hold the name from its start event.
  if (pending_end_) {
    pending_end_ = false;
    open_.resize(starts_.back());
    starts_.pop_back();
    return Event::kEnd;
  }
  if (!started_) {
    started_ = true;
    // A byte order mark may arrive split over several chunks, so it can be judged only once enough
    // bytes are there or the document has ended.
    while (buf_.size() < 4 && fill()) {
    }
    if (starts_with(buf_.data(), buf_.data() + buf_.size(), "\xEF\xBB\xBF")) {
      pos_ = 3;
    } else if (starts_with(buf_.data(), buf_.data() + buf_.size(), "\xFE\xFF") ||
               starts_with(buf_.data(), buf_.data() + buf_.size(), "\xFF\xFE")) {
      throw Error(what_ + ": the XML is in UTF-16; only UTF-8 is read");
    }
  }
  while (true) {
    if (pos_ == buf_.size() && !fill()) {
      if (!starts_.empty()) fail("the document ends inside <" + open_.substr(starts_.back()) + ">");
      if (!root_seen_) fail("no document element");
      return Event::kDone;
    }
    // Taken anew on each round, because fill() may have moved the buffer.
    const char* const begin = buf_.data() + pos_;
    const char* const end = buf_.data() + buf_.size();

    if (*begin != '<') {
      const char* lt =
          static_cast<const char*>(std::memchr(begin, '<', static_cast<size_t>(end - begin)));
      if (!lt) {
        // Without a '<' in sight the text may go on, so more is read until kPiece bytes are there;
        // from then on a piece is handed out and memory stays bounded.
        if (!eof_ && static_cast<size_t>(end - begin) < kPiece) {
          fill();
          continue;
        }
        lt = eof_ ? end : safe_cut(begin, end);
      }
      text_ = std::string_view(begin, static_cast<size_t>(lt - begin));
      text_raw_ = false;
      pos_ += text_.size();
      if (starts_.empty()) {
        if (!all_blank(text_))
          fail(root_seen_ ? "text after the document element" : "text before the document element");
        // Even a single blank counts as content before the declaration, so " <?xml ...?>" is
        // refused as misplaced.
        started_prolog_ = false;
        continue;
      }
      return Event::kText;
    }

    // Markup. Make sure the longest opening to tell apart ("<![CDATA[") is in the buffer.
    if (end - begin < 16 && !eof_) {
      fill();
      continue;
    }
    const bool prolog_start = started_prolog_;
    started_prolog_ = false;
    const char* incomplete = nullptr;  // what the buffer ends inside, to read more or fail
    if (begin + 1 < end && begin[1] == '/') {
      if (end_tag(pos_)) return Event::kEnd;
      incomplete = "an end tag";
    } else if (begin + 1 < end && begin[1] == '?') {
      if (const char* close = find(begin + 2, end, "?>")) {
        std::string_view pi(begin + 2, static_cast<size_t>(close - begin - 2));
        std::string_view target = pi.substr(
            0, static_cast<size_t>(name_end(pi.data(), pi.data() + pi.size()) - pi.data()));
        // Setting bit 0x20 folds ASCII capitals to small letters, so "XML" and "Xml" are caught
        // here too and then refused, as only "xml" is a declaration.
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
            (target[2] | 0x20) == 'l') {
          if (!prolog_start || target != "xml") fail("misplaced XML declaration");
          check_declaration(pi);
        } else if (target.empty()) {
          fail("processing instruction without a target");
        }
        pos_ = static_cast<size_t>(close + 2 - buf_.data());
        continue;
      }
      incomplete = "a processing instruction";
    } else if (starts_with(begin, end, "<!--")) {
      // The search starts behind the opening, so the dashes of "<!-->" can't serve as the closing
      // ones too.
      if (const char* close = find(begin + 4, end, "-->")) {
        pos_ = static_cast<size_t>(close + 3 - buf_.data());
        continue;
      }
      incomplete = "a comment";
    } else if (starts_with(begin, end, "<![CDATA[")) {
      if (starts_.empty()) fail("CDATA section outside the document element");
      if (const char* close = find(begin + 9, end, "]]>")) {
        text_ = std::string_view(begin + 9, static_cast<size_t>(close - begin - 9));
        text_raw_ = true;
        pos_ = static_cast<size_t>(close + 3 - buf_.data());
        // An empty section gives no event, so a kText always carries at least one byte.
        if (text_.empty()) continue;
        return Event::kText;
      }
      incomplete = "a CDATA section";
    } else if (starts_with(begin, end, "<!DOCTYPE")) {
      throw Error(what_ + ": document type declarations are not allowed");
    } else if (begin + 1 < end && begin[1] == '!') {
      fail("unknown markup '<!'");
    } else {
      if (start_tag(pos_)) return Event::kStart;
      incomplete = "a tag";
    }
    // Reached only with an incomplete construct. At the end of the document nothing can complete
    // it; otherwise the size limit is checked before more is read.
    if (eof_) fail(std::string("the document ends inside ") + incomplete);
    if (buf_.size() - pos_ > kMaxMarkup) fail(std::string(incomplete) + " longer than 16 MB");
    // The same construct is scanned again after the read, so it must still count as the first one.
    // Otherwise a declaration split across chunks would be refused as misplaced.
    started_prolog_ = prolog_start;
    fill();
  }
}

// Changes the open elements, pos_ and the current name only after the whole tag has been read. A
// false return thus leaves them as they were, and the next attempt starts over and refills
// attributes_.
bool XmlPull::start_tag(size_t from) {
  const char* const end = buf_.data() + buf_.size();
  const char* const s = buf_.data() + from + 1;
  const char* p = name_end(s, end);
  if (p == end) return false;
  if (p == s) fail("a '<' that starts no tag");
  const std::string_view name(s, static_cast<size_t>(p - s));
  attributes_.clear();
  bool empty = false;
  while (true) {
    // Remembers where the previous name or value ended: if no blank was skipped, only '>' or "/>"
    // may follow, so b="1"c="2" fails.
    const char* gap = p;
    while (p < end && blank(*p)) ++p;
    if (p == end) return false;
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '/') {
      if (p + 1 == end) return false;
      if (p[1] != '>') fail("'/' inside the tag <" + std::string(name) + ">");
      p += 2;
      empty = true;
      break;
    }
    if (p == gap) fail("no blank before an attribute of <" + std::string(name) + ">");
    const char* an = p;
    p = name_end(p, end);
    if (p == end) return false;
    if (p == an)
      fail("unexpected '" + std::string(1, *p) + "' in the tag <" + std::string(name) + ">");
    const std::string_view attr(an, static_cast<size_t>(p - an));
    while (p < end && blank(*p)) ++p;
    if (p == end) return false;
    if (*p != '=')
      fail("attribute " + std::string(attr) + " of <" + std::string(name) + "> has no value");
    ++p;
    while (p < end && blank(*p)) ++p;
    if (p == end) return false;
    const char quote = *p;
    if (quote != '"' && quote != '\'')
      fail("the value of attribute " + std::string(attr) + " of <" + std::string(name) +
           "> is not quoted");
    // Searching for the matching quote lets a '>' or the other kind of quote stand inside a value.
    const char* close =
        static_cast<const char*>(std::memchr(p + 1, quote, static_cast<size_t>(end - p - 1)));
    if (!close) return false;
    const std::string_view raw(p + 1, static_cast<size_t>(close - p - 1));
    if (raw.find('<') != std::string_view::npos)
      fail("'<' in the value of attribute " + std::string(attr) + " of <" + std::string(name) +
           ">");
    attributes_.push_back({attr, after_prefix(attr), raw});
    p = close + 1;
  }
  if (starts_.empty() && root_seen_) fail("a second document element <" + std::string(name) + ">");
  root_seen_ = true;
  name_ = name;
  local_ = after_prefix(name);
  // For <sheetData><row> open_ is "sheetDatarow" and starts_ is {0, 9}; closing the row cuts open_
  // back to 9 characters. One string serves all depths, without an allocation for each element.
  starts_.push_back(open_.size());
  open_.append(name);
  pending_end_ = empty;
  pos_ = static_cast<size_t>(p - buf_.data());
  return true;
}

bool XmlPull::end_tag(size_t from) {
  const char* const end = buf_.data() + buf_.size();
  const char* const s = buf_.data() + from + 2;
  const char* p = name_end(s, end);
  if (p == end) return false;
  if (p == s) fail("an end tag without a name");
  const std::string_view name(s, static_cast<size_t>(p - s));
  while (p < end && blank(*p)) ++p;
  if (p == end) return false;
  if (*p != '>')
    fail("unexpected '" + std::string(1, *p) + "' in the end tag </" + std::string(name) + ">");
  if (starts_.empty()) fail("the end tag </" + std::string(name) + "> closes no element");
  // Compares names as written, prefix included, so </row> doesn't close <x:row>. The view points
  // into open_ and must be used before the resize below.
  const std::string_view open = std::string_view(open_).substr(starts_.back());
  if (open != name)
    fail("mismatched tag: </" + std::string(name) + "> closes <" + std::string(open) + ">");
  open_.resize(starts_.back());
  starts_.pop_back();
  name_ = name;
  local_ = after_prefix(name);
  pos_ = static_cast<size_t>(p + 1 - buf_.data());
  return true;
}

void XmlPull::check_declaration(std::string_view pi) {
  const size_t at = pi.find("encoding");
  // Without a declared encoding XML defaults to UTF-8.
  if (at == std::string_view::npos) return;
  size_t i = at + 8;
  while (i < pi.size() && blank(pi[i])) ++i;
  if (i >= pi.size() || pi[i] != '=') fail("bad XML declaration");
  ++i;
  while (i < pi.size() && blank(pi[i])) ++i;
  if (i >= pi.size() || (pi[i] != '"' && pi[i] != '\'')) fail("bad XML declaration");
  const size_t close = pi.find(pi[i], i + 1);
  if (close == std::string_view::npos) fail("bad XML declaration");
  std::string name(pi.substr(i + 1, close - i - 1));
  // Encoding names ignore case, so "utf-8" is compared as "UTF-8"; the error quotes the name as
  // written.
  for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (name != "UTF-8" && name != "UTF8" && name != "US-ASCII" && name != "ASCII")
    throw Error(what_ + ": the XML is in encoding '" +
                std::string(pi.substr(i + 1, close - i - 1)) + "'; only UTF-8 is read");
}

// The result points either into the buffer or into `scratch`, so a second call with the same
// scratch overwrites an earlier decoded value.
std::string_view XmlPull::value(const Attribute& a, std::string& scratch) {
  // Every cell asks for two or three short values: a plain loop, as find_first_of looks each
  // byte up in the set.
  const bool plain = std::none_of(a.raw.begin(), a.raw.end(), [](char c) {
    return c == '&' || c == '\t' || c == '\n' || c == '\r';
  });
  if (plain) return a.raw;
  scratch.clear();
  decode(a.raw, scratch, true, true);
  return scratch;
}

void XmlPull::append_text(std::string& out) { decode(text_, out, !text_raw_, false); }

// Appends `raw` to `out`: references decoded (unless `references` is false), line ends made
// LF, and every character checked to be UTF-8 that XML allows. In attribute values blanks other
// than spaces become spaces, as XML asks (those written as character references stay).
void XmlPull::decode(std::string_view raw, std::string& out, bool references, bool attribute) {
  const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
  const auto* const end = p + raw.size();
  // Start of the bytes not yet copied. Ordinary characters only move p; the run is appended in one
  // go when something has to be replaced, and once more at the end.
  const auto* run = p;
  auto flush = [&] {
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  };
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x80 && (c != '&' || !references)) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const size_t n = utf8_length(p, end);
      if (n == 0) fail("invalid UTF-8 in a text");
      p += n;
      continue;
    }
    if ((c == '\t' || c == '\n') && !attribute) {
      ++p;
      continue;
    }
    // Must come before p moves on, since the run ends at p.
    flush();
    if (c == '\t' || c == '\n') {
      out += ' ';
      ++p;
    } else if (c == '\r') {
      out += attribute ? ' ' : '\n';
      ++p;
      // CR LF counts as one line end: "one\r\ntwo" becomes "one\ntwo" in a text and "one two" in
      // an attribute.
      if (p < end && *p == '\n') ++p;
    } else if (c == '&') {
      // The window of 12 bytes holds '&', "#x", eight digits and ';'. It also keeps a stray '&'
      // from searching the rest of a long text.
      const auto* semi = static_cast<const unsigned char*>(
          std::memchr(p, ';', static_cast<size_t>(std::min<ptrdiff_t>(end - p, 12))));
      if (!semi) fail("a '&' that starts no reference");
      const std::string_view ref(reinterpret_cast<const char*>(p + 1),
                                 static_cast<size_t>(semi - p - 1));
      if (ref == "lt")
        out += '<';
      else if (ref == "gt")
        out += '>';
      else if (ref == "amp")
        out += '&';
      else if (ref == "quot")
        out += '"';
      else if (ref == "apos")
        out += '\'';
      else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        uint32_t cp = 0;
        // Eight digits can't overflow cp: the largest values are FFFFFFFF in hex and 99999999 in
        // decimal.
        bool ok = !digits.empty() && digits.size() <= 8;
        for (char d : digits) {
          int v = d >= '0' && d <= '9'          ? d - '0'
                  : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                : -1;
          if (v < 0) {
            ok = false;
            break;
          }
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
          if (cp > 0x10FFFF) ok = false;
        }
        // The digits may still name something XML excludes, such as &#0; or a surrogate like
        // &#xD800;.
        if (!ok || !xml_char(cp)) fail("bad character reference &" + std::string(ref) + ";");
        append_utf8(out, cp);
      } else {
        fail("undefined entity &" + std::string(ref) + ";");
      }
      p = semi + 1;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X", c);
      fail(std::string("character U+00") + hex + " is not allowed in XML");
    }
    run = p;
  }
  flush();
}

}  // namespace plumaro::xlsx::detail
