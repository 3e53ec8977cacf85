/*
 * Works through the due keywords one at a time: the list is read from the store up front, a
 * keyword's result pages are gathered in memory, and only then is its day written in a short
 * transaction. No store connection is open while the storefront is being asked. A keyword that
 * fails is noted in the summary and the loop goes on to the next. The stop flag is looked at
 * between keywords, during pauses and before a request, but not inside a request or a write.
 * run_explorer does not take ExplorerLock itself, so a caller that wants a single instance must
 * hold one around the run.
 */
#include "keywords/ranking_explorer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cerrno>
#include <map>
#include <thread>

#include "common/clock.h"
#include "common/http.h"
#include "keywords/search_page.h"
#include "store/db.h"

namespace plumaro::keywords {
namespace fs = std::filesystem;

namespace {

struct Own {
  std::string prdcode;
};

// The seller's options by option code, from the catalogue the collection keeps. Without a
// catalogue nothing is marked: the ranks are still worth having.
std::map<std::string, Own> own_items(const fs::path& catalogue, const ExplorerOptions& o) {
  std::map<std::string, Own> out;
  std::error_code ec;
  // With the error_code overload a path that cannot be examined counts as absent instead of
  // throwing.
  if (catalogue.empty() || !fs::exists(catalogue, ec)) {
    if (o.progress) o.progress("no catalogue at " + catalogue.string() + ": nothing is marked");
    return out;
  }
  try {
    auto db = store::open_database(catalogue, SQLite::OPEN_READONLY);
    if (!db.tableExists("optlist")) return out;
    // Results are looked up by optcode, so rows without one are of no use. If an optcode occurs
    // twice, the row read last wins.
    SQLite::Statement q(db, "SELECT optcode, prdcode FROM optlist WHERE optcode IS NOT NULL");
    while (q.executeStep()) out[q.getColumn(0).getString()] = {q.getColumn(1).getString()};
  } catch (const std::exception& e) {
    // Rows read before the exception stay in the map and still mark their items.
    if (o.progress) o.progress(std::string("the catalogue cannot be read: ") + e.what());
  }
  return out;
}

std::vector<std::string> due_keywords(SQLite::Database& db, const std::string& today) {
  // The IS NULL test is needed because in SQL a NULL last_check != ? is not true, which would
  // leave out keywords that were never ranked.
  SQLite::Statement q(db,
                      "SELECT keyword FROM search_keyword WHERE last_check IS NULL "
                      "OR last_check != ? ORDER BY keyword");
  q.bind(1, today);
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

// A null stop pointer means the run cannot be asked to stop.
bool stopping(const ExplorerOptions& o) { return o.stop && o.stop->load(); }

// Pauses for the pace, waking early when asked to stop.
void pause(const ExplorerOptions& o) {
  // Sleeps in slices of at most 50 ms so a stop is noticed quickly: a pace of 120 ms sleeps 50, 50
  // and 20. A pace of zero returns at once.
  auto left = o.pace;
  while (left.count() > 0 && !stopping(o)) {
    const auto step = std::min(left, std::chrono::milliseconds(50));
    std::this_thread::sleep_for(step);
    left -= step;
  }
}

// A result with the page it was found on. Its rank is not stored here: write_day derives it from
// the position in the vector, so the order must be kept.
struct Ranked {
  int page = 0;
  SearchItem item;
};

// Every organic result of the keyword up to max_pages, in order. Nothing is kept of a keyword
// whose search did not end normally.
Result<std::vector<Ranked>> search(const std::string& keyword, const ExplorerOptions& o,
                                   bool& first_request) {
  std::vector<Ranked> out;
  for (int page = 1; page <= o.max_pages; ++page) {
    // The flag belongs to run_explorer and is shared by all keywords, so the pause also falls
    // between one keyword's last page and the next one's first.
    if (!first_request) pause(o);
    first_request = false;
    // A stop cuts the pause short, so it is checked again here before another request goes out.
    if (stopping(o)) return fail("stopped");
    http::Request req;
    // Keywords may hold spaces, percent signs or Korean text, which would break the query string
    // unencoded.
    req.url = o.storefront + "/np/search?q=" + http::url_encode(keyword) +
              "&page=" + std::to_string(page) + "&listSize=36";
    req.headers = {{"Accept", "text/html"}, {"Accept-Language", "ko-KR,ko"}};
    http::Response res;
    try {
      res = http::perform(req);
    } catch (const http::TransportError& e) {
      return fail("the storefront cannot be reached", {e.what()});
    }
    if (res.status != 200)
      return fail("the storefront answered " + std::to_string(res.status), {req.url});
    auto parsed = parse_search_page(res.body, o.storefront);
    if (!parsed) return parsed.failure();
    for (auto& it : parsed->items) out.push_back({page, std::move(it)});
    // An empty page ends the search even if it links to a next one. Reaching max_pages is a normal
    // end too, and so is an empty first page, which gives a successful result without rows.
    if (!parsed->has_next || parsed->items.empty()) break;
  }
  return out;
}

// Writes the keyword's day: its rows and its last_check, or nothing. A keyword untracked while
// it was searched gets nothing.
Result<int> write_day(const fs::path& seldb, const std::string& keyword, const std::string& day,
                      const std::vector<Ranked>& rows, const std::map<std::string, Own>& own) {
  auto db = store::open_database(seldb, SQLite::OPEN_READWRITE);
  // IMMEDIATE takes the write lock at the start, so no other connection can untrack the keyword
  // between the check below and the commit. Any return or exception before the commit rolls
  // everything back.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  SQLite::Statement tracked(db, "SELECT COUNT(*) FROM search_keyword WHERE keyword = ?");
  tracked.bind(1, keyword);
  tracked.executeStep();
  if (tracked.getColumn(0).getInt() == 0) return fail("no longer tracked");
  // Clearing the day first makes a repeated write replace its rows instead of adding to them.
  SQLite::Statement clear(db, "DELETE FROM rankings WHERE date = ? AND keyword = ?");
  clear.bind(1, day);
  clear.bind(2, keyword);
  clear.exec();
  SQLite::Statement ins(db,
                        "INSERT INTO rankings (date, keyword, page, deltype, rank, prdcode, "
                        "optcode, dispcode, dispname, price, thumb, link, rating, rating_cnt, "
                        "mine) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  int mine = 0;
  // The rank runs on across pages: if page 1 gave 36 items, the first item of page 2 gets rank 37.
  int rank = 0;
  for (const auto& r : rows) {
    const auto it = own.find(r.item.optcode);
    const bool is_mine = it != own.end();
    mine += is_mine;
    ins.bind(1, day);
    ins.bind(2, keyword);
    ins.bind(3, r.page);
    ins.bind(4, r.item.jet ? "jet" : "direct");
    ins.bind(5, ++rank);
    ins.bind(6, is_mine ? it->second.prdcode : std::string());
    ins.bind(7, r.item.optcode);
    ins.bind(8, r.item.dispcode);
    ins.bind(9, r.item.name);
    ins.bind(10, r.item.price);
    ins.bind(11, r.item.thumb);
    ins.bind(12, r.item.link);
    ins.bind(13, r.item.rating);
    ins.bind(14, r.item.rating_cnt);
    ins.bind(15, is_mine ? "1" : "0");
    ins.exec();
    // The statement must be reset before it can run again for the next row.
    ins.reset();
  }
  SQLite::Statement check(db, "UPDATE search_keyword SET last_check = ? WHERE keyword = ?");
  check.bind(1, day);
  check.bind(2, keyword);
  check.exec();
  tx.commit();
  return mine;
}

}  // namespace

Result<ExplorerSummary> run_explorer(const ExplorerOptions& o) {
  if (o.storefront.empty()) return fail("the storefront address is not set");
  ExplorerSummary summary;
  std::vector<std::string> due;
  try {
    // This connection closes with the try block, before the first search.
    auto db = store::open_database(o.seldb, SQLite::OPEN_READONLY);
    if (!db.tableExists("search_keyword") || !db.tableExists("rankings"))
      return fail("the ranking store has no keyword tables: start Plumaro once to set it up",
                  {o.seldb.string()});
    due = due_keywords(db, clock::today());
  } catch (const std::exception& e) {
    return fail("the ranking store cannot be opened", {o.seldb.string(), e.what()});
  }
  if (due.empty()) return summary;
  const auto own = own_items(o.catalogue, o);
  bool first_request = true;
  for (const auto& keyword : due) {
    if (stopping(o)) break;
    // The day the search starts is the day it is recorded for, also across midnight.
    const std::string day = clock::today();
    auto rows = search(keyword, o, first_request);
    if (!rows) {
      // A search cut short by the stop is not a failure of the keyword, so it stays out of the
      // failed list.
      if (stopping(o)) break;
      summary.failed.push_back(keyword + ": " + rows.failure().text());
      if (o.progress) o.progress("not ranked " + keyword + ": " + rows.failure().text());
      continue;
    }
    try {
      auto mine = write_day(o.seldb, keyword, day, *rows, own);
      // A keyword untracked meanwhile counts as neither ranked nor failed.
      if (!mine) {
        if (o.progress) o.progress("skipped " + keyword + ": " + mine.error());
        continue;
      }
      ++summary.ranked;
      if (o.progress)
        o.progress("ranked " + keyword + ": " + std::to_string(rows->size()) + " results, " +
                   std::to_string(*mine) + " of the seller's");
    } catch (const std::exception& e) {
      // A store error costs only this keyword, whose transaction is rolled back; the following
      // ones are still tried.
      summary.failed.push_back(keyword + ": " + e.what());
      if (o.progress) o.progress("not written " + keyword + ": " + e.what());
    }
  }
  summary.stopped = stopping(o);
  if (o.notifier) o.notifier->send_window_message(run_end_message(summary));
  return summary;
}

// The count of ranked keywords is given even when it is 0. The sentences on failed keywords and on
// a stop are independent, so both can follow it.
std::string run_end_message(const ExplorerSummary& summary) {
  std::string text = "키워드 순위 검색이 끝났습니다. " + std::to_string(summary.ranked) +
                     "개 키워드의 순위를 기록했습니다.";
  if (!summary.failed.empty())
    text += " " + std::to_string(summary.failed.size()) +
            "개 키워드는 검색하지 못해 다음 검색 때 다시 시도합니다.";
  if (summary.stopped) text += " 검색이 중간에 멈춰 남은 키워드는 다음 검색 때 이어서 합니다.";
  return text;
}

ExplorerLock::ExplorerLock(const fs::path& seldb) {
  const fs::path file = seldb.parent_path() / "plumaro-explorer.lock";
  // O_CLOEXEC keeps a program started from this process from inheriting the descriptor and so
  // holding the lock after the explorer has ended.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // LOCK_NB makes a second explorer return at once instead of waiting for the first.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close, which may overwrite it. Only EWOULDBLOCK means another holder;
    // other errors leave both held() and busy() false.
    busy_ = errno == EWOULDBLOCK;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

ExplorerLock::~ExplorerLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace plumaro::keywords
