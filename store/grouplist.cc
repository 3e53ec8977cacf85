/*
 * Builds the list of ad groups to read again from the adsgroup rows of one account, in rowid
 * order. The base address is required before the store is opened, so a missing setting fails
 * without a connection.
 */
#include "store/grouplist.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/settings.h"
#include "store/db.h"

namespace plumaro::store {

std::vector<std::string> return_grouplist(const std::string& account) {
  std::string base =
      require(settings().ads_base_url, "[portals] ads_base_url", "Refreshing ad groups");
  while (!base.empty() && base.back() == '/') base.pop_back();
  auto db = db_conn();
  // A group with an updatedate but no lastcheck is listed; one with neither is not, since '' > ''
  // is false.
  SQLite::Statement q(db,
                      "SELECT ifnull(campaigncode, ''), groupcode FROM adsgroup WHERE account = ? "
                      "AND groupcode IS NOT NULL AND ifnull(updatedate, '') > ifnull(lastcheck, "
                      "'') ORDER BY rowid");
  q.bind(1, account);
  std::vector<std::string> urls;
  while (q.executeStep()) {
    urls.push_back(base + "/marketing/tetris-api/campaign/" + q.getColumn(0).getString() +
                   "/ad-group/" + q.getColumn(1).getString());
  }
  return urls;
}

}  // namespace plumaro::store
