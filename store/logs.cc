/*
 * Keeps two records in the main store: the log table, from which the next collection and its first
 * day are worked out, and requested_report_name, the reports asked of the portal. Every function
 * opens its own connection. Those that write turn an exception into a failed Status, while those
 * that only read let it reach the caller. Days and moments are compared as text, which gives time
 * order because they are written year first with fixed widths.
 */
#include "store/logs.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/clock.h"
#include "store/db.h"

namespace plumaro::store {
namespace {

std::optional<std::string> last_logdate(SQLite::Database& db, const std::string& action,
                                        const std::string& account) {
  // An aggregate without GROUP BY yields one row even when nothing matches, so a null value is
  // what tells that there is no entry.
  SQLite::Statement q(db, "SELECT max(logdate) FROM log WHERE actionname = ? AND account = ?");
  q.bind(1, action);
  q.bind(2, account);
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

// Local moment with microseconds, the form the request log keeps.
std::string moment_text(clock::TimePoint t) {
  // The remainder is negative for moments before 1970, so a million is added below: -1 becomes
  // .999999. Six digits with leading zeros keep text order equal to time order.
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(us < 0 ? us + 1000000 : us));
  return clock::format_local(t, "%Y-%m-%d %H:%M:%S") + frac;
}

// Requests are answered by the portal for about two hours; older ones are not worth waiting for.
std::string expiry_cutoff() { return moment_text(clock::now() - std::chrono::minutes(114)); }

// The requests on record: those of today, without the jet requests that have expired. A jet
// report's name carries "_jet_". Binds ?1 to today and ?2 to the expiry cutoff.
constexpr const char* kOnRecord =
    "substr(log_time, 1, 10) = ?1 AND NOT (instr(ifnull(report_name, ''), '_jet_') > 0 AND "
    "log_time < ?2)";

}  // namespace

// True when the action is still due today for this account, which includes an action never logged.
bool logCheck(const std::string& action, const std::string& account) {
  auto db = db_conn();
  auto last = last_logdate(db, action, account);
  // A logdate that also carries a time sorts after the bare day, so an entry of today still counts
  // as today's.
  return !last || *last < clock::today();
}

// Adds a row and leaves earlier ones alone; the readers take the latest logdate, so an entry with
// an older date does not move them back.
Status logUpdate(const std::string& account, const std::string& action, const std::string& context,
                 const std::string& logdate) {
  try {
    auto db = db_conn();
    SQLite::Statement q(
        db, "INSERT INTO log (account, actionname, context, logdate) VALUES (?, ?, ?, ?)");
    q.bind(1, account);
    q.bind(2, action);
    q.bind(3, context);
    q.bind(4, logdate);
    q.exec();
    return ok();
  } catch (const std::exception& e) {
    return fail("수집 기록을 남기지 못했습니다.",
                {"collection log entry " + action + " of " + account + ": " + e.what()});
  }
}

// Gives the first day to collect, worked out from the last logged day of the action.
std::string searchFrom(const std::string& action, const std::string& account) {
  auto db = db_conn();
  auto last = last_logdate(db, action, account);
  // Cut to the day, so that the date arithmetic and the text comparison below work on plain days.
  if (last) *last = last->substr(0, 10);
  // These actions reach back over the whole gap since their last entry, however long; the others
  // stop at seven days.
  static const char* full_history[] = {"log_prdinformbyjson2", "log_jetfive", "log_prdinformByJson",
                                       "log_jetcost"};
  if (std::find(std::begin(full_history), std::end(full_history), action) !=
      std::end(full_history)) {
    // Goes one day further back than the last entry: 2024-03-05 gives 2024-03-04.
    return last ? clock::add_days(*last, -1) : "2000-01-01";
  }
  const std::string week_ago = clock::days_before_today(7);
  // The later day wins. With today 2024-03-20, a last entry of 2024-03-05 gives 2024-03-13, and
  // one of 2024-03-18 gives 2024-03-18.
  return last ? std::max(*last, week_ago) : week_ago;
}

Status logging_requested_report_name(const std::string& report_type, const std::string& report_name,
                                     const std::string& report_term, const std::string& account) {
  try {
    auto db = db_conn();
    // The clearing of earlier days and the new row are committed together; if the insert fails,
    // the deleted rows come back.
    SQLite::Transaction tx(db);
    const std::string today = clock::today();
    SQLite::Statement del(db, "DELETE FROM requested_report_name WHERE log_date < ?");
    del.bind(1, today);
    del.exec();
    SQLite::Statement ins(
        db,
        "INSERT INTO requested_report_name (log_date, report_type, report_term, report_name, "
        "account, log_time) VALUES (?, ?, ?, ?, ?, ?)");
    ins.bind(1, today);
    ins.bind(2, report_type);
    ins.bind(3, report_term);
    ins.bind(4, report_name);
    ins.bind(5, account);
    ins.bind(6, moment_text(clock::now()));
    ins.exec();
    tx.commit();
    return ok();
  } catch (const std::exception& e) {
    return fail("보고서 요청 기록을 남기지 못했습니다.",
                {"report request " + report_name + " of " + account + ": " + e.what()});
  }
}

// Deletes what kOnRecord does not accept, so the rows left are the ones is_need_download() and
// return_jet_report_info() can see.
Status remove_stale_requests() {
  try {
    auto db = db_conn();
    // A null log_time needs its own test: the condition would then be null, NOT null is null too,
    // and the row would stay. A jet request made at 10:00 goes once 11:54 has passed; other
    // requests stay until the day changes.
    SQLite::Statement del(db, std::string("DELETE FROM requested_report_name WHERE log_time IS "
                                          "NULL OR NOT (") +
                                  kOnRecord + ")");
    del.bind(1, clock::today());
    del.bind(2, expiry_cutoff());
    del.exec();
    return ok();
  } catch (const std::exception& e) {
    return fail("지난 보고서 요청 기록을 지우지 못했습니다.",
                {std::string("report requests: ") + e.what()});
  }
}

// Removes the requests of this type and account whatever their age, after which
// return_requested_report_info() finds nothing for the pair.
Status forget_requested_reports(const std::string& report_type, const std::string& account) {
  try {
    auto db = db_conn();
    SQLite::Statement q(db,
                        "DELETE FROM requested_report_name WHERE report_type = ? AND account = ?");
    q.bind(1, report_type);
    q.bind(2, account);
    q.exec();
    return ok();
  } catch (const std::exception& e) {
    return fail("보고서 요청 기록을 지우지 못했습니다.",
                {"requests " + report_type + " of " + account + ": " + e.what()});
  }
}

// Returns the newest request of today, the higher rowid deciding between equal times, or a
// value-initialised result when there is none. The jet expiry is not applied here.
RequestedReport return_requested_report_info(const std::string& report_type,
                                             const std::string& account) {
  auto db = db_conn();
  SQLite::Statement q(
      db,
      "SELECT ifnull(report_name, ''), ifnull(report_term, ''), ifnull(account, '') "
      "FROM requested_report_name WHERE report_type = ? AND account = ? "
      "AND substr(log_time, 1, 10) = ? ORDER BY log_time DESC, rowid DESC LIMIT 1");
  q.bind(1, report_type);
  q.bind(2, account);
  q.bind(3, clock::today());
  if (!q.executeStep()) return {};
  return {q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()};
}

// True when no request on record carries this name, under any account or type. A jet report
// therefore needs downloading again once its request has expired.
bool is_need_download(const std::string& report_name) {
  auto db = db_conn();
  SQLite::Statement q(db, std::string("SELECT 1 FROM requested_report_name WHERE ") + kOnRecord +
                              " AND report_name = ?3 LIMIT 1");
  q.bind(1, clock::today());
  q.bind(2, expiry_cutoff());
  q.bind(3, report_name);
  return !q.executeStep();
}

std::vector<std::string> return_jet_report_info(const std::string& report_type,
                                                const std::string& account) {
  // The numbered parameters of kOnRecord take ?1 and ?2, so the conditions added here start at ?3.
  auto db = db_conn();
  SQLite::Statement q(db, std::string("SELECT ifnull(report_term, '') FROM requested_report_name "
                                      "WHERE ") +
                              kOnRecord + " AND report_type = ?3 AND account = ?4 ORDER BY rowid");
  q.bind(1, clock::today());
  q.bind(2, expiry_cutoff());
  q.bind(3, report_type);
  q.bind(4, account);
  std::vector<std::string> terms;
  while (q.executeStep()) terms.push_back(q.getColumn(0).getString());
  return terms;
}

// Looks through all accounts and takes the earliest row still young enough. As no day is compared,
// a request made at 23:30 is still found at 00:30, when kOnRecord would already reject it.
std::optional<std::string> return_jet_report_name(const std::string& report_term) {
  auto db = db_conn();
  // Only a request younger than the expiry is worth waiting for here, whatever its kind.
  SQLite::Statement q(db,
                      "SELECT report_name FROM requested_report_name WHERE report_term = ? "
                      "AND log_time >= ? ORDER BY rowid LIMIT 1");
  q.bind(1, report_term);
  q.bind(2, expiry_cutoff());
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

// The result is the number of the account's options with deltype 'jet'; zero means it has none.
int64_t is_jet_drive(const std::string& account) {
  auto db = db_conn();
  SQLite::Statement q(db, "SELECT count(*) FROM optlist WHERE account = ? AND deltype = 'jet'");
  q.bind(1, account);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

std::optional<std::string> return_jet_start_date(const std::string& account) {
  auto db = db_conn();
  auto last = last_logdate(db, "log_jetfive", account);
  // No value means that today's collection is already logged and there is nothing to start.
  if (last && *last >= clock::today()) return std::nullopt;
  const std::string two_weeks_ago = clock::days_before_today(14);
  // Reaches back two weeks at most: with today 2024-03-20, a last entry of 2024-03-01 gives
  // 2024-03-06, and one of 2024-03-15 gives that day itself.
  return last ? std::max(last->substr(0, 10), two_weeks_ago) : two_weeks_ago;
}

}  // namespace plumaro::store
