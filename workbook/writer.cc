/*
 * Builds one-sheet workbooks through libxlsxwriter and changes cells of existing ones by editing
 * the text of a single sheet's XML. A table is written cell by cell and reaches the disk when the
 * workbook is closed. A fill makes two passes over one string: SheetMapper parses it with expat
 * and notes the byte offsets of rows and cells, then SheetRewriter walks those offsets beside the
 * sorted updates, copying old pieces and generating new ones. fill_cells checks the values before
 * it opens the archive and commits the replaced entry last, so an error on the way comes before
 * the file is touched.
 */
#include "workbook/writer.h"

#include <expat.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>

#include "common/html.h"
#include "workbook/parts.h"

namespace plumaro::xlsx {
namespace {

// The high bits of the lead byte give the sequence length; its low bits and six bits from each
// following byte build up cp. A stray continuation byte or a lead byte from F8 up is refused. An
// empty text is valid.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Stops at a sequence cut off by the end of the text, before s[i + k] could read past it: a
    // lone C3 asks for 2 bytes where 1 is left.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, which spend more bytes on a character than it needs: C0 80 decodes
    // to 0 with len 2, below 0x80. Surrogates and values above 10FFFF have no place in UTF-8
    // either.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

void check_text(std::string_view s, const std::string& where) {
  if (!valid_utf8(s)) throw Error(where + ": text is not valid UTF-8");
  if (s.size() > 32767) throw Error(where + ": text longer than a cell holds (32767)");
}

// Whole numbers a spreadsheet can hold as numbers without losing digits.
constexpr int64_t kExactLimit = int64_t{1} << 53;

// to_chars gives the shortest digits that read back as the same double, with a decimal point
// whatever the locale, so 15000.5 stays 15000.5. That takes at most 24 characters. Infinity and
// NaN would come out as words, so callers have to refuse them first.
std::string number_text(double d) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, p);
}

}  // namespace

// ---- plain table ----

struct TableWriter::Impl {
  std::filesystem::path path;
  std::string sheet;
  // Null once the workbook is closed; add_row, close and the destructor test it for that. ws
  // belongs to wb and is gone with it.
  lxw_workbook* wb = nullptr;
  lxw_worksheet* ws = nullptr;
  uint32_t next_row = 0;  // 0-based, as libxlsxwriter counts

  // Nothing and the empty string write no cell, but the column still counts, so later values stay
  // under their headers. Messages use the sheet's own numbering: next_row 1 and col 0 give "cell
  // A2".
  void write(uint32_t col, const Value& v) {
    std::string where =
        "sheet '" + sheet + "', cell " + column_letters(col) + std::to_string(next_row + 1);
    lxw_error err = LXW_NO_ERROR;
    if (const auto* s = std::get_if<std::string>(&v)) {
      check_text(*s, where);
      if (!s->empty())
        err =
            worksheet_write_string(ws, next_row, static_cast<lxw_col_t>(col), s->c_str(), nullptr);
    } else if (const auto* d = std::get_if<double>(&v)) {
      if (!std::isfinite(*d)) throw Error(where + ": not a finite number");
      err = worksheet_write_number(ws, next_row, static_cast<lxw_col_t>(col), *d, nullptr);
    } else if (const auto* i = std::get_if<int64_t>(&v)) {
      // Both bounds are exclusive. 9007199254740991 is written as a number, while 9007199254740992
      // already becomes text, because as a double it could no longer be told from
      // 9007199254740993.
      if (*i > -kExactLimit && *i < kExactLimit) {
        err = worksheet_write_number(ws, next_row, static_cast<lxw_col_t>(col),
                                     static_cast<double>(*i), nullptr);
      } else {
        std::string t = std::to_string(*i);
        err = worksheet_write_string(ws, next_row, static_cast<lxw_col_t>(col), t.c_str(), nullptr);
      }
    }
    if (err != LXW_NO_ERROR) throw Error(where + ": " + lxw_strerror(err));
  }

  void add_row(const std::vector<Value>& values) {
    if (!wb) throw Error(path.filename().string() + ": the workbook is already closed");
    if (next_row >= kMaxRows) throw Error("sheet '" + sheet + "': more rows than a sheet holds");
    if (values.size() > kMaxColumns)
      throw Error("sheet '" + sheet + "': more columns than a sheet holds");
    for (size_t c = 0; c < values.size(); ++c) write(static_cast<uint32_t>(c), values[c]);
    // Reached when the whole row was accepted. After a refused value the counter stays, so the
    // next call writes to the same row.
    ++next_row;
  }
};

TableWriter::TableWriter(const std::filesystem::path& path, std::string_view sheet_name,
                         const std::vector<std::string>& headers)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  impl_->sheet = std::string(sheet_name);
  check_text(sheet_name, "sheet name");
  impl_->wb = workbook_new(path.c_str());
  if (!impl_->wb) throw Error(path.filename().string() + ": cannot create the workbook");
  impl_->ws = workbook_add_worksheet(impl_->wb, impl_->sheet.c_str());
  if (!impl_->ws) {
    // workbook_close is also what frees the workbook. It adds a default sheet when there is none
    // and writes the file, so that file has to be removed afterwards.
    workbook_close(impl_->wb);
    impl_->wb = nullptr;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    throw Error("'" + impl_->sheet + "' is not a valid sheet name");
  }
  // The headers pass through the same checks and the same counter as data, which puts them in row
  // 1 and the first data row in row 2.
  std::vector<Value> row(headers.begin(), headers.end());
  impl_->add_row(row);
}

// Freeing the workbook also writes it out, so the unfinished file is deleted right after. The
// error_code form of remove reports a failure without throwing, which a destructor must not do.
TableWriter::~TableWriter() {
  if (impl_ && impl_->wb) {
    workbook_close(impl_->wb);
    std::error_code ec;
    std::filesystem::remove(impl_->path, ec);
  }
}

void TableWriter::add_row(const std::vector<Value>& values) { impl_->add_row(values); }

void TableWriter::close() {
  if (!impl_->wb) return;
  lxw_error err = workbook_close(impl_->wb);
  // workbook_close frees the workbook even when it returns an error. The pointer is dropped before
  // the error is looked at, or the destructor would close it a second time.
  impl_->wb = nullptr;
  if (err != LXW_NO_ERROR) {
    std::error_code ec;
    std::filesystem::remove(impl_->path, ec);
    throw Error(impl_->path.filename().string() +
                ": cannot write the workbook: " + lxw_strerror(err));
  }
}

// ---- filling cells of an existing sheet ----

namespace {

// Where the pieces of a sheet's XML are, as byte offsets into the part, so that everything not
// changed is copied byte for byte.
struct CellSpan {
  // 0-based; taken from r, or one after the previous cell when r is missing.
  uint32_t column = 0;
  size_t begin = 0, end = 0;  // the whole <c> element
  bool has_ref = false;
  size_t name_end = 0;  // just after "<c" (to insert a missing r)
  std::string style;    // its s attribute
};

struct RowSpan {
  uint32_t number = 0;
  size_t begin = 0, start_end = 0;  // the start tag
  size_t end_begin = 0, end = 0;    // the end tag (empty for <row/>)
  bool self_closing = false;
  // Kept in document order and with entities already decoded, so values have to be escaped again
  // when the start tag is rebuilt.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<CellSpan> cells;
};

struct ColStyle {
  uint32_t min = 0, max = 0;  // 0-based, inclusive
  std::string style;
};

struct SheetMap {
  std::string prefix;  // namespace prefix of the sheet's elements, with its colon
  bool have_sheet_data = false;
  // The start tag runs from data_begin to data_start_end, the end tag from data_end_begin to
  // data_end. For <sheetData/> the last three offsets are equal.
  size_t data_begin = 0, data_start_end = 0, data_end_begin = 0, data_end = 0;
  bool data_self_closing = false;
  bool have_dimension = false;
  size_t dim_begin = 0, dim_end = 0;
  std::string dim_ref;
  std::vector<RowSpan> rows;
  std::vector<ColStyle> cols;
};

// Serves one parse: the counters are not reset and map() moves the result out. expat calls the
// handlers in document order while XML_Parse runs, and they find their place by comparing depth_
// with data_depth_.
class SheetMapper {
 public:
  explicit SheetMapper(const std::string& part) : part_(part) {}

  SheetMap map(std::string_view xml) {
    // A UTF-16 byte order mark. New cells are inserted as UTF-8 between copied bytes, so a sheet
    // in another encoding would end up mixed.
    if (xml.size() >= 2 &&
        ((xml[0] == '\xFE' && xml[1] == '\xFF') || (xml[0] == '\xFF' && xml[1] == '\xFE')))
      throw Error("part " + part_ + ": only UTF-8 sheets can be filled");
    parser_ = XML_ParserCreate(nullptr);
    if (!parser_) throw Error("out of memory");
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &s_start, &s_end);
    XML_SetXmlDeclHandler(parser_, &s_decl);
    XML_SetStartDoctypeDeclHandler(parser_, &s_doctype);
    XML_Status st = XML_STATUS_OK;
    if (xml.size() > static_cast<size_t>(INT32_MAX)) {
      XML_ParserFree(parser_);
      throw Error("part " + part_ + " is too large");
    }
    st = XML_Parse(parser_, xml.data(), static_cast<int>(xml.size()), 1);
    // The message is put together before the parser is freed, because error code and line number
    // come from it. A kept error_ takes precedence, since expat itself would merely report that
    // parsing was aborted.
    std::string msg;
    if (st != XML_STATUS_OK) {
      if (error_) {
        try {
          std::rethrow_exception(error_);
        } catch (const std::exception& e) {
          msg = e.what();
        }
      } else {
        msg = std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(parser_)) +
              " at line " + std::to_string(XML_GetCurrentLineNumber(parser_));
      }
    }
    XML_ParserFree(parser_);
    if (!msg.empty()) throw Error("part " + part_ + ": " + msg);
    if (!map_.have_sheet_data) throw Error("part " + part_ + ": the sheet has no sheetData");
    return std::move(map_);
  }

 private:
  // Meaningful inside a handler, where expat stands on the current event. The offset counts bytes
  // of the string passed to XML_Parse.
  size_t pos() const { return static_cast<size_t>(XML_GetCurrentByteIndex(parser_)); }
  size_t len() const { return static_cast<size_t>(XML_GetCurrentByteCount(parser_)); }

  void start(const char* qname, const char** atts) {
    std::string_view name = detail::local_name(qname);
    ++depth_;
    if (name == "sheetData" && depth_ == 2) {
      map_.have_sheet_data = true;
      // Whatever stands before the local name: "x:sheetData" has 11 characters, "sheetData" 9, so
      // the first 2 give "x:". Generated elements carry this prefix to land in the same namespace.
      map_.prefix = std::string(qname, std::string_view(qname).size() - name.size());
      map_.data_begin = pos();
      map_.data_start_end = pos() + len();
      data_depth_ = depth_;
      return;
    }
    if (name == "dimension" && depth_ == 2) {
      const char* ref = detail::attribute(atts, "ref");
      // A dimension without ref counts as absent, and the rewriter then copies it as it stands.
      map_.have_dimension = ref != nullptr;
      map_.dim_begin = pos();
      dim_open_ = true;
      if (ref) map_.dim_ref = ref;
      return;
    }
    if (name == "col" && depth_ == 3) {
      const char* mn = detail::attribute(atts, "min");
      const char* mx = detail::attribute(atts, "max");
      const char* st = detail::attribute(atts, "style");
      if (mn && mx && st) {
        ColStyle c;
        // The file counts columns from 1: min="5" max="6" becomes 4 and 5, columns E and F. Zero,
        // negative or non-numeric text is raised to 1 first, so the subtraction cannot wrap
        // around.
        c.min = static_cast<uint32_t>(std::max(1L, std::strtol(mn, nullptr, 10))) - 1;
        c.max = static_cast<uint32_t>(std::max(1L, std::strtol(mx, nullptr, 10))) - 1;
        c.style = st;
        map_.cols.push_back(c);
      }
      return;
    }
    if (data_depth_ == 0) return;
    if (name == "row" && depth_ == data_depth_ + 1) {
      RowSpan r;
      r.begin = pos();
      r.start_end = pos() + len();
      // A row without r follows the row before it, starting at 1.
      uint32_t number = last_row_ + 1;
      for (const char** a = atts; *a; a += 2) {
        r.attributes.emplace_back(a[0], a[1]);
        if (std::string_view(a[0]) == "r")
          number = static_cast<uint32_t>(std::strtoul(a[1], nullptr, 10));
      }
      // Also catches an r that is not a number, for which strtoul gives 0.
      if (number < 1 || number > kMaxRows) throw Error("bad row number");
      r.number = last_row_ = number;
      next_col_ = 0;
      map_.rows.push_back(std::move(r));
      return;
    }
    if (name == "c" && depth_ == data_depth_ + 2 && !map_.rows.empty()) {
      CellSpan c;
      c.begin = pos();
      // One byte for "<" plus the name as written: for "<x:c" that is 4 bytes after begin.
      c.name_end = pos() + 1 + std::strlen(qname);
      c.column = next_col_;
      for (const char** a = atts; *a; a += 2) {
        std::string_view an(a[0]);
        if (an == "r") {
          c.has_ref = true;
          std::string_view ref(a[1]);
          size_t k = 0;
          while (k < ref.size() && std::isalpha(static_cast<unsigned char>(ref[k]))) ++k;
          // The letters alone decide the column, so "C3" gives 2; the row comes from the enclosing
          // row element.
          c.column = column_index(ref.substr(0, k));
        } else if (an == "s") {
          c.style = a[1];
        }
      }
      next_col_ = c.column + 1;
      map_.rows.back().cells.push_back(std::move(c));
    }
  }

  // depth_ still counts the closing element here and is lowered at the end, so the tests match
  // those in start(). expat reports the end of a self-closing element as an event of zero bytes,
  // which is how <c/> is told from <c></c>.
  void end(const char* qname) {
    std::string_view name = detail::local_name(qname);
    if (dim_open_ && name == "dimension") {
      map_.dim_end = len() == 0 ? last_start_end_ : pos() + len();
      dim_open_ = false;
    } else if (data_depth_ != 0 && depth_ == data_depth_ && name == "sheetData") {
      map_.data_self_closing = len() == 0;
      map_.data_end_begin = map_.data_self_closing ? map_.data_start_end : pos();
      map_.data_end = map_.data_self_closing ? map_.data_start_end : pos() + len();
      // Makes start() ignore row and c elements that come after sheetData.
      data_depth_ = 0;
    } else if (data_depth_ != 0 && depth_ == data_depth_ + 1 && name == "row") {
      RowSpan& r = map_.rows.back();
      r.self_closing = len() == 0;
      r.end_begin = pos();
      r.end = pos() + len();
      if (r.self_closing) r.end_begin = r.end = r.start_end;
    } else if (data_depth_ != 0 && depth_ == data_depth_ + 2 && name == "c" && !map_.rows.empty()) {
      CellSpan& c = map_.rows.back().cells.back();
      c.end = len() == 0 ? last_start_end_ : pos() + len();
    }
    --depth_;
  }

  // expat is C, so nothing may unwind through it: an error is kept, the parser stopped, and the
  // error rethrown once expat has returned.
  static void s_start(void* ud, const char* name, const char** atts) {
    auto* self = static_cast<SheetMapper*>(ud);
    try {
      self->start(name, atts);
      // Recorded after each start tag that was handled, so that end() can take it as the end of a
      // self-closing element, whose own end event has no length.
      self->last_start_end_ = self->pos() + self->len();
    } catch (...) {
      self->error_ = std::current_exception();
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }
  static void s_end(void* ud, const char* name) {
    auto* self = static_cast<SheetMapper*>(ud);
    try {
      self->end(name);
    } catch (...) {
      self->error_ = std::current_exception();
      XML_StopParser(self->parser_, XML_FALSE);
    }
  }
  // encoding is null when the declaration names none, which for XML without a byte order mark
  // means UTF-8. Names are compared in upper case because "utf-8" is equally valid.
  static void s_decl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
    auto* self = static_cast<SheetMapper*>(ud);
    if (encoding) {
      std::string e(encoding);
      std::transform(e.begin(), e.end(), e.begin(),
                     [](unsigned char ch) { return std::toupper(ch); });
      if (e != "UTF-8" && e != "UTF8") {
        self->error_ = std::make_exception_ptr(Error("only UTF-8 sheets can be filled"));
        XML_StopParser(self->parser_, XML_FALSE);
      }
    }
  }
  // Without a document type a sheet cannot declare entities, so the parser meets just XML's
  // predefined ones and character references.
  static void s_doctype(void* ud, const char*, const char*, const char*, int) {
    auto* self = static_cast<SheetMapper*>(ud);
    self->error_ = std::make_exception_ptr(Error("document type declarations are not allowed"));
    XML_StopParser(self->parser_, XML_FALSE);
  }

  std::string part_;
  XML_Parser parser_ = nullptr;
  std::exception_ptr error_;
  SheetMap map_;
  int depth_ = 0;
  // Depth of the open sheetData, 0 while outside it.
  int data_depth_ = 0;
  bool dim_open_ = false;
  uint32_t last_row_ = 0;
  uint32_t next_col_ = 0;
  size_t last_start_end_ = 0;
};

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Cell text: XML escapes, plus the spreadsheet's _xHHHH_ escapes for control characters (and for
// a literal "_xHHHH_" so that it reads back unchanged).
std::string escape_text(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    auto u = static_cast<unsigned char>(ch);
    // Escaping the first underscore is enough: "_x0041_" becomes "_x005F_x0041_", which reads back
    // as the original seven characters and not as "A".
    if (ch == '_' && i + 6 < s.size() && s[i + 1] == 'x' && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
        is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_') {
      out += "_x005F_";
    } else if (ch == '&') {
      out += "&amp;";
    } else if (ch == '<') {
      out += "&lt;";
    } else if (ch == '>') {
      out += "&gt;";
    } else if ((u < 0x20 && ch != '\t' && ch != '\n') || ch == '\r') {
      char buf[8];
      // XML 1.0 does not allow these control characters, and parsers turn a raw carriage return
      // into a newline. So \r becomes _x000D_ and \x01 becomes _x0001_; tab and newline pass as
      // they are. Seven characters and the terminator fill buf exactly.
      std::snprintf(buf, sizeof buf, "_x%04X_", u);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

struct Range {
  // The minima start at the largest value, so the first add() sets all four bounds. Rows are
  // 1-based here, columns 0-based.
  uint32_t r0 = UINT32_MAX, c0 = UINT32_MAX, r1 = 0, c1 = 0;
  void add(uint32_t r, uint32_t c) {
    r0 = std::min(r0, r);
    r1 = std::max(r1, r);
    c0 = std::min(c0, c);
    c1 = std::max(c1, c);
  }
  bool empty() const { return r0 == UINT32_MAX; }
};

// "A1:K5" or "A1"; returns false for anything else.
bool parse_ref(std::string_view ref, Range& out) {
  // Wants letters, then digits up to the very end, with a row of at least 1. "$A$1", "A" and "12"
  // all fail.
  auto cell = [](std::string_view s, uint32_t& r, uint32_t& c) {
    size_t k = 0;
    while (k < s.size() && std::isalpha(static_cast<unsigned char>(s[k]))) ++k;
    if (k == 0 || k == s.size()) return false;
    try {
      c = column_index(s.substr(0, k));
    } catch (const Error&) {
      return false;
    }
    auto [p, ec] = std::from_chars(s.data() + k, s.data() + s.size(), r);
    return ec == std::errc() && p == s.data() + s.size() && r >= 1;
  };
  size_t colon = ref.find(':');
  uint32_t r, c;
  if (!cell(ref.substr(0, colon), r, c)) return false;
  out.add(r, c);
  if (colon != std::string_view::npos) {
    if (!cell(ref.substr(colon + 1), r, c)) return false;
    out.add(r, c);
  }
  return true;
}

// xml_ is a view, so the string must outlive the rewriter and be the one the map was made from,
// unchanged. run() moves the output out and is meant for one call.
class SheetRewriter {
 public:
  SheetRewriter(std::string_view xml, SheetMap map,
                std::map<uint32_t, std::map<uint32_t, Value>> updates)
      : xml_(xml), map_(std::move(map)), updates_(std::move(updates)) {}

  std::string run() {
    out_.reserve(xml_.size() + updates_.size() * 64);
    // Dimension first: it stands before sheetData.
    size_t copied = 0;
    if (map_.have_dimension) {
      Range range;
      bool known = parse_ref(map_.dim_ref, range);
      // The old range grows to cover the updates: "A1:C3" with new cells in E1 and A8 becomes
      // "A1:E8". It never shrinks, even when values are cleared.
      for (const auto& [r, cells] : updates_)
        for (const auto& [c, v] : cells) range.add(r, c);
      // An unreadable ref leaves the element as it was. It must also lie before sheetData, because
      // the copying moves forward through the input.
      if (known && map_.dim_end > map_.dim_begin && map_.dim_begin < map_.data_begin) {
        copy(copied, map_.dim_begin);
        std::string ref = column_letters(range.c0) + std::to_string(range.r0);
        if (range.r1 != range.r0 || range.c1 != range.c0)
          ref += ":" + column_letters(range.c1) + std::to_string(range.r1);
        out_ += "<" + map_.prefix + "dimension ref=\"" + ref + "\"/>";
        copied = map_.dim_end;
      }
    }
    // There is no content to merge with, so the tag is opened up into a start and an end tag
    // around the new rows.
    if (map_.data_self_closing) {
      copy(copied, map_.data_begin);
      out_ += "<" + map_.prefix + "sheetData>";
      auto it = updates_.begin();
      for (; it != updates_.end(); ++it) new_row(it->first, it->second);
      out_ += "</" + map_.prefix + "sheetData>";
      copy(map_.data_end, xml_.size());
      return std::move(out_);
    }
    copy(copied, map_.data_start_end);
    size_t at = map_.data_start_end;
    auto it = updates_.begin();
    for (const RowSpan& row : map_.rows) {
      // A merge of two ascending lists, with at marking how far the input has been copied. With
      // rows 1, 3 and 5 in the sheet and updates for 2 and 8, row 2 goes in front of row 3 and row
      // 8 is left for the loop after the last row.
      while (it != updates_.end() && it->first < row.number) {
        copy(at, row.begin);
        at = row.begin;
        new_row(it->first, it->second);
        ++it;
      }
      copy(at, row.begin);
      if (it != updates_.end() && it->first == row.number) {
        changed_row(row, it->second);
        ++it;
      } else if (!row_has_number(row)) {
        start_tag_with_number(row);
        copy(row.start_end, row.end);
      } else {
        copy(row.begin, row.end);
      }
      at = row.end;
    }
    copy(at, map_.data_end_begin);
    for (; it != updates_.end(); ++it) new_row(it->first, it->second);
    copy(map_.data_end_begin, xml_.size());
    return std::move(out_);
  }

 private:
  void copy(size_t from, size_t to) {
    if (to > from) out_.append(xml_.substr(from, to - from));
  }

  // A row without r takes its number from the row before it, so a new row in front would shift it.
  static bool row_has_number(const RowSpan& row) {
    for (const auto& [n, v] : row.attributes)
      if (n == "r") return true;
    return false;
  }

  // The first range holding the column wins; an empty result means the sheet sets no style there.
  std::string column_style(uint32_t col) const {
    for (const auto& c : map_.cols)
      if (col >= c.min && col <= c.max) return c.style;
    return "";
  }

  // A row's s counts when customFormat is on. The two attributes may come in either order, so the
  // decision waits until both have been seen.
  static std::string row_style(const RowSpan& row) {
    std::string style;
    bool custom = false;
    for (const auto& [n, v] : row.attributes) {
      if (n == "s") style = v;
      if (n == "customFormat") custom = v == "1" || v == "true";
    }
    return custom ? style : "";
  }

  // Writes the cell from scratch with r, s and, for text, t; nothing else of an old cell survives.
  // Without t the value is a number. An empty value gives a bare element that keeps the style,
  // while an empty string gives an inline string with no characters.
  void cell_xml(uint32_t r, uint32_t c, const std::string& style, const Value& v) {
    const std::string& p = map_.prefix;
    out_ += "<" + p + "c r=\"" + column_letters(c) + std::to_string(r) + "\"";
    if (!style.empty()) out_ += " s=\"" + html::escape_xml_attribute(style) + "\"";
    if (const auto* s = std::get_if<std::string>(&v)) {
      out_ += " t=\"inlineStr\"><" + p + "is><" + p + "t xml:space=\"preserve\">" +
              escape_text(*s) + "</" + p + "t></" + p + "is></" + p + "c>";
    } else if (const auto* d = std::get_if<double>(&v)) {
      out_ += "><" + p + "v>" + number_text(*d) + "</" + p + "v></" + p + "c>";
    } else if (const auto* i = std::get_if<int64_t>(&v)) {
      if (*i > -kExactLimit && *i < kExactLimit)
        out_ += "><" + p + "v>" + std::to_string(*i) + "</" + p + "v></" + p + "c>";
      else
        out_ += " t=\"inlineStr\"><" + p + "is><" + p + "t>" + std::to_string(*i) + "</" + p +
                "t></" + p + "is></" + p + "c>";
    } else {
      out_ += "/>";
    }
  }

  void new_row(uint32_t number, const std::map<uint32_t, Value>& cells) {
    out_ += "<" + map_.prefix + "row r=\"" + std::to_string(number) + "\">";
    for (const auto& [c, v] : cells) cell_xml(number, c, column_style(c), v);
    out_ += "</" + map_.prefix + "row>";
  }

  // Start tag rebuilt from the parsed attributes: r added when missing, spans (an optional hint
  // that new cells may contradict) left out.
  void start_tag_with_number(const RowSpan& row, bool drop_spans = false) {
    out_ += "<" + map_.prefix + "row";
    bool has_r = false;
    for (const auto& [n, v] : row.attributes) {
      if (n == "r") has_r = true;
      if (drop_spans && n == "spans") continue;
      out_ += " " + n + "=\"" + html::escape_xml_attribute(v) + "\"";
    }
    if (!has_r) out_ += " r=\"" + std::to_string(row.number) + "\"";
    out_ += ">";
  }

  // Merges cells by column as run() merges rows, copying whatever lies between them. It writes its
  // own end tag, so a self-closing row 5 can take a new C5.
  void changed_row(const RowSpan& row, const std::map<uint32_t, Value>& cells) {
    start_tag_with_number(row, true);
    std::string default_style = row_style(row);
    auto it = cells.begin();
    size_t at = row.start_end;
    for (const CellSpan& cell : row.cells) {
      copy(at, cell.begin);
      at = cell.begin;
      while (it != cells.end() && it->first < cell.column) {
        // The row's style goes before the column's. An existing cell uses neither and keeps its
        // own, even when that is none.
        std::string style = default_style.empty() ? column_style(it->first) : default_style;
        cell_xml(row.number, it->first, style, it->second);
        ++it;
      }
      if (it != cells.end() && it->first == cell.column) {
        cell_xml(row.number, cell.column, cell.style, it->second);
        ++it;
      } else if (!cell.has_ref) {
        // Give it its reference: cells without one follow the cell before them, which may now
        // be a new one.
        copy(cell.begin, cell.name_end);
        out_ += " r=\"" + column_letters(cell.column) + std::to_string(row.number) + "\"";
        copy(cell.name_end, cell.end);
      } else {
        copy(cell.begin, cell.end);
      }
      at = cell.end;
    }
    size_t content_end = row.self_closing ? row.start_end : row.end_begin;
    copy(at, content_end);
    for (; it != cells.end(); ++it) {
      std::string style = default_style.empty() ? column_style(it->first) : default_style;
      cell_xml(row.number, it->first, style, it->second);
    }
    out_ += "</" + map_.prefix + "row>";
  }

  std::string_view xml_;
  SheetMap map_;
  std::map<uint32_t, std::map<uint32_t, Value>> updates_;
  std::string out_;
};

}  // namespace

void fill_cells(const std::filesystem::path& path, std::string_view sheet_name,
                const std::vector<CellValue>& cells) {
  const std::string label = path.filename().string();
  // Sorted by row and then column, the order the rewriter's merging depends on, whatever order the
  // caller used.
  std::map<uint32_t, std::map<uint32_t, Value>> updates;
  for (const auto& c : cells) {
    std::string where =
        "sheet '" + std::string(sheet_name) + "', row " + std::to_string(c.row) + ", column " +
        (c.column < kMaxColumns ? column_letters(c.column) : std::to_string(c.column));
    if (c.row < 1 || c.row > kMaxRows || c.column >= kMaxColumns)
      throw Error(label + ": " + where + ": no such cell");
    if (const auto* s = std::get_if<std::string>(&c.value)) check_text(*s, label + ": " + where);
    if (const auto* d = std::get_if<double>(&c.value); d && !std::isfinite(*d))
      throw Error(label + ": " + where + ": not a finite number");
    updates[c.row][c.column] = c.value;
  }

  auto archive = detail::Archive::open_file(path, true);
  detail::Layout layout;
  std::string xml;
  std::string part;
  try {
    layout = detail::read_layout(archive);
    auto sheet = std::find_if(layout.sheets.begin(), layout.sheets.end(),
                              [&](const detail::SheetEntry& s) { return s.name == sheet_name; });
    if (sheet == layout.sheets.end())
      throw Error("no sheet named '" + std::string(sheet_name) + "'");
    part = sheet->path;
    xml = archive.read(part);
  } catch (const Error& e) {
    std::string msg = e.what();
    // Messages that already start with the file name pass unchanged; others get it put in front.
    if (msg.rfind(label + ":", 0) == 0) throw;
    throw Error(label + ": " + msg);
  }

  std::string rewritten;
  try {
    SheetMap map = SheetMapper(part).map(xml);
    rewritten = SheetRewriter(xml, std::move(map), std::move(updates)).run();
  } catch (const Error& e) {
    throw Error(label + ": " + e.what());
  }

  auto index = archive.locate(part);
  // The last 0 means libzip neither copies nor frees the buffer. It is read when the archive is
  // written, so rewritten has to stay alive and unchanged until commit().
  zip_source_t* src = zip_source_buffer(archive.get(), rewritten.data(), rewritten.size(), 0);
  if (!src) throw Error(label + ": " + archive.last_error());
  if (zip_file_replace(archive.get(), static_cast<zip_uint64_t>(*index), src, 0) != 0) {
    // libzip takes over the source when the replacement succeeds; after a failure it still belongs
    // to the caller.
    zip_source_free(src);
    throw Error(label + ": cannot replace the sheet: " + archive.last_error());
  }
  zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(*index), ZIP_CM_DEFLATE, 0);
  archive.commit();  // libzip writes a temporary file and renames it over the workbook
}

}  // namespace plumaro::xlsx
