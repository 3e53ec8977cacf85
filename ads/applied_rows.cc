// Queue rows and campaign values of the applier.
#include "ads/applied_rows.h"

#include <exception>

#include "store/db.h"

namespace plumaro::ads {

Result<std::vector<QueuedChange>> pending_changes(const std::string& account) try {
  auto db = store::db_conn();
  SQLite::Statement q(
      db,
      "SELECT account, campaigncode, groupcode, settype, ifnull(applied, ''), "
      "keyword, ifnull(prev, ''), ifnull(toward, '') FROM changegroupset "
      "WHERE account = ? AND ifnull(prev, '') <> ifnull(toward, '') ORDER BY rowid");
  q.bind(1, account);
  std::vector<QueuedChange> out;
  while (q.executeStep()) {
    QueuedChange c;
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

Status write_row(const char* sql, const QueuedChange& row, const char* what) try {
  auto db = store::db_conn();
  SQLite::Statement s(db, sql);
  s.bind(1, row.campaigncode);
  s.bind(2, row.groupcode);
  s.bind(3, row.settype);
  s.bind(4, row.keyword);
  s.bind(5, row.toward);
  s.exec();
  return ok();
} catch (const std::exception& e) {
  return fail(std::string("the change queue could not be written: ") + what, {e.what()});
}

}  // namespace

Status remove_taken(const QueuedChange& row) {
  return write_row(
      "DELETE FROM changegroupset WHERE campaigncode = ? AND groupcode = ? AND settype = ? AND "
      "keyword = ? AND toward = ?",
      row, "removing a change that took");
}

Status mark_failed(const QueuedChange& row) {
  return write_row(
      "UPDATE changegroupset SET applied = 'fail' WHERE campaigncode = ? AND groupcode = ? AND "
      "settype = ? AND keyword = ? AND toward = ?",
      row, "marking a change that did not take");
}

Result<std::optional<std::string>> readback_group(const std::string& campaigncode) try {
  auto db = store::db_conn();
  // Codes are decimal text: the largest is the longest, then the last in text order.
  SQLite::Statement q(db,
                      "SELECT groupcode FROM adsgroup WHERE campaigncode = ? "
                      "ORDER BY length(groupcode) DESC, groupcode DESC LIMIT 1");
  q.bind(1, campaigncode);
  if (!q.executeStep()) return std::optional<std::string>();
  return std::optional<std::string>(q.getColumn(0).getString());
} catch (const std::exception& e) {
  return fail("the ad groups could not be read", {e.what()});
}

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
  return fail("the campaign could not be stored", {e.what()});
}

}  // namespace plumaro::ads
