/*
 * Loads a workbook's shared strings and date styles when it opens, then hands out its sheets row
 * by row. A sheet passes through in stages: read_more supplies inflated bytes, XmlPull turns them
 * into events, and Impl::next fills the caller's Row from these until a row element ends. Strings
 * and styles have to be loaded before a sheet is read, because cells refer to both by index.
 * WorkbookData is held by shared pointer, so a SheetReader keeps working after its Workbook is
 * gone. Large sheets may be inflated on a second thread.
 */
#include "workbook/reader.h"

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "workbook/parts.h"
#include "workbook/xml.h"

namespace plumaro::xlsx {
namespace {

using detail::append_utf8;
using detail::attribute;
using detail::local_name;

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spreadsheet strings escape characters XML can't carry as _xHHHH_ (a literal "_x" sequence is
// itself escaped as _x005F_). Decodes them in place.
void unescape_xstring(std::string& s) {
  if (s.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // An escape takes seven characters, so i + 6 is the last index needed. "_x005F_x0041_" becomes
    // "_x0041_": the first seven characters turn into an underscore, and the scan goes on behind
    // them without looking at its own output.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      int a = hex_digit(s[i + 2]), b = hex_digit(s[i + 3]), c = hex_digit(s[i + 4]),
          d = hex_digit(s[i + 5]);
      if (a >= 0 && b >= 0 && c >= 0 && d >= 0) {
        uint32_t cp = static_cast<uint32_t>((a << 12) | (b << 8) | (c << 4) | d);
        // Half of a surrogate pair has no valid UTF-8 form, so such an escape is left as written.
        if (cp < 0xD800 || cp > 0xDFFF) {
          append_utf8(out, cp);
          i += 7;
          continue;
        }
      }
    }
    out += s[i++];
  }
  s.swap(out);
}

bool parse_double(std::string_view text, double& out) {
  text = trim(text);
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text has to be used up, so "12x" is refused. from_chars accepts "inf" and "nan",
  // which isfinite then turns down.
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(out);
}

bool parse_uint(std::string_view text, uint64_t& out) {
  text = trim(text);
  if (text.empty()) return false;
  // False for a sign, for trailing text and for a value beyond 64 bits.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// ---- shared strings ----

class SharedStrings {
 public:
  // All strings sit in one buffer with only their end offsets beside it, which saves an allocation
  // for each. After "ab", "" and "cde", ends_ holds 2, 2, 5, so at(1) is empty and at(2) covers
  // offsets 2 to 5.
  void add(std::string_view s) {
    data_.append(s);
    ends_.push_back(data_.size());
  }
  size_t size() const { return ends_.size(); }
  // i has to be below size(); end_cell checks that before it calls. The view points into data_, so
  // a later add can invalidate it.
  std::string_view at(size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(data_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string data_;
  std::vector<size_t> ends_;
};

// <si> holds either one <t> or rich-text runs <r><t/></r>; phonetic guides <rPh> are not part
// of the text.
class SharedStringsParser : public detail::SaxParser {
 public:
  explicit SharedStringsParser(SharedStrings& out) : out_(out) {}

 protected:
  void start(std::string_view name, const char**) override {
    if (name == "si") {
      in_si_ = true;
      current_.clear();
    } else if (name == "rPh") {
      ++in_rph_;
    } else if (name == "t" && in_si_ && in_rph_ == 0) {
      collecting_ = true;
    }
  }
  void end(std::string_view name) override {
    if (name == "si") {
      // Done on the joined text, because expat may deliver one text in several pieces and split an
      // escape between them. An empty si is added as well: cells refer to strings by position, and
      // leaving one out would shift those after it.
      unescape_xstring(current_);
      out_.add(current_);
      in_si_ = false;
    } else if (name == "rPh") {
      if (in_rph_ > 0) --in_rph_;
    } else if (name == "t") {
      collecting_ = false;
    }
  }
  void text(std::string_view data) override {
    if (collecting_) current_.append(data);
  }

 private:
  SharedStrings& out_;
  std::string current_;
  bool in_si_ = false;
  bool collecting_ = false;
  int in_rph_ = 0;
};

// ---- styles: which cell formats show dates ----

bool builtin_date_format(uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

// A format code shows a date or time when its first section has a date/time letter outside
// quoted text, escaped characters and bracketed colour/locale/condition parts ([h] and the like
// count as time).
bool code_is_date(std::string_view code) {
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    // In "0;d" the scan ends at the semicolon, so the d is not seen.
    if (c == ';') return false;
    // Jumps to the closing quote, so the letters of a quoted word such as "days" don't count.
    // Without a closing quote the code is taken as no date.
    if (c == '"') {
      size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view inner = code.substr(i + 1, close - i - 1);
      if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' ||
                             inner[0] == 'M' || inner[0] == 's' || inner[0] == 'S'))
        return true;
      i = close;
    } else {
      switch (c) {
        case 'd':
        case 'D':
        case 'm':
        case 'M':
        case 'y':
        case 'Y':
        case 'h':
        case 'H':
        case 's':
        case 'S':
          return true;
        default:
          break;
      }
    }
  }
  return false;
}

class StylesParser : public detail::SaxParser {
 public:
  // One flag for each xf in cellXfs, in file order, so that a cell's s attribute can serve as the
  // index.
  std::vector<bool> date_styles;

 protected:
  void start(std::string_view name, const char** atts) override {
    if (name == "numFmt") {
      const char* id = attribute(atts, "numFmtId");
      const char* code = attribute(atts, "formatCode");
      uint64_t n;
      // This map has to be filled before the xf elements look up their ids, which works because
      // the format places numFmts ahead of cellXfs.
      if (id && code && parse_uint(id, n)) custom_[n] = code_is_date(code);
    } else if (name == "cellXfs") {
      // cellStyleXfs contains xf elements too, but cells don't index those. The flag keeps them
      // out of date_styles.
      in_cell_xfs_ = true;
    } else if (name == "xf" && in_cell_xfs_) {
      const char* id = attribute(atts, "numFmtId");
      uint64_t n = 0;
      bool date = false;
      if (id && parse_uint(id, n)) {
        auto it = custom_.find(n);
        date = it != custom_.end() ? it->second : builtin_date_format(static_cast<uint32_t>(n));
      }
      // Pushed even when the id is missing or unreadable, or the styles after it would move down
      // by one.
      date_styles.push_back(date);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") in_cell_xfs_ = false;
  }

 private:
  std::map<uint64_t, bool> custom_;
  bool in_cell_xfs_ = false;
};

// Row::at returns a reference to this for columns past the end of a row, so it has to outlive
// every row.
const Cell kEmptyCell{};

}  // namespace

// ---- columns ----

uint32_t column_index(std::string_view letters) {
  if (letters.empty() || letters.size() > 3)
    throw Error("bad column letters '" + std::string(letters) + "'");
  uint32_t n = 0;
  for (char c : letters) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') throw Error("bad column letters '" + std::string(letters) + "'");
    // The letters count as digits from 1 to 26. "AB" gives 1 * 26 + 2 = 28, and the zero-based
    // index is 27. The limit of three letters keeps n far from overflow.
    n = n * 26 + static_cast<uint32_t>(c - 'A' + 1);
  }
  if (n > kMaxColumns) throw Error("column '" + std::string(letters) + "' is beyond XFD");
  return n - 1;
}

std::string column_letters(uint32_t index) {
  std::string s;
  uint32_t n = index + 1;
  while (n > 0) {
    // There is no digit for zero, so 1 is taken off before each division. Index 27 starts as n =
    // 28: 27 % 26 = 1 is B, then n = 1 gives A, which is put in front to make "AB".
    uint32_t r = (n - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + r));
    n = (n - 1) / 26;
  }
  return s;
}

const Cell& Row::at(uint32_t column) const {
  return column < cells.size() ? cells[column] : kEmptyCell;
}

bool Row::empty() const {
  for (const auto& c : cells)
    if (!c.empty()) return false;
  return true;
}

// ---- dates and texts ----

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 0000-03-01, so that a leap day ends its year, and splits the count into eras of
  // 400 years, which have 146097 days each. For 19431, z is 738899, era 5, doe 8414, yoe 23, doy
  // 14 and mp 0, which gives 2023-03-15.
  z += 719468;
  // Division truncates towards zero, so a negative z is shifted first to round the era down.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Years start in March here, so January and February belong to the next calendar year.
  y += (m <= 2);
}

}  // namespace

std::string date_text(double serial, bool date1904) {
  // Written as a negation so that NaN, which fails both comparisons, throws as well. In the 1900
  // system 2958465 is 9999-12-31.
  if (!(serial >= 0 && serial < 2958466)) throw Error("date serial out of range");
  // Rounding to seconds comes before the split into day and time. Serial 1.999999999 therefore
  // becomes 172800 seconds, which is day 2 at midnight and not a time of 24:00:00.
  int64_t seconds = std::llround(serial * 86400.0);
  int64_t days = seconds / 86400;
  int64_t secs = seconds % 86400;
  // Epochs as days since 1970-01-01: 1899-12-30 (1900 system from serial 61 on; before that the
  // phantom 1900-02-29 shifts dates by one), 1904-01-01.
  int64_t epoch;
  if (date1904) {
    epoch = -24107;
  } else {
    epoch = -25569;
    // Serial 1 gives 1900-01-01 and 59 gives 1900-02-28. Serial 60 is shown as 1900-02-28 too, and
    // 61 gives 1900-03-01 with the unshifted epoch.
    if (days < 61) {
      if (days == 60) days = 59;  // the phantom 1900-02-29
      epoch += 1;
    }
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(epoch + days, y, m, d);
  char buf[80];
  // 45000 gives "2023-03-15" and 45000.5 gives "2023-03-15 12:00:00".
  if (secs == 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  }
  return buf;
}

std::string cell_text(const Cell& cell, bool date1904) {
  switch (cell.type) {
    case CellType::kEmpty:
      return {};
    case CellType::kString:
    case CellType::kError:
    case CellType::kBool:
      return cell.text;
    case CellType::kNumber: {
      // date_text throws outside this range, so a date cell with such a number is written as a
      // plain number instead.
      if (cell.is_date && cell.number >= 0 && cell.number < 2958466)
        return date_text(cell.number, date1904);
      // Also catches negative zero, which to_chars would write as "-0".
      if (cell.number == 0) return "0";
      // In fixed form the smallest doubles need more than 300 characters.
      char buf[400];
      // Whole numbers up to 20 digits are written out (codes); beyond that the exponent form.
      auto [p, ec] =
          std::fabs(cell.number) < 1e21
              ? std::to_chars(buf, buf + sizeof buf, cell.number, std::chars_format::fixed)
              : std::to_chars(buf, buf + sizeof buf, cell.number);
      if (ec != std::errc()) return cell.text;
      return std::string(buf, p);
    }
  }
  return {};
}

// ---- workbook ----

struct WorkbookData {
  // Declared before `archive` and so destroyed after it: the archive reads from this buffer
  // without owning it.
  std::shared_ptr<const std::string> bytes;  // set when opened from memory
  std::filesystem::path path;                // set when opened from a file
  detail::Archive archive;
  detail::Layout layout;
  SharedStrings strings;
  std::vector<bool> date_styles;
  std::vector<std::string> names;

  explicit WorkbookData(detail::Archive a) : archive(std::move(a)) {}

  void load() {
    try {
      load_parts();
    } catch (const Error& e) {
      std::string msg = e.what();
      // Errors from Archive and read_layout already begin with the label, while those from
      // SaxParser::parse begin with the part. The label is added only where it is missing, so it
      // does not appear twice.
      if (msg.rfind(archive.label() + ":", 0) == 0) throw;
      throw Error(archive.label() + ": " + msg);
    }
    for (const auto& s : layout.sheets) names.push_back(s.name);
  }

  void load_parts() {
    layout = detail::read_layout(archive);
    // A path without an entry in the zip is passed over. The workbook still opens, and a cell that
    // uses a shared string then fails with an index out of range.
    if (!layout.shared_strings_path.empty() && archive.locate(layout.shared_strings_path)) {
      SharedStringsParser p(strings);
      p.parse(archive.read(layout.shared_strings_path), layout.shared_strings_path);
    }
    if (!layout.styles_path.empty() && archive.locate(layout.styles_path)) {
      StylesParser p;
      p.parse(archive.read(layout.styles_path, 64u << 20), layout.styles_path);
      date_styles = std::move(p.date_styles);
    }
  }
};

Workbook::Workbook(const std::filesystem::path& path) {
  data_ = std::make_shared<WorkbookData>(detail::Archive::open_file(path));
  // Impl::open uses the path, when it is not empty, to open a second handle; otherwise it uses
  // `bytes`.
  data_->path = path;
  data_->load();
}

Workbook Workbook::from_bytes(std::string_view bytes) {
  // A copy, so the caller's bytes may go away once this returns.
  auto owned = std::make_shared<const std::string>(bytes);
  Workbook wb;
  wb.data_ = std::make_shared<WorkbookData>(detail::Archive::open_buffer(owned));
  wb.data_->bytes = owned;
  wb.data_->load();
  return wb;
}

Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

const std::vector<std::string>& Workbook::sheet_names() const { return data_->names; }

bool Workbook::date1904() const { return data_->layout.date1904; }

// ---- sheet reader ----

namespace {

constexpr size_t kChunk = 256 * 1024;

// Inflates one zip entry on a thread of its own, a few chunks ahead of the parser, so that
// inflating and parsing a large sheet take the time of the slower of the two rather than their
// sum. It opens its own handle on the archive: libzip handles are not shared between threads.
// Memory: kChunks chunks of kChunk bytes, whatever the entry's size.
class Inflater {
 public:
  struct Chunk {
    std::vector<char> data;
    size_t size = 0;
  };

  Inflater(detail::Archive archive, zip_int64_t index, std::string what)
      : archive_(std::move(archive)), what_(std::move(what)) {
    file_ = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
    if (!file_) throw Error(what_ + ": cannot read: " + archive_.last_error());
    for (auto& c : pool_) {
      c.data.resize(kChunk);
      free_.push_back(&c);
    }
    // Started last, when the file and the free list are ready. thread_ is also the last member, so
    // the mutex and the lists exist before run uses them.
    thread_ = std::thread([this] { run(); });
  }

  ~Inflater() {
    {
      std::lock_guard lock(mu_);
      // Wakes run if it is waiting for a free chunk. The join has to come before zip_fclose,
      // because run reads from file_ until it returns.
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    zip_fclose(file_);
  }

  // The next chunk in order (size 0 at the end of the entry). Throws the inflating error.
  Chunk* take() {
    // Chunks filled before a failure are handed out first, and the error follows once they are
    // used up. Nothing arrives after the chunk of size 0, so a further call would wait forever;
    // read_more prevents that with source_done.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !filled_.empty() || error_; });
    if (filled_.empty()) std::rethrow_exception(error_);
    Chunk* c = filled_.front();
    filled_.pop_front();
    return c;
  }

  // The thread may overwrite the chunk at once, so the caller has to be done with its data.
  void give_back(Chunk* c) {
    {
      std::lock_guard lock(mu_);
      free_.push_back(c);
    }
    cv_.notify_all();
  }

 private:
  void run() {
    try {
      while (true) {
        Chunk* c;
        {
          std::unique_lock lock(mu_);
          // With no free chunk the thread waits here, which is what keeps it from running further
          // ahead of the parser.
          cv_.wait(lock, [&] { return stop_ || !free_.empty(); });
          if (stop_) return;
          c = free_.back();
          free_.pop_back();
        }
        // Inflates without holding the lock. The chunk is in neither list at this point, so the
        // reading thread can't touch it.
        zip_int64_t n = zip_fread(file_, c->data.data(), kChunk);
        if (n < 0)
          throw Error(what_ + ": damaged data: " + zip_error_strerror(zip_file_get_error(file_)));
        c->size = static_cast<size_t>(n);
        {
          std::lock_guard lock(mu_);
          filled_.push_back(c);
        }
        cv_.notify_all();
        if (n == 0) return;
      }
    } catch (...) {
      // Handed to the reading thread, which rethrows it where the sheet is read.
      {
        std::lock_guard lock(mu_);
        error_ = std::current_exception();
      }
      cv_.notify_all();
    }
  }

  static constexpr size_t kChunks = 4;
  detail::Archive archive_;
  std::string what_;
  zip_file_t* file_ = nullptr;
  // Both lists hold pointers into this array, so an Inflater has to stay at one address.
  Chunk pool_[kChunks];
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Chunk*> filled_;
  std::vector<Chunk*> free_;
  std::exception_ptr error_;
  bool stop_ = false;
  std::thread thread_;
};

// Sheets smaller than this are inflated on the reading thread.
constexpr zip_uint64_t kThreadedFrom = 4u << 20;

}  // namespace

struct SheetReader::Impl {
  // Declared first and so released last, since `file` belongs to the archive in here.
  std::shared_ptr<WorkbookData> wb;
  std::string name;
  std::string part;
  zip_file_t* file = nullptr;          // inflated on this thread, or
  std::unique_ptr<Inflater> inflater;  // on a thread of its own
  bool source_done = false;
  std::optional<detail::XmlPull> xml;

  // Parse state.
  Row* row = nullptr;   // the caller's row being filled
  bool at_end = false;  // the document is finished
  bool in_sheet_data = false;
  bool in_row = false;
  bool in_cell = false;
  bool collecting = false;
  int in_rph = 0;
  bool in_inline = false;
  // Zero before the first row, so a first row without a number becomes row 1.
  uint32_t last_row = 0;
  uint32_t next_col = 0;
  // The cell being read.
  uint32_t cell_col = 0;
  char cell_type = 'n';  // n, s, b, e, i(nlineStr), t (str), d
  bool cell_date = false;
  // Raw text of the cell gathered so far; end_cell interprets it according to cell_type.
  std::string value;
  std::string scratch;

  ~Impl() {
    inflater.reset();
    if (file) zip_fclose(file);
  }

  [[noreturn]] void fail(const std::string& what) { throw Error("sheet '" + name + "': " + what); }

  // Unsigned decimal without sign or blanks (what writers put in r and s); false otherwise.
  static bool digits(std::string_view s, uint64_t& out) {
    // Twelve digits can't overflow 64 bits. For longer input or blanks the callers go on to
    // parse_uint.
    if (s.empty() || s.size() > 12) return false;
    uint64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    out = n;
    return true;
  }

  void start_row() {
    if (in_row) fail("row inside a row");
    std::string_view r;
    bool has_r = false;
    for (const auto& a : xml->attributes()) {
      if (a.local == "r") {
        r = xml->value(a, scratch);
        has_r = true;
      }
    }
    uint64_t n;
    if (has_r) {
      if (!digits(r, n) && !parse_uint(r, n)) fail("bad row number '" + std::string(r) + "'");
      if (n < 1 || n > kMaxRows) fail("bad row number '" + std::string(r) + "'");
    } else {
      // A row without r follows the one before it: after row 5 comes row 6.
      n = last_row + 1;
      if (n > kMaxRows) fail("too many rows");
    }
    last_row = static_cast<uint32_t>(n);
    in_row = true;
    next_col = 0;
    row->number = last_row;
    // clear keeps the vector's capacity, so passing the same Row again saves allocations.
    row->cells.clear();
  }

  void start_cell() {
    const detail::XmlPull::Attribute* ref = nullptr;
    const detail::XmlPull::Attribute* type = nullptr;
    const detail::XmlPull::Attribute* style = nullptr;
    for (const auto& a : xml->attributes()) {
      if (a.local.size() != 1) continue;
      if (a.local[0] == 'r')
        ref = &a;
      else if (a.local[0] == 't')
        type = &a;
      else if (a.local[0] == 's')
        style = &a;
    }
    // A cell without r stands right after the one before it.
    uint32_t col = next_col;
    if (ref) {
      const std::string_view r = xml->value(*ref, scratch);
      uint32_t n = 0;
      size_t i = 0;
      // Up to four letters are read so that a fourth is noticed and refused below. "AB12" stops at
      // i = 2 with n = 28, and col becomes 27. The rest has to be digits, but their value is not
      // used: the row number comes from the row element.
      for (; i < r.size() && i < 4; ++i) {
        char ch = r[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        n = n * 26 + static_cast<uint32_t>(ch - 'A' + 1);
      }
      if (i == 0 || i > 3 || n > kMaxColumns) fail("bad cell reference '" + std::string(r) + "'");
      while (i < r.size() && r[i] >= '0' && r[i] <= '9') ++i;
      if (i != r.size()) fail("bad cell reference '" + std::string(r) + "'");
      col = n - 1;
    }
    if (col >= kMaxColumns) fail("too many columns in row " + std::to_string(last_row));
    cell_col = col;
    next_col = col + 1;
    cell_type = 'n';
    if (type) {
      const std::string_view t = xml->value(*type, scratch);
      if (t == "s")
        cell_type = 's';
      else if (t == "inlineStr")
        cell_type = 'i';
      else if (t == "n")
        cell_type = 'n';
      else if (t == "b")
        cell_type = 'b';
      else if (t == "e")
        cell_type = 'e';
      else if (t == "str")
        cell_type = 't';
      else if (t == "d")
        cell_type = 'd';
      else
        fail("unknown cell type '" + std::string(t) + "'");
    }
    cell_date = false;
    if (style) {
      const std::string_view sv = xml->value(*style, scratch);
      uint64_t s;
      // An unreadable or unknown style is no error; the cell is then not marked as a date.
      if ((digits(sv, s) || parse_uint(sv, s)) && s < wb->date_styles.size())
        cell_date = wb->date_styles[s];
    }
    value.clear();
    in_cell = true;
  }

  // The cell of the current row at the current column, created on demand.
  Cell& target() {
    // Skipped columns become default cells: values in A and C alone give a row of three cells. The
    // cases in end_cell that return early don't get here, so they leave the row's length as it
    // was.
    if (row->cells.size() <= cell_col) row->cells.resize(cell_col + 1);
    return row->cells[cell_col];
  }

  void end_cell() {
    in_cell = false;
    in_inline = false;
    auto where = [&] { return column_letters(cell_col) + std::to_string(last_row); };
    switch (cell_type) {
      case 'n': {
        double d;
        if (value.empty() || trim(value).empty()) return;  // a styled cell without value
        if (!parse_double(value, d)) fail("cell " + where() + ": bad number '" + value + "'");
        Cell& cell = target();
        cell.type = CellType::kNumber;
        cell.number = d;
        cell.is_date = cell_date;
        cell.text.assign(value);
        break;
      }
      case 's': {
        uint64_t i;
        // The plain form is tried first because shared strings are frequent and their index is
        // normally bare digits. Blanks alone count as no value.
        if (!digits(value, i)) {
          if (trim(value).empty()) return;
          if (!parse_uint(value, i))
            fail("cell " + where() + ": bad shared string index '" + value + "'");
        }
        if (i >= wb->strings.size())
          fail("cell " + where() + ": shared string " + std::to_string(i) + " out of range (" +
               std::to_string(wb->strings.size()) + " strings)");
        Cell& cell = target();
        cell.type = CellType::kString;
        cell.text.assign(wb->strings.at(i));
        break;
      }
      case 'i':
      case 't':
      case 'd': {
        // Shared strings were unescaped while loading, so this is needed only for text held in the
        // sheet itself.
        unescape_xstring(value);
        Cell& cell = target();
        cell.type = CellType::kString;
        cell.text.assign(value);
        // A cell of type d stays a string with its text as written, and the flag alone says that
        // it is a date.
        cell.is_date = cell_type == 'd';
        break;
      }
      case 'b': {
        std::string_view v = trim(value);
        if (v.empty()) return;
        double d;
        if (v == "1" || v == "true")
          d = 1;
        else if (v == "0" || v == "false")
          d = 0;
        else
          fail("cell " + where() + ": bad boolean '" + value + "'");
        Cell& cell = target();
        cell.type = CellType::kBool;
        cell.number = d;
        cell.text = d != 0 ? "TRUE" : "FALSE";
        break;
      }
      case 'e': {
        Cell& cell = target();
        cell.type = CellType::kError;
        cell.text.assign(trim(value));
        break;
      }
    }
  }

  void on_start() {
    const std::string_view n = xml->local_name();
    if (!in_sheet_data) {
      if (n == "sheetData") in_sheet_data = true;
      return;
    }
    if (n.size() == 1) {
      if (n[0] == 'c' && in_row) {
        if (in_cell) fail("cell inside a cell");
        start_cell();
      } else if (n[0] == 'v' && in_cell && !in_inline) {
        // A formula stands in an f element, which matches nothing here, so only the stored result
        // is read.
        collecting = true;
        value.clear();
      } else if (n[0] == 't' && in_inline && in_rph == 0) {
        // `value` is not cleared, because rich text comes as several t elements whose texts are
        // joined. start_cell has already emptied it.
        collecting = true;
      }
    } else if (n == "row") {
      start_row();
    } else if (n == "is") {
      if (in_cell) in_inline = true;
    } else if (n == "rPh") {
      ++in_rph;
    } else if (n == "sheetData") {
      fail("nested sheetData");
    }
  }

  // True when the element ended a row.
  bool on_end() {
    if (!in_sheet_data) return false;
    const std::string_view n = xml->local_name();
    if (n.size() == 1) {
      if (n[0] == 'c' && in_cell)
        end_cell();
      else if (n[0] == 'v' || n[0] == 't')
        collecting = false;
    } else if (n == "row") {
      if (in_row) {
        in_row = false;
        // next returns the row at this point, and the following call goes on with the event after
        // it.
        return true;
      }
    } else if (n == "is") {
      in_inline = false;
    } else if (n == "rPh") {
      if (in_rph > 0) --in_rph;
    } else if (n == "sheetData") {
      in_sheet_data = false;
    }
    return false;
  }

  // Appends the next piece of the sheet's XML to `buf`; false at its end.
  bool read_more(std::string& buf) {
    if (source_done) return false;
    if (inflater) {
      Inflater::Chunk* chunk = inflater->take();
      buf.append(chunk->data.data(), chunk->size);
      const bool more = chunk->size > 0;
      inflater->give_back(chunk);
      source_done = !more;
      return more;
    }
    const size_t old = buf.size();
    // Inflates straight into the grown end of the buffer, which is then cut back to the bytes
    // read, or to its old size after an error.
    buf.resize(old + kChunk);
    zip_int64_t n = zip_fread(file, buf.data() + old, kChunk);
    buf.resize(old + static_cast<size_t>(n > 0 ? n : 0));
    if (n < 0) fail(std::string("damaged data: ") + zip_error_strerror(zip_file_get_error(file)));
    source_done = n == 0;
    return n > 0;
  }

  void open() {
    auto index = wb->archive.locate(part);
    if (!index)
      throw Error(wb->archive.label() + ": part " + part + " of sheet '" + name + "' is missing");
    zip_stat_t st;
    zip_stat_init(&st);
    // The size compared is the inflated one. When it is unknown, the sheet counts as small.
    bool large =
        zip_stat_index(wb->archive.get(), static_cast<zip_uint64_t>(*index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) && st.size >= kThreadedFrom;
    // hardware_concurrency may return 0 when it can't tell, and then no thread is used either.
    if (large && std::thread::hardware_concurrency() > 1) {
      // A handle of its own for the inflating thread; should the file no longer open (moved
      // away since), the sheet is simply read on this thread.
      try {
        detail::Archive own = !wb->path.empty() ? detail::Archive::open_file(wb->path)
                                                : detail::Archive::open_buffer(wb->bytes);
        if (auto own_index = own.locate(part))
          inflater = std::make_unique<Inflater>(std::move(own), *own_index, "sheet '" + name + "'");
      } catch (const Error&) {
      }
    }
    // Also reached when the second handle opened but did not contain the part.
    if (!inflater) {
      file = zip_fopen_index(wb->archive.get(), static_cast<zip_uint64_t>(*index), 0);
      if (!file)
        throw Error(wb->archive.label() + ": cannot read sheet '" + name +
                    "': " + wb->archive.last_error());
    }
    // The lambda holds `this`, so Impl has to stay at one address. SheetReader moves only the
    // pointer to it.
    xml.emplace([this](std::string& buf) { return read_more(buf); }, "sheet '" + name + "'");
  }

  bool next(Row& out) {
    if (at_end) return false;
    // Set on each call, since the caller may pass a different Row every time.
    row = &out;
    while (true) {
      switch (xml->next()) {
        case detail::XmlPull::Event::kStart:
          on_start();
          break;
        case detail::XmlPull::Event::kEnd:
          if (on_end()) return true;
          break;
        case detail::XmlPull::Event::kText:
          // Text outside v and t elements, such as the blanks between tags, is dropped.
          if (collecting) xml->append_text(value);
          break;
        case detail::XmlPull::Event::kDone:
          at_end = true;
          if (in_row) fail("truncated: the sheet ends inside a row");
          return false;
      }
    }
  }
};

SheetReader Workbook::sheet(std::string_view name) const {
  const auto& sheets = data_->layout.sheets;
  // Names are compared exactly, including case, and the first match wins.
  for (size_t i = 0; i < sheets.size(); ++i)
    if (sheets[i].name == name) return sheet(i);
  throw Error(data_->archive.label() + ": no sheet named '" + std::string(name) + "'");
}

SheetReader Workbook::sheet(size_t index) const {
  const auto& sheets = data_->layout.sheets;
  // The index counts from 0, while the message counts from 1 as a user would.
  if (index >= sheets.size())
    throw Error(data_->archive.label() + ": no sheet number " + std::to_string(index + 1) +
                " (the workbook has " + std::to_string(sheets.size()) + ")");
  auto impl = std::make_unique<SheetReader::Impl>();
  impl->wb = data_;
  impl->name = sheets[index].name;
  impl->part = sheets[index].path;
  impl->open();
  return SheetReader(std::move(impl));
}

SheetReader::SheetReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SheetReader::~SheetReader() = default;
SheetReader::SheetReader(SheetReader&&) noexcept = default;
SheetReader& SheetReader::operator=(SheetReader&&) noexcept = default;

const std::string& SheetReader::name() const { return impl_->name; }
bool SheetReader::date1904() const { return impl_->wb->layout.date1904; }
bool SheetReader::next(Row& row) {
  // A throw can leave the parse state in the middle of a cell, so no further events are read and
  // later calls return false.
  try {
    return impl_->next(row);
  } catch (...) {
    impl_->at_end = true;  // a failed sheet stays failed
    throw;
  }
}

}  // namespace plumaro::xlsx
