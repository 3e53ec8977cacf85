/*
 * Serves product and option lists from the database, changes single costs and defaults, and takes
 * costs out to a workbook and back. The round trip hangs on the one name kept in table file_name:
 * prdToExcel records it and writes the workbook, and savePrdInfobyUser looks the file up by it,
 * reads every row and only then updates optlist in one transaction. Two layouts exist, the filled
 * template and a plain table, and the column letters in read_costs must match what the two export
 * functions write. Functions that return a Status or Result turn exceptions into a failure with a
 * text for the user and a detail; the list functions let them through.
 */
#include "importers/costs.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/numfmt.h"
#include "common/parse.h"
#include "common/private_files.h"
#include "common/settings.h"
#include "store/bind.h"
#include "store/db.h"
#include "store/lookups.h"
#include "workbook/reader.h"
#include "workbook/table.h"
#include "workbook/writer.h"

namespace plumaro::importers {
namespace fs = std::filesystem;
namespace {

// Key of the df row that holds the defaults. Without that row save_defualt_value fails and
// default_val returns a JSON null.
constexpr const char* kDefaultRow = "디폴트";
constexpr const char* kSheet = "Sheet1";
// First data row of the template; rows above it are the template's header block.
constexpr uint32_t kTemplateFirstRow = 6;

// Keeps the type SQLite stored, so a number stays a number in the JSON. Only NULL becomes 0; an
// empty text stays an empty string.
nlohmann::ordered_json value_or_zero(const SQLite::Column& c) {
  if (c.isNull()) return 0;
  if (c.isInteger()) return c.getInt64();
  if (c.isFloat()) return c.getDouble();
  return c.getString();
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // For blank text substr would be called with npos and throw, so this case returns early.
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Accepts the text only when from_chars uses it up: " 25 " gives 25, while "12a" stops at the "a"
// and "1,000" at the comma, and both give nullopt. from_chars also reads "inf" and "nan", which
// the isfinite test turns away.
std::optional<double> parse_number(const std::string& text) {
  std::string s = trim(text);
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// The order is the preference: exports go to the first folder that works, and the read-back
// searches in the same order.
std::vector<fs::path> export_folders() {
  return {settings().export_folder, settings().fallback_export_folder};
}

// The plain workbook's name starts with the same prefix, so it matches too and is cleared along
// with the dated ones.
bool is_cost_workbook(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.rfind(kCostWorkbookPrefix, 0) == 0 && p.extension() == ".xlsx";
}

// One optlist row as it is exported, with gaps already filled: missing texts hold "0" and missing
// amounts 0.
struct ExportOption {
  std::string account, optcode, prdcode, sellerprdcode, prdname, optname, deltype;
  int64_t price = 0, prdcost = 0, realshipcost = 0;
};

// Only NULL turns into "0"; an empty text is passed on as it is.
std::string text_or_zero(const SQLite::Column& c) {
  if (c.isNull()) return "0";
  return c.getString();
}
// Empty text counts as 0 as well, since savePrdInfobyUser stores exactly that as the shipping cost
// of a jet option. SQLite cuts a fractional value to its whole part, so 2500.7 comes out as 2500.
int64_t whole_or_zero(const SQLite::Column& c) {
  if (c.isNull() || (c.isText() && c.size() == 0)) return 0;
  return c.getInt64();
}
bool missing(const SQLite::Column& c) { return c.isNull() || (c.isText() && c.size() == 0); }

// Options in export order; those without account, product or option code are kept as nullopt so
// that their row stays blank.
std::vector<std::optional<ExportOption>> export_options(const std::string& account) {
  const auto names = store::prdNameByPrd("all");
  auto db = store::db_conn();
  std::string sql =
      "SELECT account, optcode, prdcode, sellerprdcode, optname, deltype, price, prdcost, "
      "realshipcost FROM optlist";
  if (account != "all") sql += " WHERE account = ?";
  // Sorting by product puts the options of one product next to each other, which the band in
  // template_cells depends on; rowid fixes the order within a product.
  sql += " ORDER BY prdcode DESC, rowid";
  SQLite::Statement q(db, sql);
  // The placeholder exists only when the WHERE clause was added, so this condition must stay the
  // same as the one above.
  if (account != "all") q.bind(1, account);
  std::vector<std::optional<ExportOption>> out;
  while (q.executeStep()) {
    if (missing(q.getColumn(0)) || missing(q.getColumn(1)) || missing(q.getColumn(2))) {
      out.emplace_back();
      continue;
    }
    ExportOption o;
    o.account = q.getColumn(0).getString();
    o.optcode = q.getColumn(1).getString();
    o.prdcode = q.getColumn(2).getString();
    o.sellerprdcode = text_or_zero(q.getColumn(3));
    o.optname = text_or_zero(q.getColumn(4));
    o.deltype = text_or_zero(q.getColumn(5));
    o.price = whole_or_zero(q.getColumn(6));
    o.prdcost = whole_or_zero(q.getColumn(7));
    o.realshipcost = whole_or_zero(q.getColumn(8));
    auto n = names.find(o.prdcode);
    // A product that is not in the map, or is there without a name, is exported with the name "0".
    o.prdname = n != names.end() && n->second ? *n->second : "0";
    out.push_back(std::move(o));
  }
  return out;
}

// Lays the options out as single cells, columns A to K. Column A holds a band number that flips
// between 1 and 2 whenever the product changes. It starts at 1 and flips on the first product too,
// so products 200, 200, 100 get the bands 2, 2, 1.
std::vector<xlsx::CellValue> template_cells(
    const std::vector<std::optional<ExportOption>>& options) {
  std::vector<xlsx::CellValue> cells;
  int64_t band = 1;
  std::optional<std::string> last_prd;
  for (size_t k = 0; k < options.size(); ++k) {
    if (!options[k]) continue;  // its row stays blank
    const auto& o = *options[k];
    if (!last_prd || *last_prd != o.prdcode) band = band == 1 ? 2 : 1;
    last_prd = o.prdcode;
    // The row comes from the index in the full list, blanks included: k = 0 is row 6, and if k = 1
    // is nullopt, row 7 stays empty and k = 2 lands in row 8.
    const auto row = static_cast<uint32_t>(k) + kTemplateFirstRow;
    // The position here is the column. read_costs takes the option code from D, the type from H
    // and the costs from J and K, so a change of order has to be made there as well.
    const std::vector<xlsx::Value> values = {
        band,      o.account, o.prdcode, o.optcode, o.sellerprdcode, o.prdname,
        o.optname, o.deltype, o.price,   o.prdcost, o.realshipcost};
    for (size_t c = 0; c < values.size(); ++c)
      cells.push_back({row, static_cast<uint32_t>(c), values[c]});
  }
  return cells;
}

const std::vector<std::string> kPlainHeader = {
    "계정",       "등록상품ID",
    "옵션ID",     "판매자상품코드",
    "등록상품명", "옵션명",
    "판매구분",   "판매가격",
    "제품원가",   "판매자 배송상품의 실배송비(택배비 + 택배 포장비, 제트상품 미입력 O)"};

std::optional<fs::path> template_export(const std::string& name,
                                        const std::vector<std::optional<ExportOption>>& options) {
  const auto shipped =
      shipped_file(settings(), fs::path("static") / "excelfile" / "edit_cost_file.xlsx");
  // Without the template the plain workbook below is the export.
  if (!shipped) return std::nullopt;
  const fs::path& tmpl = *shipped;
  std::optional<fs::path> copy;
  for (const auto& folder : export_folders()) {
    // The error_code overload reports a failed copy without throwing, so the loop can go on to the
    // next folder.
    std::error_code ec;
    fs::copy_file(tmpl, folder / name, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
      copy = folder / name;
      break;
    }
  }
  if (!copy) return std::nullopt;
  try {
    xlsx::fill_cells(*copy, kSheet, template_cells(options));
    return copy;
  } catch (const std::exception&) {
    // A copy that could not be filled is removed, so that the read-back cannot find it under the
    // recorded name. The nullopt sends prdToExcel on to the plain workbook.
    std::error_code ec;
    fs::remove(*copy, ec);
    return std::nullopt;
  }
}

// Skips options without their codes altogether, so unlike the template export it leaves no blank
// rows between the others.
std::optional<fs::path> plain_export(const std::vector<std::optional<ExportOption>>& options) {
  for (const auto& folder : export_folders()) {
    try {
      xlsx::TableWriter w(folder / kPlainCostWorkbook, kSheet, kPlainHeader);
      for (const auto& opt : options) {
        if (!opt) continue;
        const auto& o = *opt;
        w.add_row({o.account, o.prdcode, o.optcode, o.sellerprdcode, o.prdname, o.optname,
                   o.deltype, o.price, o.prdcost, o.realshipcost});
      }
      // Closing inside the try block means that an exception from it also moves on to the next
      // folder.
      w.close();
      return folder / kPlainCostWorkbook;
    } catch (const std::exception&) {
      // This folder can't take it; the next one may (the caller reports when none can).
    }
  }
  return std::nullopt;
}

// One workbook row on its way into optlist. `jet` is kept next to the costs because a jet option's
// cleared shipping cost is stored differently from that of other options.
struct CostEdit {
  std::string optcode;
  std::optional<double> prdcost;       // none: clear
  std::optional<double> realshipcost;  // none: clear (jet options are always cleared)
  bool jet = false;
};

// Keeps an empty cell apart from a typed 0: the first clears the stored cost, the second stores 0.
std::optional<double> cost_cell(const xlsx::Table& t, uint32_t column) {
  if (t.empty(column)) return std::nullopt;
  return t.decimal(column);
}

// Turns the whole sheet into edits before anything is written, so an exception on a late row
// leaves the database as it was. `plain` picks the layout: header in row 1, or in row 5 for the
// template, whose data starts in row 6.
std::vector<CostEdit> read_costs(const fs::path& file, bool plain) {
  xlsx::Workbook wb(file);
  xlsx::Table t(wb, kSheet, {.header_row = plain ? 1u : kTemplateFirstRow - 1});
  const uint32_t opt = xlsx::column_index(plain ? "C" : "D"),
                 type = xlsx::column_index(plain ? "G" : "H"),
                 cost = xlsx::column_index(plain ? "I" : "J"),
                 ship = xlsx::column_index(plain ? "J" : "K");
  std::vector<CostEdit> edits;
  while (t.next()) {
    // One row without an option code refuses the whole workbook; this includes a blank row that
    // template_cells left between two options.
    if (t.empty(opt)) throw xlsx::Error(t.where(opt) + ": the option code is empty");
    CostEdit e;
    // The code is read as a number and turned back into digits, so a cell that a spreadsheet
    // program made numeric still matches: 1002.0 becomes "1002".
    e.optcode = std::to_string(static_cast<int64_t>(numfmt::round_half_even(t.decimal(opt))));
    e.jet = t.text(type) == "jet";
    e.prdcost = cost_cell(t, cost);
    // Whatever is typed as the shipping cost of a jet option is dropped here.
    e.realshipcost = e.jet ? std::nullopt : cost_cell(t, ship);
    edits.push_back(std::move(e));
  }
  return edits;
}

}  // namespace

nlohmann::ordered_json ajax_prdlist(const std::string& account) {
  auto db = store::db_conn();
  std::string sql = "SELECT account, prdcode, prdname, sellfee, thumb, createat FROM prdlist";
  if (account != "all") sql += " WHERE account = ?";
  SQLite::Statement q(db, sql);
  if (account != "all") q.bind(1, account);
  auto out = nlohmann::ordered_json::array();
  while (q.executeStep()) {
    nlohmann::ordered_json r;
    r["account"] = value_or_zero(q.getColumn(0));
    r["prdcode"] = value_or_zero(q.getColumn(1));
    r["prdname"] = value_or_zero(q.getColumn(2));
    const auto& fee = q.getColumn(3);
    // Rounding removes floating-point noise from the stored fee: 11.880000000000003 is returned as
    // 11.88.
    r["sellfee"] = fee.isNull()
                       ? nlohmann::ordered_json(0)
                       : nlohmann::ordered_json(numfmt::round_half_even(fee.getDouble(), 2));
    r["thumb"] = value_or_zero(q.getColumn(4));
    r["createat"] = value_or_zero(q.getColumn(5));
    out.push_back(std::move(r));
  }
  return out;
}

OptionList ajax_optlist(const std::string& prdcode) {
  // Used both as JSON keys and, by index, as the positions in the SELECT below, so both lists need
  // the same order.
  static constexpr std::array<const char*, 10> kColumns = {
      "optcode", "optname",      "deltype", "price",     "delprice",
      "prdcost", "realshipcost", "jetcost", "returnfee", "onsale"};
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT optcode, optname, deltype, price, delprice, prdcost, realshipcost, "
                      "jetcost, returnfee, "
                      "onsale FROM optlist WHERE prdcode = ?");
  q.bind(1, prdcode);
  OptionList list;
  list.rows = nlohmann::ordered_json::array();
  while (q.executeStep()) {
    nlohmann::ordered_json r;
    for (size_t i = 0; i < kColumns.size(); ++i)
      r[kColumns[i]] = value_or_zero(q.getColumn(static_cast<int>(i)));
    list.rows.push_back(std::move(r));
  }
  list.count = list.rows.size();
  return list;
}

Status savecost(const std::string& optcode, const std::string& column, const std::string& value) {
  static constexpr std::array<const char*, 6> kEditable = {"price",        "delprice", "prdcost",
                                                           "realshipcost", "jetcost",  "returnfee"};
  // A column name cannot be a bound parameter, so it has to be pasted into the SQL. `col`
  // therefore points at an entry of kEditable and not at the caller's text.
  const char* col = nullptr;
  for (const char* c : kEditable)
    if (column == c) col = c;
  if (!col) return fail("이 항목은 여기서 고칠 수 없습니다.", {"not an editable cost: " + column});
  // Stays empty for a blank value, which later binds NULL and so clears the cost.
  std::optional<int64_t> v;
  if (!trim(value).empty()) {
    auto n = parse::whole(value);
    if (!n)
      return fail("비용은 원 단위 정수로 입력해 주세요.",
                  {column + ": not a whole number: " + value});
    v = *n;
  }
  try {
    auto db = store::db_conn();
    SQLite::Statement q(db, std::string("UPDATE optlist SET ") + col + " = ? WHERE optcode = ?");
    if (v) {
      q.bind(1, *v);
    } else {
      q.bind(1);
    }
    q.bind(2, optcode);
    // exec returns the number of rows the UPDATE matched, even when the value stays the same, so 0
    // means that no option has this code.
    if (q.exec() == 0) return fail("해당 옵션을 찾을 수 없습니다.", {"no option " + optcode});
    return ok();
  } catch (const std::exception& e) {
    return fail("비용을 저장하지 못했습니다.", {e.what()});
  }
}

// The steps run in a fixed order: forget the old name, clear old workbooks, record the new name,
// then write the file. The name is recorded before it is known which export will work, so after a
// plain export file_name holds a dated name that no file has; savePrdInfobyUser copes by also
// looking for the plain name.
Result<std::string> prdToExcel(const std::string& account) {
  try {
    {
      auto db = store::db_conn();
      db.exec("DELETE FROM file_name");
    }
    for (const auto& folder : export_folders()) {
      // A folder that cannot be made ready is skipped here; writing into it fails later and the
      // next folder is used.
      private_files::try_make_folder(folder);
      std::error_code ec;
      if (!fs::is_directory(folder, ec)) continue;
      // Only earlier cost workbooks go: the folders are installation settings and may hold
      // files that are not ours.
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.is_regular_file(ec) && is_cost_workbook(e.path())) fs::remove(e.path(), ec);
      }
    }
    const std::string name = std::string(kCostWorkbookPrefix) +
                             clock::format_local(clock::now(), "%Y%m%d%H%M%S") + ".xlsx";
    {
      auto db = store::db_conn();
      SQLite::Statement q(db, "INSERT INTO file_name (fname) VALUES (?)");
      q.bind(1, name);
      q.exec();
    }
    const auto options = export_options(account);
    // The plain workbook is tried only when no template copy could be made and filled.
    if (auto path = template_export(name, options)) return path->string();
    if (auto path = plain_export(options)) return path->string();
    return fail(kExportFailed, {"no export folder took the cost workbook, from the template or "
                                "as a plain workbook"});
  } catch (const std::exception& e) {
    return fail(kExportFailed, {e.what()});
  }
}

Status savePrdInfobyUser() {
  constexpr const char* kNotRead = "비용 파일을 읽지 못했습니다. 아무것도 저장되지 않았습니다.";
  try {
    std::string name;
    {
      auto db = store::db_conn();
      SQLite::Statement q(db, "SELECT fname FROM file_name");
      if (q.executeStep() && !q.getColumn(0).isNull()) name = q.getColumn(0).getString();
    }
    // An empty name means that nothing was exported since the last successful read-back, or that
    // the table held no name.
    if (name.empty()) return fail(kNotRead, {"no cost workbook was exported"});
    std::optional<fs::path> found;
    for (const auto& folder : export_folders()) {
      for (const std::string& n : {name, std::string(kPlainCostWorkbook)}) {
        std::error_code ec;
        // The first hit wins: folders in order of preference, and within a folder the recorded
        // name before the plain one.
        if (!found && fs::is_regular_file(folder / n, ec)) found = folder / n;
      }
    }
    if (!found) return fail(kNotRead, {name + " is gone from the export folders"});
    // The file's name alone decides which column layout read_costs uses, so this text has to
    // follow any change to kPlainCostWorkbook.
    const bool plain =
        found->filename().string().find("Plumaro_상품_기본비용입력_simple") != std::string::npos;
    const auto edits = read_costs(*found, plain);

    {
      auto db = store::db_conn();
      // The transaction rolls back when it is destroyed without a commit, so an exception during
      // any update undoes those before it.
      SQLite::Transaction tx(db);
      SQLite::Statement set(db,
                            "UPDATE optlist SET prdcost = ?, realshipcost = ? WHERE optcode = ?");
      for (const auto& e : edits) {
        if (e.prdcost) {
          store::bind_number(set, 1, *e.prdcost);
        } else {
          set.bind(1);
        }
        if (e.realshipcost) {
          store::bind_number(set, 2, *e.realshipcost);
        } else if (e.jet) {
          // A jet option gets an empty text here, while other options without a shipping cost get
          // NULL in the branch below.
          set.bind(2, "");
        } else {
          set.bind(2);
        }
        set.bind(3, e.optcode);
        set.exec();
        // SQLite needs the statement reset before it takes new values. Old bindings survive the
        // reset, which is why each pass binds all three parameters.
        set.reset();
      }
      tx.commit();
    }
    // The costs are saved; forgetting the workbook only keeps it from being read twice, which
    // writes the same costs again, so a failure here is logged and does not undo the answer.
    try {
      auto db = store::db_conn();
      db.exec("DELETE FROM file_name");
      std::error_code ec;
      fs::remove(*found, ec);
    } catch (const std::exception& e) {
      log_error("the read cost workbook " + found->string() + " was not forgotten: " + e.what());
    }
    return ok();
  } catch (const std::exception& e) {
    // The recorded name and the workbook are still there on this path, so the user can correct the
    // file and try again.
    return fail(kNotRead, {e.what()});
  }
}

Status save_defualt_value(const std::map<std::string, std::string>& form) {
  try {
    auto db = store::db_conn();
    SQLite::Statement cur(db, "SELECT prdcost, realshipcost, jetcost FROM df WHERE df = ?");
    cur.bind(1, kDefaultRow);
    if (!cur.executeStep())
      return fail("기본값을 저장하지 못했습니다.",
                  {"table df has no row " + std::string(kDefaultRow)});
    std::array<double, 3> values{};
    const std::array<const char*, 3> names = {"prdcost", "realshipcost", "jetcost"};
    for (int i = 0; i < 3; ++i) {
      // Starts from the stored value so that a field that is absent or not a number keeps it. A
      // stored NULL counts as 0 and is written back as 0.
      values[static_cast<size_t>(i)] = cur.getColumn(i).isNull() ? 0 : cur.getColumn(i).getDouble();
      auto it = form.find(names[static_cast<size_t>(i)]);
      if (it == form.end()) continue;
      if (auto v = parse_number(it->second)) values[static_cast<size_t>(i)] = *v;
    }
    // Ends the read of the row before the same connection updates it.
    cur.reset();
    SQLite::Statement set(db,
                          "UPDATE df SET prdcost = ?, realshipcost = ?, jetcost = ? WHERE df = ?");
    // SQL parameters count from 1, hence i + 1; the fourth is the row's key.
    for (int i = 0; i < 3; ++i) store::bind_number(set, i + 1, values[static_cast<size_t>(i)]);
    set.bind(4, kDefaultRow);
    set.exec();
    return ok();
  } catch (const std::exception& e) {
    return fail("기본값을 저장하지 못했습니다.", {e.what()});
  }
}

nlohmann::ordered_json default_val() {
  auto db = store::db_conn();
  SQLite::Statement q(db, "SELECT prdcost, realshipcost, jetcost FROM df WHERE df = ?");
  q.bind(1, kDefaultRow);
  nlohmann::ordered_json out;
  // Without the row, `out` stays a JSON null and not an object with zeros.
  if (q.executeStep()) {
    out["prdcost"] = value_or_zero(q.getColumn(0));
    out["realshipcost"] = value_or_zero(q.getColumn(1));
    out["jetcost"] = value_or_zero(q.getColumn(2));
  }
  return out;
}

}  // namespace plumaro::importers
