/*
 * Turns the pending rows of changegroupset into the rows of the change list, and deletes entries
 * picked from that list. The kinds table links the two directions: reading replaces a settype with
 * its label, deleting turns the label back into the settype. The kind's level then decides which
 * columns pick out the rows to delete.
 */
#include "ads/change_list.h"

#include "ads/ad_figures.h"
#include "ads/change_kinds.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/lookups.h"

namespace plumaro::ads {

using nlohmann::ordered_json;

Result<ordered_json> table_changeset_list() {
  const auto campaigns = store::campnameByCampCode();
  const auto groups = store::groupnameByGroupCode();
  auto name = [](const store::TextByKey& m, const std::string& key) {
    auto it = m.find(key);
    return it != m.end() && it->second ? *it->second : std::string();
  };
  auto zero_if_empty = [](const std::string& v) {
    return v.empty() ? ordered_json(0) : ordered_json(v);
  };
  auto db = store::db_conn();
  // IS NOT also compares nulls: a row whose prev is null and toward is "500" is pending, while one
  // with null in both is not.
  SQLite::Statement q(db,
                      "SELECT account, campaigncode, groupcode, settype, applied, keyword, prev,"
                      " toward FROM changegroupset WHERE prev IS NOT toward ORDER BY rowid");
  ordered_json out = ordered_json::array();
  while (q.executeStep()) {
    const auto campaigncode = text_of(q.getColumn(1));
    const auto groupcode = text_of(q.getColumn(2));
    const auto settype = text_of(q.getColumn(3));
    const auto keyword = text_of(q.getColumn(5));
    // A settype outside the table is shown as its raw text.
    const auto kind = kind_of_settype(settype);
    const bool campaign_row = groupcode == kCampaignChange;
    out.push_back({{"account", text_of(q.getColumn(0))},
                   {"campaigncode", campaigncode},
                   {"campaignname", name(campaigns, campaigncode)},
                   {"groupcode", campaign_row ? std::string() : groupcode},
                   {"groupname", campaign_row ? std::string() : name(groups, groupcode)},
                   {"settype", kind ? std::string(kind->label) : settype},
                   {"applied", text_of(q.getColumn(4)) == "fail" ? "적용실패" : ""},
                   {"keyword", keyword == kNotKeyword ? std::string() : keyword},
                   {"prev", zero_if_empty(text_of(q.getColumn(6)))},
                   {"toward", zero_if_empty(text_of(q.getColumn(7)))}});
  }
  return out;
}

Status delete_change_list(const Form& form) {
  auto value = [&](const char* key) {
    auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
  };
  const auto kind = kind_of_label(value("settype"));
  if (!kind) return fail("the change list has no kind \"" + value("settype") + "\"");
  try {
    auto db = store::db_conn();
    // The settype alone would match rows of other campaigns and groups, so each level below must
    // add its own key. A key that matches no row deletes nothing and still answers ok.
    std::string sql = "DELETE FROM changegroupset WHERE settype = ?";
    std::vector<std::string> binds = {std::string(kind->settype)};
    switch (kind->level) {
      case ChangeLevel::kCampaign:
        sql += " AND campaigncode = ? AND groupcode = ?";
        binds.push_back(value("campaigncode"));
        binds.push_back(kCampaignChange);
        break;
      case ChangeLevel::kGroup:
        sql += " AND groupcode = ?";
        binds.push_back(value("groupcode"));
        break;
      case ChangeLevel::kKeyword:
        sql += " AND groupcode = ? AND keyword = ?";
        binds.push_back(value("groupcode"));
        // The keyword is compared in the form transform_string gives, so only rows stored in that
        // form are found.
        binds.push_back(store::transform_string(value("keyword")));
        break;
    }
    SQLite::Statement q(db, sql);
    // SQLite numbers its placeholders from 1, so binds must hold the values in the order the
    // conditions were appended.
    for (size_t i = 0; i < binds.size(); ++i) q.bind(static_cast<int>(i + 1), binds[i]);
    q.exec();
    return ok();
  } catch (const std::exception& e) {
    return fail("the entry could not be dropped from the change list", {e.what()});
  }
}

}  // namespace plumaro::ads
