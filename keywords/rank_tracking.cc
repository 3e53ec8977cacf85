/*
 * Keeps the list of tracked keywords and turns the stored ranking rows into JSON reports. The
 * reports run through `read`, which opens the store for the call and turns an exception into a
 * failure result; the two writers open an immediate transaction of their own instead. Reports that
 * speak of the latest search take its date from `latest_date`, and cutoffs count back from the
 * clock's today. Nothing is kept between calls, so a report shows what the store holds when it is
 * asked. `rank_tracking_operations` at the end offers the reads by name, with their arguments
 * given as text.
 */
#include "keywords/rank_tracking.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "common/clock.h"
#include "common/html.h"
#include "common/numfmt.h"
#include "keywords/explorer.h"
#include "store/db.h"
#include "store/like.h"
#include "store/lookups.h"

namespace plumaro::keywords {

namespace {

// Best ranks are drawn as their distance from this constant, so that better ranks draw higher.
constexpr int kChartBase = 937;

// Cuts the year and its dash: "2026-03-20" becomes "03-20". The length test keeps `substr` within
// range and leaves an empty date empty.
std::string month_day(const std::string& date) { return date.size() > 5 ? date.substr(5) : date; }

// A NULL column becomes an empty string, so text fields of the records are strings even where the
// store has no value.
std::string text(const SQLite::Column& c) { return c.isNull() ? std::string() : c.getString(); }

// Storefront text "product, option" as two lines, the option under the product in small type;
// both parts are the storefront's, so both are escaped.
std::string display_name(const std::string& dispname) {
  // The split is at the first comma, so "new, 옵션, 둘" gives the product "new" and the option " 옵션,
  // 둘", with its leading space and second comma kept. Without a comma the option is empty, but the
  // line break and the span are still written.
  const size_t comma = dispname.find(',');
  const std::string product = comma == std::string::npos ? dispname : dispname.substr(0, comma);
  const std::string option = comma == std::string::npos ? "" : dispname.substr(comma + 1);
  return html::escape(product) + "<br><span class='unit'>" + html::escape(option) + "</span>";
}

// A change where a positive value is good news (a lower price, a better rank).
std::string up_down(int64_t change, const std::string& shown) {
  // `shown` goes into the markup unescaped, so callers must pass formatted numbers, not storefront
  // text. It brings its own sign: a change of -500 reads "▼ -500".
  if (change > 0) return "<span class='unit' style='color:red'>▲ " + shown + "</span>";
  if (change < 0) return "<span class='unit' style='color:blue'>▼ " + shown + "</span>";
  return "<span class='unit'>0</span>";
}

// Takes new minus old, where more ratings is the good news. A fall is not coloured: it shares the
// plain style with zero, so -2 reads " -2".
std::string count_change(int64_t change) {
  if (change > 0) return "<span class='unit' style='color:red'>▲ " + numfmt::F(change) + "</span>";
  return "<span class='unit'> " + numfmt::F(change) + "</span>";
}

// MAX over no rows still returns one row, holding NULL, so the null test is what recognises a
// keyword without rankings. The query does not look at `mine`: a search that found none of the
// seller's items still counts as the latest.
std::optional<std::string> latest_date(SQLite::Database& db, const std::string& keyword) {
  SQLite::Statement q(db, "SELECT MAX(date) FROM rankings WHERE keyword = ?");
  q.bind(1, keyword);
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

// Runs a read against the ranking store; a store that cannot be read is a failure the seller
// understands.
template <class F>
Result<ordered_json> read(const F& body) {
  // The connection lives in this block and `body` runs inside it, so the statements a report makes
  // are destroyed before the connection closes.
  try {
    // Opening is inside the try as well, so a store that cannot be opened gives the same failure
    // as a query that fails.
    auto db = store::db_con();
    return body(db);
  } catch (const std::exception& e) {
    // The seller reads the fixed message; the exception's own text travels beside it as detail.
    return fail("키워드 순위를 불러오지 못했습니다.", {e.what()});
  }
}

}  // namespace

// The option count is a subquery per keyword over its whole history: an option found on several
// days counts once, and a keyword with no rows of the seller's gets 0.
Result<ordered_json> rank_keyword(const std::string& filter) {
  return read([&](SQLite::Database& db) -> Result<ordered_json> {
    SQLite::Statement q(db,
                        "SELECT k.keyword, k.date, k.last_check, "
                        "(SELECT COUNT(DISTINCT r.optcode) FROM rankings r "
                        " WHERE r.keyword = k.keyword AND r.mine = '1') "
                        "FROM search_keyword k WHERE k.keyword LIKE ? ESCAPE '\\' "
                        "ORDER BY k.keyword");
    // The pattern relies on the backslash named in the ESCAPE clause, so that a typed "%" or "_"
    // matches itself. An empty filter lists all tracked keywords.
    q.bind(1, store::contains_pattern(filter));
    // Read once before the loop, so that a run across midnight judges the records by the same day.
    const std::string today = clock::today();
    ordered_json out = ordered_json::array();
    while (q.executeStep()) {
      // A keyword that has not been checked yet holds an empty text here, which differs from today
      // and so gives "not_yet".
      const std::string last = text(q.getColumn(2));
      out.push_back({{"name", text(q.getColumn(0))},
                     {"regist_date", text(q.getColumn(1))},
                     {"last_check", last},
                     {"today", last == today ? "complete" : "not_yet"},
                     {"mine_opt_cnt", q.getColumn(3).getInt64()}});
    }
    return out;
  });
}

Status add_keyword(const std::string& keyword) {
  // Finds no position for an empty text and for one of blanks alone, so both are refused. Blanks
  // around other characters are not trimmed; they become part of the stored keyword.
  if (keyword.find_first_not_of(" \t\r\n") == std::string::npos)
    return fail("추적할 키워드를 입력해 주세요.");
  try {
    auto db = store::db_con();
    // IMMEDIATE takes the write lock at the start rather than at the insert. If an exception
    // leaves before the commit, the transaction's destructor rolls back.
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement q(db,
                        "INSERT INTO search_keyword (date, keyword, last_check) "
                        "SELECT ?, ?, '' WHERE NOT EXISTS "
                        "(SELECT 1 FROM search_keyword WHERE keyword = ?)");
    q.bind(1, clock::today());
    // The keyword is bound twice, first as the value to insert and then for the existence test.
    q.bind(2, keyword);
    q.bind(3, keyword);
    // For a keyword tracked already this inserts no row and the call still succeeds, leaving its
    // registration date and last check untouched.
    q.exec();
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("키워드를 추가하지 못했습니다.", {e.what()});
  }
}

// Both deletes share one transaction, so an exception in the second also undoes the first. Were
// rankings left behind, a keyword added again later would show its old history. Deleting a keyword
// that is not tracked succeeds.
Status delete_keyword(const std::string& keyword) {
  try {
    auto db = store::db_con();
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    // The match is on the whole keyword, so deleting "텀블러" leaves "텀블러 컵" and its rankings alone.
    for (const char* sql : {"DELETE FROM rankings WHERE keyword = ?",
                            "DELETE FROM search_keyword WHERE keyword = ?"}) {
      SQLite::Statement q(db, sql);
      q.bind(1, keyword);
      q.exec();
    }
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("키워드를 삭제하지 못했습니다.", {e.what()});
  }
}

// The inner query finds the seller's best rank per date and the join fetches the rest of that row.
// The outer part does not repeat the `mine` test; it depends on a rank belonging to one row per
// date and keyword, since a second row with that rank would put the date in the lists twice.
Result<ordered_json> best_rank(const std::string& keyword, int days) {
  return read([&](SQLite::Database& db) -> Result<ordered_json> {
    // Rank is unique per date and keyword, so each date's best is one row, found by the table's
    // key; the dates drive the join (CROSS JOIN keeps that order), not the keyword's year of rows.
    SQLite::Statement q(db,
                        "SELECT r.date, r.rank, r.page, r.prdcode, r.dispname, r.thumb "
                        "FROM (SELECT date, MIN(rank) AS best FROM rankings "
                        "  WHERE keyword = ? AND mine = '1' AND date >= ? GROUP BY date) b "
                        "CROSS JOIN rankings r ON r.date = b.date AND r.keyword = ? "
                        "AND r.rank = b.best ORDER BY r.date");
    q.bind(1, keyword);
    // The cutoff day itself is included: on 2026-03-20, `days` of 2 starts at 2026-03-18, and 0
    // leaves today alone.
    q.bind(2, clock::days_before_today(days));
    q.bind(3, keyword);
    ordered_json dates = ordered_json::array(), best = ordered_json::array(),
                 chart = ordered_json::array(), table = ordered_json::array();
    // Holds the rank of the preceding date that has a row, which need not be the day before. It
    // starts empty, so the first date of the window gets a change of 0 even if the store has older
    // rows.
    std::optional<int64_t> previous;
    while (q.executeStep()) {
      const std::string date = month_day(text(q.getColumn(0)));
      const int64_t rank = q.getColumn(1).getInt64();
      dates.push_back(date);
      best.push_back(rank);
      // With the base of 937, rank 12 draws at 925 and rank 1 at 936.
      chart.push_back(std::llabs(rank - kChartBase));
      // The change is earlier minus current, so going from 12 to 8 gives 4 and from 8 to 15 gives
      // -7.
      table.push_back({{"date", date},
                       {"rank", rank},
                       {"delta_rank", previous ? *previous - rank : 0},
                       {"page", q.getColumn(2).getInt64()},
                       {"prdcode", text(q.getColumn(3))},
                       {"dispname", text(q.getColumn(4))},
                       {"thumb", text(q.getColumn(5))}});
      previous = rank;
    }
    return ordered_json{{"date", dates},
                        {"best_ranking", best},
                        {"best_ranking_chart", chart},
                        {"table_datas", table}};
  });
}

// Collects the rows per option, then orders the options by their best rank over the whole history;
// there is no date cutoff here.
Result<ordered_json> opt_ranking_table(const std::string& keyword) {
  return read([&](SQLite::Database& db) -> Result<ordered_json> {
    SQLite::Statement q(db,
                        "SELECT optcode, date, rank, page, thumb, dispname, prdcode "
                        "FROM rankings WHERE keyword = ? AND mine = '1' "
                        "ORDER BY optcode, date, rank");
    q.bind(1, keyword);
    // `dates`, `ranks` and `pages` run in parallel, one entry per date. A `best` of 0 means no
    // rank has been seen yet, so stored ranks must start at 1.
    struct Opt {
      std::string thumb, dispname, prdcode;
      int64_t best = 0;
      ordered_json dates = ordered_json::array(), ranks = ordered_json::array(),
                   pages = ordered_json::array();
      std::string last_date;
    };
    std::map<std::string, Opt> opts;
    while (q.executeStep()) {
      Opt& o = opts[text(q.getColumn(0))];
      const std::string date = text(q.getColumn(1));
      const int64_t rank = q.getColumn(2).getInt64();
      // Rows come by date and rank: the first row of a date is its best.
      if (o.dates.empty() || date != o.last_date) {
        o.dates.push_back(month_day(date));
        o.ranks.push_back(rank);
        o.pages.push_back(q.getColumn(3).getInt64());
        // The full date is kept for the comparison. The shortened form would take the same day of
        // two years for one date.
        o.last_date = date;
      }
      if (o.best == 0 || rank < o.best) o.best = rank;
      // These three are overwritten by each row, so the option ends up with the values of its last
      // row in date and rank order, not those of its best rank.
      o.thumb = text(q.getColumn(4));
      o.dispname = text(q.getColumn(5));
      o.prdcode = text(q.getColumn(6));
    }
    // Looked up inside `read`, so an exception from the catalogue lookup also becomes a failure
    // result.
    const auto names = store::dispnameByOpt();
    // The pointers refer to values inside `opts`, which must stay alive and unchanged until the
    // output is built.
    std::vector<std::pair<std::string, Opt*>> order;
    for (auto& [code, o] : opts) order.emplace_back(code, &o);
    // The map hands the options over by code, and the stable sort keeps that order between options
    // with equal best ranks.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second->best < b.second->best; });
    ordered_json out = ordered_json::array();
    for (auto& [code, o] : order) {
      std::string name;
      // An option that is missing from the catalogue, or has no name there, leaves `name` empty
      // and falls back to the storefront's name below.
      if (auto it = names.find(code); it != names.end() && it->second) name = *it->second;
      out.push_back({{"optcode", code},
                     {"thumb", o->thumb},
                     {"dispname", name.empty() ? o->dispname : name},
                     {"prdcode", o->prdcode},
                     {"max_rank", o->best},
                     {"daily_date", o->dates},
                     {"daily_rank", o->ranks},
                     {"daily_page", o->pages}});
    }
    return out;
  });
}

// Walks the tracked keywords and asks for the product's rows under each. Rankings of a keyword
// that is no longer tracked therefore do not appear, and neither do tracked keywords where the
// product was not found.
Result<ordered_json> product_keyword_ranks(const std::string& prdcode) {
  return read([&](SQLite::Database& db) -> Result<ordered_json> {
    constexpr size_t kTrendDays = 7;
    ordered_json out = ordered_json::array();
    if (prdcode.empty()) return out;
    SQLite::Statement keywords(db, "SELECT keyword FROM search_keyword ORDER BY keyword");
    // The seller's rows of one keyword are few (its own items on each day's pages); the index on
    // keyword and mine finds them without reading the keyword's other results.
    SQLite::Statement q(db,
                        "SELECT date, rank, page FROM rankings WHERE keyword = ? AND mine = '1' "
                        "AND prdcode = ? ORDER BY date, rank");
    while (keywords.executeStep()) {
      const std::string keyword = text(keywords.getColumn(0));
      // One prepared statement serves all keywords, with both values bound afresh in each round.
      q.bind(1, keyword);
      q.bind(2, prdcode);
      struct Day {
        std::string date;
        int64_t rank, page;
      };
      std::vector<Day> days;
      // Rows come by date and rank: the first row of a date is the product's best that day.
      while (q.executeStep()) {
        const std::string date = text(q.getColumn(0));
        if (days.empty() || days.back().date != date)
          days.push_back({date, q.getColumn(1).getInt64(), q.getColumn(2).getInt64()});
      }
      // SQLite refuses new bindings on a statement that has been stepped and not reset. This
      // stands before the `continue`, so keywords without rows reset it too.
      q.reset();
      if (days.empty()) continue;
      const Day& last = days.back();
      // Compares the last two dates on which the product was found, whatever the gap between them:
      // 8 and then 15 gives -7, shown as "down".
      const int64_t delta = days.size() > 1 ? days[days.size() - 2].rank - last.rank : 0;
      // This date covers all results of the keyword. When it is later than `last.date`, a newer
      // search did not find the product and `current` becomes false.
      const std::string checked = latest_date(db, keyword).value_or(last.date);
      ordered_json dates = ordered_json::array(), ranks = ordered_json::array();
      // With nine dates the loop starts at index 2 and lists the last seven. The size test comes
      // first because the unsigned subtraction would wrap for shorter histories.
      for (size_t i = days.size() > kTrendDays ? days.size() - kTrendDays : 0; i < days.size();
           ++i) {
        dates.push_back(month_day(days[i].date));
        ranks.push_back(days[i].rank);
      }
      out.push_back({{"keyword", keyword},
                     {"date", month_day(last.date)},
                     {"rank", last.rank},
                     {"page", last.page},
                     {"delta_rank", delta},
                     {"trend", delta > 0   ? "up"
                               : delta < 0 ? "down"
                                           : "flat"},
                     {"current", checked == last.date},
                     {"checked", month_day(checked)},
                     {"daily_date", dates},
                     {"daily_rank", ranks}});
    }
    return out;
  });
}

Result<ordered_json> top10(const std::string& keyword) {
  return read([&](SQLite::Database& db) -> Result<ordered_json> {
    // These defaults remain for a keyword without rankings and for a group without rows. Prices
    // and counts are formatted text, while ratings are numbers.
    ordered_json out = {{"top10_price", "0"}, {"top10_rating", 0.0}, {"top10_rating_cnt", "0"},
                        {"my_price", "0"},    {"my_rating", 0.0},    {"my_rating_cnt", "0"}};
    const auto latest = latest_date(db, keyword);
    if (!latest) return out;
    // `where` becomes part of the SQL text and must be a fixed condition from this function; the
    // keyword and the date are bound.
    auto averages = [&](const char* where, const char* prefix) {
      SQLite::Statement q(db, std::string("SELECT AVG(price), AVG(rating), AVG(rating_cnt) "
                                          "FROM rankings WHERE keyword = ? AND date = ? AND ") +
                                  where);
      q.bind(1, keyword);
      q.bind(2, *latest);
      // An average over no rows is NULL, for example when the latest search found none of the
      // seller's items; the zeros then stay.
      if (!q.executeStep() || q.getColumn(0).isNull()) return;
      const std::string p = prefix;
      // The fraction is cut, not rounded: an average count of 1005.5 shows as "1,005". The rating
      // below keeps its fraction.
      out[p + "_price"] =
          numfmt::F(static_cast<int64_t>(numfmt::truncate(q.getColumn(0).getDouble())));
      out[p + "_rating"] = q.getColumn(1).getDouble();
      out[p + "_rating_cnt"] =
          numfmt::F(static_cast<int64_t>(numfmt::truncate(q.getColumn(2).getDouble())));
    };
    averages("rank BETWEEN 1 AND 10", "top10");
    // The seller's group has no rank limit, so it includes rows beyond rank 10, and a seller's row
    // within the ten counts in both groups.
    averages("mine = '1'", "my");
    return out;
  });
}

Result<ordered_json> table_keyword_top10(const std::string& keyword) {
  return read([&](SQLite::Database& db) -> Result<ordered_json> {
    ordered_json out = ordered_json::array();
    const auto latest = latest_date(db, keyword);
    if (!latest) return out;
    // The comparison date is chosen for the keyword as a whole, not per option. If its latest
    // search is itself older than two weeks, no date is found and the changes keep their defaults;
    // if that search is the only one in the window, it is compared with itself.
    SQLite::Statement first(db, "SELECT MIN(date) FROM rankings WHERE keyword = ? AND date >= ?");
    first.bind(1, keyword);
    first.bind(2, clock::days_before_today(14));
    std::string compare_date;
    if (first.executeStep() && !first.getColumn(0).isNull())
      compare_date = first.getColumn(0).getString();
    SQLite::Statement q(db,
                        "SELECT rank, thumb, dispname, deltype, price, rating, rating_cnt, link, "
                        "optcode FROM rankings WHERE keyword = ? AND date = ? "
                        "AND rank BETWEEN 1 AND 10 ORDER BY rank");
    q.bind(1, keyword);
    q.bind(2, *latest);
    // An option can hold several ranks on one date; the best of them is compared.
    SQLite::Statement old(db,
                          "SELECT price, rank, rating_cnt, date FROM rankings "
                          "WHERE keyword = ? AND date = ? AND optcode = ? ORDER BY rank LIMIT 1");
    while (q.executeStep()) {
      const int64_t rank = q.getColumn(0).getInt64();
      const int64_t price = q.getColumn(4).getInt64();
      const int64_t count = q.getColumn(6).getInt64();
      // An option without a row on the comparison date keeps the empty `prev_date` and the zero
      // changes set here.
      ordered_json r = {{"rank", rank},
                        {"thumb", text(q.getColumn(1))},
                        {"dispname", display_name(text(q.getColumn(2)))},
                        {"deltype", text(q.getColumn(3))},
                        {"price", numfmt::F(price)},
                        {"rating", q.getColumn(5).getInt64()},
                        {"rating_cnt", numfmt::F(count)},
                        {"link", text(q.getColumn(7))},
                        {"prev_date", ""},
                        {"delta_price", "<span class='unit'>0</span>"},
                        {"delta_rank", "<span class='unit'>0</span>"},
                        {"delta_rating_cnt", "<span class='unit'>0</span>"}};
      if (!compare_date.empty()) {
        old.bind(1, keyword);
        old.bind(2, compare_date);
        old.bind(3, text(q.getColumn(8)));
        if (old.executeStep()) {
          // Price and rank are old minus new, so that a drop is positive: 12000 to 10500 gives
          // 1500, and rank 5 to 2 gives 3. The rating count below is new minus old.
          const int64_t price_change = old.getColumn(0).getInt64() - price;
          const int64_t rank_change = old.getColumn(1).getInt64() - rank;
          // This date keeps its year, unlike the dates of the other reports.
          r["prev_date"] = text(old.getColumn(3));
          r["delta_price"] = up_down(price_change, numfmt::F(price_change));
          r["delta_rank"] = up_down(rank_change, std::to_string(rank_change));
          r["delta_rating_cnt"] = count_change(count - old.getColumn(2).getInt64());
        }
        // Runs whether or not a row was found, because the next option binds to the same
        // statement.
        old.reset();
      }
      out.push_back(std::move(r));
    }
    return out;
  });
}

std::vector<Operation> rank_tracking_operations() {
  // The lambda copies the function pointer, since the operation is used after this function has
  // returned.
  auto keyword_op = [](const char* name, Result<ordered_json> (*fn)(const std::string&)) {
    return Operation{
        name, {{"keyword", ""}}, [fn](const OperationArgs& a) { return fn(a.text("keyword")); }};
  };
  return {
      Operation{"rank_keyword",
                {{"keyword", ""}},
                [](const OperationArgs& a) { return rank_keyword(a.text("keyword")); }},
      Operation{"keyword_to_rank",
                {},
                [](const OperationArgs&) -> Result<ordered_json> {
                  ordered_json out = ordered_json::array();
                  for (auto& k : keyword_to_rank()) out.push_back(k);
                  return out;
                }},
      Operation{"is_valid_keyword_to_search",
                {},
                [](const OperationArgs&) -> Result<ordered_json> {
                  return ordered_json(is_valid_keyword_to_search());
                }},
      Operation{"best_rank",
                {{"keyword", ""}, {"days", "60"}},
                [](const OperationArgs& a) -> Result<ordered_json> {
                  // The range is tested on the 64-bit value, before the cast to `int` below could
                  // change it. A bad argument is thrown as an `ArgumentError` instead of being
                  // returned as a store failure.
                  const int64_t days = a.whole("days");
                  if (days < 0 || days > 3650)
                    throw ArgumentError("days must be between 0 and 3650");
                  return best_rank(a.text("keyword"), static_cast<int>(days));
                }},
      keyword_op("opt_ranking_table", opt_ranking_table),
      Operation{"product_keyword_ranks",
                {{"prdcode", ""}},
                [](const OperationArgs& a) { return product_keyword_ranks(a.text("prdcode")); }},
      keyword_op("top10", top10),
      keyword_op("table_keyword_top10", table_keyword_top10),
  };
}

}  // namespace plumaro::keywords
