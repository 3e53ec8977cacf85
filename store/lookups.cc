/*
 * Turns single SELECTs over the store into in-memory maps and lists. The plain two-column lookups
 * go through read_map, which opens a connection, adds the account filter and lets each_row step
 * through the result; a small converter decides how a missing value reads. Lookups with joins,
 * composite keys or lists open the connection themselves and hand each_row their own row handler.
 * Nothing is cached here between calls, so a later call sees later data. The unit cost calculation
 * is the one that combines results: it reads the default factors first and then fills gaps in the
 * option rows with them.
 */
#include "store/lookups.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "store/db.h"

namespace plumaro::store {
namespace {

// Names of options created by the jet inventory matching; they never serve as a model.
constexpr const char* kCreatedMark = "(자동생성)";

// Only NULL and zero-length text are blank. A stored 0 is a value, and so is text made of spaces.
bool blank(const SQLite::Column& c) { return c.isNull() || (c.isText() && c.size() == 0); }

// Unlike the number readers below, this keeps empty text as a value; only NULL becomes "no value".
std::optional<std::string> opt_text(const SQLite::Column& c) {
  if (c.isNull()) return std::nullopt;
  return c.getString();
}
std::optional<int64_t> opt_int(const SQLite::Column& c) {
  // SQLite would convert empty text to 0, so it is caught here to keep "not entered" apart from a
  // real zero.
  if (blank(c)) return std::nullopt;
  return c.getInt64();
}
std::optional<double> opt_double(const SQLite::Column& c) {
  if (blank(c)) return std::nullopt;
  return c.getDouble();
}
// For amounts where missing and zero mean the same. A stored fraction is cut off, not rounded:
// 1234.9 reads 1234.
int64_t won(const SQLite::Column& c) { return blank(c) ? 0 : c.getInt64(); }
double number(const SQLite::Column& c) { return blank(c) ? 0.0 : c.getDouble(); }

// Runs `sql` with the given text parameters and calls `row` for every row whose first column (the
// key) is not NULL.
template <class Row>
void each_row(SQLite::Database& db, const std::string& sql, const std::vector<std::string>& params,
              Row row) {
  SQLite::Statement q(db, sql);
  // SQLite numbers parameters from 1, the vector from 0. All parameters are bound as text.
  for (size_t i = 0; i < params.size(); ++i) q.bind(static_cast<int>(i + 1), params[i]);
  while (q.executeStep()) {
    // A NULL key would otherwise read as empty text and create an entry under "".
    if (q.getColumn(0).isNull()) continue;
    // The handler gets the live statement and must copy what it needs, because the next step
    // overwrites the row.
    row(q);
  }
}

// A whole-table read of `columns` from `table`, restricted to one account unless `account` is the
// word that means every account (`all_word`). Column and table names here are fixed texts.
template <class Map, class Value>
Map read_map(const std::string& select_from, const std::string& account, const char* all_word,
             Value value) {
  auto db = db_conn();
  std::string sql = select_from;
  std::vector<std::string> params;
  if (account != all_word) {
    // The filter is appended at the end, so `select_from` must not end in ORDER BY or GROUP BY and
    // must hold no placeholder of its own. A WHERE is recognised only in capitals with a space on
    // both sides, as in thumbByPrd, whose filter then continues with AND.
    sql += (sql.find(" WHERE ") == std::string::npos ? " WHERE " : " AND ");
    sql += "account = ?";
    params.push_back(account);
  }
  Map map;
  // Assignment overwrites, so a key that occurs in several rows keeps the value of the last one
  // read.
  each_row(db, sql, params,
           [&](SQLite::Statement& q) { map[q.getColumn(0).getString()] = value(q.getColumn(1)); });
  return map;
}

constexpr const char* kEveryAccountEmpty = "";
// For lookups that use this word, an empty account is an ordinary filter value and does not mean
// every account.
constexpr const char* kEveryAccountAll = "all";
// Sentinel that no account name equals: the "required" filter always restricts.
constexpr const char* kNeverAll = "\x01";

TextByKey text_map(const std::string& select_from, const std::string& account,
                   const char* all_word) {
  return read_map<TextByKey>(select_from, account, all_word, opt_text);
}

}  // namespace

DecimalByKey categoryfee() {
  auto db = db_cat();
  DecimalByKey map;
  // A category with an empty rate keeps its key but has no value, so callers can tell an unknown
  // rate from a rate of 0.
  each_row(db, "SELECT category, feerate FROM coupangfee", {}, [&](SQLite::Statement& q) {
    map[q.getColumn(0).getString()] = opt_double(q.getColumn(1));
  });
  return map;
}

TextByKey prdCodeByOpt(const std::string& account) {
  return text_map("SELECT optcode, prdcode FROM optlist", account, kEveryAccountEmpty);
}

TextByKey catcodeByOpt() {
  auto db = db_conn();
  TextByKey map;
  // The left join keeps options whose product code is NULL or matches no product; they appear with
  // no value instead of being absent. Products are matched by code alone, without comparing
  // accounts.
  each_row(db,
           "SELECT o.optcode, p.catcode, p.prdcode IS NOT NULL FROM optlist o "
           "LEFT JOIN prdlist p ON p.prdcode = o.prdcode",
           {}, [&](SQLite::Statement& q) {
             map[q.getColumn(0).getString()] =
                 q.getColumn(2).getInt() ? opt_text(q.getColumn(1)) : std::nullopt;
           });
  return map;
}

// The account is mandatory here: "" or "all" is compared literally like any other name, and an
// account without options gives an empty map.
WonByKey prdCostByOpt(const std::string& account) {
  return read_map<WonByKey>("SELECT optcode, prdcost FROM optlist", account, kNeverAll, won);
}

WonByKey realShipCostByOpt(const std::string& account) {
  return read_map<WonByKey>("SELECT optcode, realshipcost FROM optlist", account, kNeverAll, won);
}

WonByKey jetCostByOpt(const std::string& account) {
  return read_map<WonByKey>("SELECT optcode, jetcost FROM optlist", account, kNeverAll, won);
}

TextByKey optNameByOpt(const std::string& prdcode) {
  auto db = db_conn();
  TextByKey map;
  std::string sql = "SELECT optcode, optname FROM optlist";
  std::vector<std::string> params;
  // The filter is the product, not the account, which is why this does not go through read_map.
  if (!prdcode.empty()) {
    sql += " WHERE prdcode = ?";
    params.push_back(prdcode);
  }
  each_row(db, sql, params, [&](SQLite::Statement& q) {
    map[q.getColumn(0).getString()] = opt_text(q.getColumn(1));
  });
  return map;
}

TextByKey delTypeByOpt(const std::string& account) {
  return text_map("SELECT optcode, deltype FROM optlist", account, kEveryAccountAll);
}

// An option without a price has an entry with no value, so it is not mistaken for one that costs
// 0.
NumberByKey priceByOpt(const std::string& account) {
  return read_map<NumberByKey>("SELECT optcode, price FROM optlist", account, kEveryAccountEmpty,
                               opt_int);
}

NumberByKey stockByOpt(const std::string& account) {
  return read_map<NumberByKey>("SELECT optcode, stock FROM optlist", account, kEveryAccountAll,
                               opt_int);
}

TextByKey dispnameByOpt(const std::string& account) {
  return text_map("SELECT optcode, dispname FROM optlist", account, kEveryAccountEmpty);
}

WonByKey delpriceByOpt(const std::string& account) {
  return read_map<WonByKey>("SELECT optcode, delprice FROM optlist", account, kNeverAll, won);
}

TextByKey dict_thumb_by_opt(const std::string& prdcode) {
  auto db = db_conn();
  TextByKey map;
  each_row(
      db, "SELECT optcode, thumb FROM optlist WHERE prdcode = ?", {prdcode},
      [&](SQLite::Statement& q) { map[q.getColumn(0).getString()] = opt_text(q.getColumn(1)); });
  return map;
}

TextByKey prdNameByPrd(const std::string& account) {
  return text_map("SELECT prdcode, prdname FROM prdlist", account, kEveryAccountAll);
}

// The SELECT drops products without a thumbnail before conversion, so the values can be plain
// strings instead of optionals.
CodeByKey thumbByPrd(const std::string& account) {
  return read_map<CodeByKey>(
      "SELECT prdcode, thumb FROM prdlist WHERE thumb IS NOT NULL AND thumb <> ''", account,
      kEveryAccountAll, [](const SQLite::Column& c) { return c.getString(); });
}

RateByKey sellFeeByPrd(const std::string& account) {
  return read_map<RateByKey>("SELECT prdcode, sellfee FROM prdlist", account, kEveryAccountEmpty,
                             [](const SQLite::Column& c) {
                               // Only NULL takes the default. A stored rate of 0 stays 0, so a
                               // product can be marked as free of fees.
                               return c.isNull() ? money::kDefaultSellFeePercent : c.getDouble();
                             });
}

DecimalByKey discountPrice(const std::string& account) {
  auto db = db_conn();
  DecimalByKey map;
  // Days are compared as text, which works because YYYY-MM-DD sorts by date. With today at
  // 2025-06-20 the rows from 2025-06-05 on are read. The order by rowid makes the row added last
  // win for a repeated key.
  each_row(db,
           "SELECT primarykey, discountprice FROM discount WHERE account = ? AND valdate >= ? "
           "ORDER BY rowid",
           {account, clock::days_before_today(15)}, [&](SQLite::Statement& q) {
             map[q.getColumn(0).getString()] = opt_double(q.getColumn(1));
           });
  return map;
}

DecimalByKey today_promotion_price() {
  auto db = db_conn();
  DecimalByKey map;
  // Rows dated after today pass as well, so for an option with several rows the one added last
  // decides, not the one with the nearest day.
  each_row(db, "SELECT optcode, discountprice FROM discount WHERE valdate >= ? ORDER BY rowid",
           {clock::today()}, [&](SQLite::Statement& q) {
             map[q.getColumn(0).getString()] = opt_double(q.getColumn(1));
           });
  return map;
}

NumberByKey campBudgetByCampCode(const std::string& account) {
  return read_map<NumberByKey>("SELECT campaigncode, budget FROM campaign", account, kNeverAll,
                               opt_int);
}

TextByKey campnameByCampCode() {
  // The account passed is the very word for every account, so read_map adds no filter.
  return text_map("SELECT campaigncode, campaignname FROM campaign", "", kEveryAccountEmpty);
}

TextByKey groupnameByGroupCode() {
  return text_map("SELECT groupcode, groupname FROM adsgroup", "", kEveryAccountEmpty);
}

// Keeps a key only while exactly one row gives it. The first row stores its code, the second
// removes it and remembers the key, and further rows are ignored. Code and name are joined without
// a separator, so campaign "1" with group "23" and campaign "12" with group "3" both give "123"
// and are left out too.
CodeByKey groupcodeByCampcodeGroupname() {
  auto db = db_conn();
  CodeByKey map;
  std::unordered_set<std::string> ambiguous;
  each_row(db,
           "SELECT campaigncode, groupname, groupcode FROM adsgroup "
           "WHERE groupname IS NOT NULL AND groupcode IS NOT NULL ORDER BY rowid",
           {}, [&](SQLite::Statement& q) {
             std::string key = q.getColumn(0).getString() + q.getColumn(1).getString();
             // Without this check a third group with the same key would find the map empty again
             // and be stored as if it were unique.
             if (ambiguous.count(key)) return;
             if (map.count(key)) {
               map.erase(key);
               ambiguous.insert(key);
               return;
             }
             map[key] = q.getColumn(2).getString();
           });
  return map;
}

CodeByKey groupcodeByCampcode() {
  auto db = db_conn();
  CodeByKey map;
  // With one row per campaign, max() simply returns that row's code. The count includes groups
  // without a code, so a campaign with one coded and one uncoded group is left out.
  each_row(db,
           "SELECT campaigncode, max(groupcode) FROM adsgroup GROUP BY campaigncode "
           "HAVING count(*) = 1 AND max(groupcode) IS NOT NULL",
           {}, [&](SQLite::Statement& q) {
             map[q.getColumn(0).getString()] = q.getColumn(1).getString();
           });
  return map;
}

namespace {

// The account's jet options that were not created by matching, in table order.
const char* kModelOptions =
    " FROM optlist o WHERE o.account = ? AND o.deltype = 'jet' AND ifnull(instr(o.optname, ?), 0) "
    "<> 1";

CodesByKey prdcodes_by(const std::string& column, const std::string& account) {
  // `column` is one of two fixed names (thumb, dispcode), never input.
  auto db = db_conn();
  CodesByKey map;
  // A column name cannot be bound as a parameter, so it is joined into the text. The order by
  // rowid is what makes "first met" repeatable.
  each_row(db,
           "SELECT " + column +
               ", prdcode FROM optlist WHERE account = ? AND deltype = 'jet' "
               "AND prdcode IS NOT NULL ORDER BY rowid",
           {account}, [&](SQLite::Statement& q) {
             // Only a NULL key is skipped by each_row; rows with empty text in the column are
             // gathered under the key "".
             auto& list = map[q.getColumn(0).getString()];
             std::string prd = q.getColumn(1).getString();
             // A linear search keeps the order in which codes were met: 5, 7, 5 gives 5, 7. The
             // lists grow only by distinct products.
             for (const auto& p : list) {
               if (p == prd) return;
             }
             list.push_back(std::move(prd));
           });
  return map;
}

}  // namespace

CodeByKey optcodeBydispname(const std::string& account) {
  auto db = db_conn();
  CodeByKey map;
  // The parameters follow the order of the placeholders in the shared text: account, then mark.
  // The condition tests for position 1, so "(자동생성) 빨강" is left out, while "빨강 (자동생성)" has position
  // 4 and stays. An option without a name counts as position 0 and stays as well.
  each_row(db, std::string("SELECT o.dispname, o.optcode") + kModelOptions + " ORDER BY o.rowid",
           {account, kCreatedMark}, [&](SQLite::Statement& q) {
             if (!q.getColumn(1).isNull())
               map[q.getColumn(0).getString()] = q.getColumn(1).getString();
           });
  return map;
}

CodeByKey optcodeByprdnameplusoptname(const std::string& account) {
  auto db = db_conn();
  CodeByKey map;
  // Product names come from the account's own product rows; the key is written as the jet
  // inventory page shows an item: "product, option".
  each_row(
      db,
      "SELECT o.optcode, p.prdname, o.optname FROM optlist o "
      "JOIN prdlist p ON p.prdcode = o.prdcode AND p.account = o.account "
      "WHERE o.account = ? AND o.deltype = 'jet' AND ifnull(instr(o.optname, ?), 0) <> 1 "
      "AND o.optname IS NOT NULL AND p.prdname IS NOT NULL AND p.prdname <> '' ORDER BY o.rowid",
      {account, kCreatedMark}, [&](SQLite::Statement& q) {
        // The option code is selected first although it is the map's value, so that each_row's
        // NULL check drops rows without a code. For two options with the same combined name, the
        // later row wins.
        map[q.getColumn(1).getString() + ", " + q.getColumn(2).getString()] =
            q.getColumn(0).getString();
      });
  return map;
}

CodesByKey prdcodelistBythumb(const std::string& account) { return prdcodes_by("thumb", account); }

CodesByKey prdcodelistByDisp(const std::string& account) {
  return prdcodes_by("dispcode", account);
}

// Stricter than the lookups above: the mark excludes an option wherever it stands in the name. An
// option with a NULL name is kept and gets an empty one.
std::vector<OptionNameCode> optnamelistByprdcode(const std::string& prdcode) {
  auto db = db_conn();
  std::vector<OptionNameCode> list;
  each_row(db,
           "SELECT optcode, optname FROM optlist WHERE prdcode = ? AND deltype = 'jet' "
           "AND instr(ifnull(optname, ''), ?) = 0 ORDER BY rowid",
           {prdcode, kCreatedMark}, [&](SQLite::Statement& q) {
             std::string name;
             // Removes only the plain space; tabs and other blanks stay. Going byte by byte does
             // not split Korean letters, because a space byte never occurs inside a multi-byte
             // UTF-8 character.
             for (char ch : q.getColumn(1).getString()) {
               if (ch != ' ') name += ch;
             }
             list.push_back({std::move(name), q.getColumn(0).getString()});
           });
  return list;
}

DefaultCostFactor default_cost_factor() {
  auto db = db_conn();
  SQLite::Statement q(
      db, "SELECT sellfee, prdcost, realshipcost, jetcost FROM df ORDER BY rowid LIMIT 1");
  // An empty table is an error, not a set of zeros, since zeros would silently make every cost
  // that relies on a default too low.
  if (!q.executeStep())
    throw std::runtime_error("the default cost factors are missing (table df is empty)");
  // Cuts toward zero, so 10.9 becomes 10; a blank cell becomes 0.
  auto whole = [](const SQLite::Column& c) { return static_cast<int64_t>(std::trunc(number(c))); };
  return {whole(q.getColumn(0)), whole(q.getColumn(1)), whole(q.getColumn(2)),
          whole(q.getColumn(3))};
}

// Adds product cost, delivery and sales fee per option. Example for a jet option with price
// 10,000, no product cost, no jet cost and no product rate, given defaults of 40 percent and 2,000
// won: 4,000 + 2,000 + 1,100 (11 percent) = 7,100.
WonByKey costexcepadscostbyopt() {
  // Read before the main query, so a missing default row throws before any option is computed.
  const DefaultCostFactor df = default_cost_factor();
  auto db = db_conn();
  WonByKey map;
  each_row(db,
           "SELECT o.optcode, o.deltype, o.price, o.prdcost, o.jetcost, o.realshipcost, "
           "p.sellfee "
           "FROM optlist o LEFT JOIN prdlist p ON p.prdcode = o.prdcode",
           {}, [&](SQLite::Statement& q) {
             const double price = number(q.getColumn(2));
             // won() turns blank into 0, so a stored 0 and an empty cell both count as "not
             // entered" and take the default. The same holds for both delivery costs below.
             int64_t prdcost = won(q.getColumn(3));
             if (prdcost == 0)
               prdcost = static_cast<int64_t>(numfmt::round_half_even(price * df.prdcost / 100.0));
             // No product, or a product without a rate: the default rate.
             const double rate =
                 q.getColumn(6).isNull() ? money::kDefaultSellFeePercent : number(q.getColumn(6));
             // Halves go to the even neighbour: at 11 percent a price of 50 gives 5.5 and becomes
             // 6, while 150 gives 16.5 and becomes 16.
             const auto fee = static_cast<int64_t>(numfmt::round_half_even(rate * price / 100.0));
             int64_t delivery = 0;
             // Any type other than "jet", a missing one included, is charged the real shipping
             // cost.
             if (q.getColumn(1).getString() == "jet") {
               delivery = won(q.getColumn(4));
               if (delivery == 0) delivery = df.jetcost;
             } else {
               delivery = won(q.getColumn(5));
               if (delivery == 0) delivery = df.realshipcost;
             }
             map[q.getColumn(0).getString()] = prdcost + delivery + fee;
           });
  return map;
}

CodesByKey manual_gcode_exept_me_by_prdcode(const std::string& groupcode) {
  auto db = db_conn();
  CodesByKey map;
  // ?1 stands in two places but is bound once. For an unknown group the inner SELECT yields NULL,
  // no account equals it, and the map is empty. DISTINCT keeps a group from appearing twice under
  // a product that is listed twice. The result is not narrowed to the products of the given group,
  // so callers look up the ones they need.
  each_row(db,
           "SELECT DISTINCT gp.prdcode, gp.groupcode FROM groupprdlist gp "
           "JOIN adsgroup g ON g.groupcode = gp.groupcode "
           "JOIN campaign c ON c.campaigncode = g.campaigncode "
           "WHERE g.account = (SELECT account FROM adsgroup WHERE groupcode = ?1) "
           "AND gp.account = g.account AND g.groupcode <> ?1 AND g.bidtype = 'MANUAL_BID' "
           "AND g.isactive = 1 AND c.isactive = 1",
           {groupcode}, [&](SQLite::Statement& q) {
             map[q.getColumn(0).getString()].push_back(q.getColumn(1).getString());
           });
  return map;
}

}  // namespace plumaro::store
