// Shared by the importer fuzz programs (importers/*_fuzz.cc): a store that is set up once and put
// back before every input, a dump of every store file to see that a refused input changed nothing,
// and whole workbooks made from a text form that mutations can reach the importers through.
//
// The text form of a workbook: sheets separated by a form feed; a sheet's first line is its name,
// each further line a row, cells separated by tabs. An empty cell is left out, "#<number>" is a
// number cell, "@<serial>" a date cell (a day number formatted as a date), anything else a text
// cell. An input starting with "PK" is taken as the workbook file itself.
//
// A finding aborts with the reason on stderr, which libFuzzer keeps as a crash input. With
// PLUMARO_FUZZ_WORKBOOK set, the workbook made from an input is copied to that path too, so that a
// crash input can be kept as a workbook fixture of a regular test.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "common/settings.h"
#include "importers/ads_import.h"
#include "store/store.h"

namespace plumaro::importers::fuzzing {

namespace fs = std::filesystem;

[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "importer fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every store file under `folder` as sorted lines: the schema, then each table's rows with each
// value's type, so that any change of content shows.
inline std::string dump(const fs::path& folder) {
  std::vector<std::string> lines;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().extension() == ".db") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    std::vector<std::string> tables;
    SQLite::Statement schema(
        db, "SELECT name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    while (schema.executeStep()) {
      lines.push_back(file.filename().string() + " schema " + schema.getColumn(1).getString());
      if (schema.getColumn(1).getString().rfind("CREATE TABLE", 0) == 0)
        tables.push_back(schema.getColumn(0).getString());
    }
    for (const auto& t : tables) {
      std::string quoted = "\"";
      for (char c : t) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      quoted += '"';
      SQLite::Statement rows(db, "SELECT * FROM " + quoted);
      while (rows.executeStep()) {
        std::string line = file.filename().string() + " " + t;
        for (int i = 0; i < rows.getColumnCount(); ++i) {
          const auto col = rows.getColumn(i);
          line += '|' + std::to_string(col.getType()) + ':' + col.getString();
        }
        lines.push_back(std::move(line));
      }
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) (out += l) += '\n';
  return out;
}

// What a family's store holds before every input: rows on db.db, and the campaigns of
// importers/testdata/campaigns.json for account seller1.
struct Fixture {
  const char* sql = "";
  bool campaigns = false;
};

inline bool write_workbook(std::string_view input, const fs::path& path);
inline size_t pick(std::string_view& input, size_t count);

// A set-up store in a folder of its own, made once with the family's fixture, and put back as it
// was made before every input. It is the process's installation, with the clock pinned.
class Store {
 public:
  explicit Store(const Fixture& fixture) {
    std::string tmpl = (fs::temp_directory_path() / "plumaro-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) finding("no temporary folder");
    root_ = tmpl;
    home_ = root_ / "home";
    pristine_ = root_ / "pristine";
    InstallSettings s = load_settings(home_ / "plumaro.toml", home_);
    s.image_base_url = "http://images.test";
    s.shipped_folder = fs::path(PLUMARO_FUZZ_BUILD_DIR) / "bin";
    install_settings(s);
    clock::pin("2025-06-20 10:00:00");
    (void)store::setup(settings());
    if (fixture.campaigns) {
      const auto list = nlohmann::json::parse(
          read_text(fs::path(PLUMARO_FUZZ_SOURCE_DIR) / "importers/testdata/campaigns.json"));
      if (!campaign(list["campaigns"], "seller1")) finding("the campaign fixture failed");
    }
    SQLite::Database(settings().db_path().string(), SQLite::OPEN_READWRITE).exec(fixture.sql);
    fs::copy(home_, pristine_, fs::copy_options::recursive);
    before_ = dump(home_);
  }
  ~Store() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Puts the store back as it was made.
  void reset() {
    fs::remove_all(home_);
    fs::copy(pristine_, home_, fs::copy_options::recursive);
  }
  // The dump of the store as it was made.
  const std::string& before() const { return before_; }
  std::string dump_now() const { return dump(home_); }

  // Puts the store back and writes the workbook of an input to a file named `name` (outside the
  // store's folders). Returns the importer it is for (see pick(); 0 when the family has one) and
  // the file; none when the input makes no workbook.
  std::optional<std::pair<size_t, fs::path>> workbook_input(const uint8_t* data, size_t size,
                                                            size_t importers, const char* name) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (importers > 1 && input.empty()) return std::nullopt;
    const size_t which = importers > 1 ? pick(input, importers) : 0;
    reset();
    const fs::path file = root_ / name;
    if (!write_workbook(input, file)) return std::nullopt;
    return std::pair{which, file};
  }

 private:
  fs::path root_, home_, pristine_;
  std::string before_;
};

// Checks an importer's answer: a refusal has a message and left the store as it was. With
// PLUMARO_FUZZ_VERBOSE set, each answer is printed (to see what a seed reaches).
template <class R>
void check_refusal(const R& result, const Store& store, const char* importer) {
  if (std::getenv("PLUMARO_FUZZ_VERBOSE"))
    std::fprintf(stderr, "%s: %s\n", importer,
                 result.ok() ? "imported" : result.failure().text().c_str());
  if (result.ok()) return;
  if (result.error().empty()) finding(std::string(importer) + " failed without a message");
  if (store.dump_now() != store.before())
    finding(std::string(importer) + " failed (" + result.failure().text() +
            ") and changed the store");
}

// Writes the workbook of `input` (see the header) to `path`; false when the text form has no sheet
// that could be written.
inline bool write_workbook(std::string_view input, const fs::path& path) {
  if (input.substr(0, 2) == "PK") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
  } else {
    lxw_workbook* wb = workbook_new(path.string().c_str());
    if (!wb) return false;
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    int sheets = 0;
    size_t start = 0;
    while (start <= input.size() && sheets < 8) {
      size_t end = std::min(input.find('\f', start), input.size());
      std::string_view sheet = input.substr(start, end - start);
      start = end + 1;
      size_t nl = std::min(sheet.find('\n'), sheet.size());
      std::string name(sheet.substr(0, nl));
      lxw_worksheet* ws = nullptr;
      if (workbook_validate_sheet_name(wb, name.c_str()) == LXW_NO_ERROR)
        ws = workbook_add_worksheet(wb, name.c_str());
      if (!ws) ws = workbook_add_worksheet(wb, nullptr);
      if (!ws) break;
      ++sheets;
      std::string_view body = nl < sheet.size() ? sheet.substr(nl + 1) : std::string_view{};
      lxw_row_t row = 0;
      size_t at = 0;
      while (at < body.size() && row < 2000) {
        size_t eol = std::min(body.find('\n', at), body.size());
        std::string_view line = body.substr(at, eol - at);
        at = eol + 1;
        lxw_col_t col = 0;
        size_t c = 0;
        while (c <= line.size() && col < 200) {
          size_t tab = std::min(line.find('\t', c), line.size());
          std::string cell(line.substr(c, tab - c));
          c = tab + 1;
          if (!cell.empty()) {
            if (cell[0] == '#' || cell[0] == '@') {
              char* stop = nullptr;
              double v = std::strtod(cell.c_str() + 1, &stop);
              if (stop && *stop == '\0' && cell.size() > 1)
                worksheet_write_number(ws, row, col, v, cell[0] == '@' ? date : nullptr);
              else
                worksheet_write_string(ws, row, col, cell.c_str(), nullptr);
            } else {
              worksheet_write_string(ws, row, col, cell.c_str(), nullptr);
            }
          }
          ++col;
        }
        ++row;
      }
    }
    if (workbook_close(wb) != LXW_NO_ERROR) return false;
  }
  if (const char* keep = std::getenv("PLUMARO_FUZZ_WORKBOOK"); keep && *keep)
    fs::copy_file(path, keep, fs::copy_options::overwrite_existing);
  return true;
}

// The importer an input is for: its first byte, counted from '0', modulo `count`; the rest of the
// input is the importer's.
inline size_t pick(std::string_view& input, size_t count) {
  const auto which = static_cast<unsigned char>(input[0] - '0') % count;
  input.remove_prefix(1);
  return which;
}

}  // namespace plumaro::importers::fuzzing
