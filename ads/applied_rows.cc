// Queue rows and campaign values of the applier.
#include "ads/applied_rows.h"

#include <exception>

#include "common/clock.h"
#include "store/db.h"
#include "store/disk_full.h"

namespace plumaro::ads {
namespace {

// The failure of a write of the applier's: on a full disk the seller's words for it, since the
// run's line for the row shows the message only.
Failure write_failure(const std::string& what, const std::exception& e) {
  return fail(store::says_disk_full(e.what()) ? what + ": " + store::kDiskFull : what, {e.what()});
}

}  // namespace

// The function-level try turns anything the store throws into a failed Result, so callers test the
// result instead of catching. Rows marked "fail" are not filtered out, so a later run picks them
// up again.
Result<std::vector<QueuedChange>> pending_changes(const std::string& account) try {
  auto db = store::db_conn();
  // Null prev and toward both count as empty text, so a row with null on one side and "" on the
  // other is not pending. Queue order matters to the applier: when several rows of one kind share
  // a visit, it types the value of the last one.
  SQLite::Statement q(
      db,
      "SELECT account, campaigncode, groupcode, settype, ifnull(applied, ''), "
      "keyword, ifnull(prev, ''), ifnull(toward, '') FROM changegroupset "
      "WHERE account = ? AND ifnull(prev, '') <> ifnull(toward, '') ORDER BY rowid");
  q.bind(1, account);
  std::vector<QueuedChange> out;
  while (q.executeStep()) {
    QueuedChange c;
    // The pointers follow the select list column by column; a change to either needs the same
    // change in the other and in the loop's bound of 8.
    std::string* fields[] = {&c.account, &c.campaigncode, &c.groupcode, &c.settype,
                             &c.applied, &c.keyword,      &c.prev,      &c.toward};
    for (int i = 0; i < 8; ++i) *fields[i] = q.getColumn(i).getString();
    out.push_back(std::move(c));
  }
  return out;
} catch (const std::exception& e) {
  return fail("the change queue could not be read", {e.what()});
}

namespace {

// Fills the first four placeholders, so each statement using it must name campaigncode, groupcode,
// settype and keyword in that order. A further condition, such as toward, starts at 5.
void bind_key(SQLite::Statement& s, const QueuedChange& row) {
  s.bind(1, row.campaigncode);
  s.bind(2, row.groupcode);
  s.bind(3, row.settype);
  s.bind(4, row.keyword);
}

// The history row of an attempt; names are copied from the store as it stands (after the
// read-back's import), so the entry still reads once the group is gone.
void keep(SQLite::Database& db, const QueuedChange& row, const Attempt& a, bool took) {
  // Stays empty when changequeued has no row for the key or holds null there; the history row is
  // written either way.
  std::optional<std::string> queuedat;
  {
    SQLite::Statement q(db,
                        "SELECT queuedat FROM changequeued WHERE campaigncode = ? AND groupcode = ?"
                        " AND settype = ? AND keyword = ?");
    bind_key(q, row);
    if (q.executeStep() && !q.getColumn(0).isNull()) queuedat = q.getColumn(0).getString();
  }
  // Numbered parameters let ?2 and ?3 serve both as stored codes and as lookup keys, so 14 binds
  // fill 16 columns. A name lookup that finds nothing stores null.
  SQLite::Statement s(
      db,
      "INSERT INTO adchangehistory (account, campaigncode, campaignname, groupcode, groupname,"
      " settype, keyword, shown, shownbid, prev, toward, queuedat, appliedat, runid, outcome,"
      " reason) VALUES (?1, ?2, (SELECT campaignname FROM campaign WHERE campaigncode = ?2), ?3,"
      " (SELECT groupname FROM adsgroup WHERE groupcode = ?3), ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11,"
      " ?12, ?13, ?14)");
  s.bind(1, row.account);
  s.bind(2, row.campaigncode);
  s.bind(3, row.groupcode);
  s.bind(4, row.settype);
  s.bind(5, row.keyword);
  // A parameter left unbound is null in SQLite, which is how a value the portal never showed is
  // told apart from an empty one.
  if (a.shown) s.bind(6, *a.shown);
  if (a.shown_bid) s.bind(7, *a.shown_bid);
  s.bind(8, row.prev);
  s.bind(9, row.toward);
  if (queuedat) s.bind(10, *queuedat);
  s.bind(11, clock::now_text());
  s.bind(12, a.run_id);
  s.bind(13, took ? "applied" : "failed");
  s.bind(14, a.reason);
  s.exec();
}

}  // namespace

Status remove_taken(const QueuedChange& row, const Attempt& attempt) try {
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  // Must come before the deletes below, because it reads the queue time from the changequeued row
  // they may remove.
  keep(db, row, attempt, true);
  SQLite::Statement s(db,
                      "DELETE FROM changegroupset WHERE campaigncode = ? AND groupcode = ? AND"
                      " settype = ? AND keyword = ? AND toward = ?");
  bind_key(s, row);
  // If the run applied "500" and the user has since queued "700", this matches nothing and the
  // newer wish survives.
  s.bind(5, row.toward);
  // exec returns the number of rows deleted. With none deleted, the changequeued entry stays too,
  // since it belongs to the wish still waiting.
  if (s.exec() > 0) {
    SQLite::Statement q(db,
                        "DELETE FROM changequeued WHERE campaigncode = ? AND groupcode = ? AND"
                        " settype = ? AND keyword = ?");
    bind_key(q, row);
    q.exec();
  }
  // An exception before this point destroys the transaction uncommitted, which rolls back the
  // history row along with the deletes.
  tx.commit();
  return ok();
} catch (const std::exception& e) {
  return write_failure("the change queue could not be written: removing a change that took", e);
}

Status mark_failed(const QueuedChange& row, const Attempt& attempt) try {
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  SQLite::Statement s(db,
                      "UPDATE changegroupset SET applied = 'fail' WHERE campaigncode = ? AND"
                      " groupcode = ? AND settype = ? AND keyword = ? AND toward = ?");
  bind_key(s, row);
  // A wish changed during the run is not marked as failed; the attempt still goes into the
  // history.
  s.bind(5, row.toward);
  s.exec();
  keep(db, row, attempt, false);
  tx.commit();
  return ok();
} catch (const std::exception& e) {
  return write_failure("the change queue could not be written: marking a change that did not take",
                       e);
}

// Length has to be compared first: as plain text "999" sorts after "1000", yet 1000 is the larger
// code.
Result<std::optional<std::string>> readback_group(const std::string& campaigncode) try {
  auto db = store::db_conn();
  // Codes are decimal text: the largest is the longest, then the last in text order.
  SQLite::Statement q(db,
                      "SELECT groupcode FROM adsgroup WHERE campaigncode = ? "
                      "ORDER BY length(groupcode) DESC, groupcode DESC LIMIT 1");
  q.bind(1, campaigncode);
  // No group is a successful but empty answer, which the applier reports differently from a failed
  // read.
  if (!q.executeStep()) return std::optional<std::string>();
  return std::optional<std::string>(q.getColumn(0).getString());
} catch (const std::exception& e) {
  return fail("the ad groups could not be read", {e.what()});
}

// An absent name or budget leaves its column untouched. A campaign code the store does not hold
// updates no row and still returns ok.
Status store_campaign(const std::string& campaigncode, const std::optional<std::string>& name,
                      const std::optional<int64_t>& budget) try {
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  if (name) {
    SQLite::Statement s(db, "UPDATE campaign SET campaignname = ? WHERE campaigncode = ?");
    s.bind(1, *name);
    s.bind(2, campaigncode);
    s.exec();
  }
  if (budget) {
    SQLite::Statement s(db, "UPDATE campaign SET budget = ? WHERE campaigncode = ?");
    s.bind(1, *budget);
    s.bind(2, campaigncode);
    s.exec();
  }
  tx.commit();
  return ok();
} catch (const std::exception& e) {
  return write_failure("the campaign could not be stored", e);
}

}  // namespace plumaro::ads
