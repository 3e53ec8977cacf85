#include "importers/ads_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

#include "common/clock.h"
#include "common/money.h"
#include "common/numfmt.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/lookups.h"
#include "store/rollup_batch.h"
#include "store/schema.h"
#include "workbook/table.h"

namespace plumaro::importers {

using nlohmann::json;

namespace {

std::string first10(const json& value, const std::string& where) {
  if (!value.is_string()) throw std::invalid_argument(where + ": not a date text: " + value.dump());
  return value.get<std::string>().substr(0, 10);
}

json zero_if_null(const json& value) { return value.is_null() ? json(0) : value; }

std::string upper(std::string text) {
  for (auto& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// An upsert of a table written from the schema's column list: every column of the table but
// `skipped`, each bound by name from a row given as column -> value; on a conflict of the table's
// key every written column but the key and `kept` (values first seen) takes the new value.
class Upsert {
 public:
  Upsert(SQLite::Database& db, const char* table, const std::set<std::string>& skipped,
         const std::set<std::string>& kept)
      : statement_(db, sql(table, skipped, kept, columns_)) {}

  // Writes one row; a column of the statement that the row lacks is a programming error.
  void write(const json& row) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      auto it = row.find(columns_[i]);
      if (it == row.end()) throw std::logic_error("the row lacks the column " + columns_[i]);
      bind_json(statement_, static_cast<int>(i) + 1, *it);
    }
    statement_.exec();
    statement_.reset();
  }

 private:
  static std::string sql(const char* name, const std::set<std::string>& skipped,
                         const std::set<std::string>& kept, std::vector<std::string>& columns) {
    const store::Table* table = store::find_table(name);
    if (table == nullptr) throw std::logic_error(std::string("no table ") + name);
    std::string names, values, updates;
    for (const auto& c : table->columns) {
      if (skipped.count(c.name)) continue;
      columns.push_back(c.name);
      const std::string q = store::quote_ident(c.name);
      names += (names.empty() ? "" : ", ") + q;
      values += values.empty() ? "?" : ", ?";
      const auto& key = table->primary_key;
      if (kept.count(c.name) || std::find(key.begin(), key.end(), c.name) != key.end()) continue;
      updates += (updates.empty() ? "" : ", ") + q + " = excluded." + q;
    }
    std::string conflict;
    for (const auto& k : table->primary_key)
      conflict += (conflict.empty() ? "" : ", ") + store::quote_ident(k);
    return "INSERT INTO " + store::quote_ident(name) + " (" + names + ") VALUES (" + values +
           ") ON CONFLICT (" + conflict + ") DO UPDATE SET " + updates;
  }

  std::vector<std::string> columns_;  // before statement_: sql() fills it
  SQLite::Statement statement_;
};

size_t characters(std::string_view text) {
  size_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Campaign list.

namespace {

struct CampaignGroup {
  std::string code;
  json name, bidtype, pricingtype, pricing, keywordtargeting, smarttype, smartpricing, selection,
      version, isactive;
  json roastarget;
  std::string startdate, updatedate;
};

struct ListedCampaign {
  std::string code;
  json name, isactive, type, vendortype, targettype, roastarget, budget;
  std::string startdate, updatedate;
  int isai = 0;
  std::vector<CampaignGroup> groups;
};

CampaignGroup read_group(const json& x, const std::string& where) {
  CampaignGroup grp;
  grp.code = json_code(member(x, "id", where));
  grp.name = member(x, "name", where);
  grp.bidtype = member(x, "bidType", where);
  grp.roastarget = zero_if_null(member(x, "roasTarget", where));
  grp.pricingtype = member(x, "pricingType", where);
  grp.pricing = member(x, "pricing", where);
  grp.keywordtargeting = member(x, "keywordTargeting", where);
  grp.smarttype = member(x, "smartTargetingPricingType", where);
  grp.smartpricing = member(x, "smartTargetingPricing", where);
  grp.selection = member(x, "adSelectionType", where);
  grp.startdate = first10(member(x, "createdAt", where), where + ", createdAt");
  grp.updatedate = first10(member(x, "updatedAt", where), where + ", updatedAt");
  grp.version = member(x, "version", where);
  grp.isactive = member(x, "isActive", where);
  return grp;
}

// The `i`-th campaign of the list (from 0) with its groups; throws naming the campaign and field.
ListedCampaign read_campaign(const json& c, size_t i) {
  std::string where = "campaign " + std::to_string(i + 1);
  ListedCampaign k;
  k.code = json_code(member(c, "id", where));
  where += " (id " + k.code + ")";
  k.name = member(c, "name", where);
  k.startdate = first10(member(c, "startDate", where), where + ", startDate");
  k.isactive = member(c, "isActive", where);
  k.type = member(c, "campaignType", where);
  k.vendortype = c["vendorType"];
  k.targettype = member(c, "targetType", where);
  k.roastarget = c.contains("roasTarget") ? c["roasTarget"] : json(0);
  k.budget = member(c, "budget", where);
  k.updatedate = first10(member(c, "updatedAt", where), where + ", updatedAt");
  if (const auto it = c.find("creationContext"); it != c.end() && !it->is_null()) {
    const std::string context = it->is_string() ? it->get<std::string>() : it->dump();
    k.isai = context.find("AUTO_PRODUCT_SELECTION") != std::string::npos ? 1 : 0;
  }
  const auto& groups = member(c, "groupList", where);
  if (!groups.is_array()) throw std::invalid_argument(where + ": groupList is not a list");
  for (size_t g = 0; g < groups.size(); ++g)
    k.groups.push_back(read_group(groups[g], where + ", group " + std::to_string(g + 1)));
  return k;
}

void write_campaigns(SQLite::Database& db, const std::vector<ListedCampaign>& list,
                     const std::string& account, const std::string& today) {
  SQLite::Transaction tx(db);
  // A campaign seen again keeps its start, kind and vendor type.
  Upsert up(db, "campaign", {}, {"account", "startdate", "campaigntype", "vendortype"});
  for (const auto& k : list)
    up.write({{"account", account},
              {"campaigncode", k.code},
              {"campaignname", k.name},
              {"startdate", k.startdate},
              {"isactive", k.isactive},
              {"campaigntype", k.type},
              {"vendortype", k.vendortype},
              {"targettype", k.targettype},
              {"roastarget", zero_if_null(k.roastarget)},
              {"budget", k.budget},
              {"updatedate", k.updatedate},
              {"last_check", today},
              {"is_deleted", today}});
  tx.commit();
}

void write_groups(SQLite::Database& db, const std::vector<ListedCampaign>& list,
                  const std::string& account, const std::string& today) {
  SQLite::Transaction tx(db);
  // A group seen again keeps its account, campaign and start; its last check is the
  // collection's to write.
  Upsert grp(db, "adsgroup", {"lastcheck"}, {"account", "campaigncode", "startdate"});
  for (const auto& k : list)
    for (const auto& g : k.groups)
      grp.write({{"account", account},
                 {"campaigncode", k.code},
                 {"groupcode", g.code},
                 {"groupname", g.name},
                 {"isai", k.isai},
                 {"bidtype", g.bidtype},
                 {"roastarget", g.roastarget},
                 {"pricingtype", g.pricingtype},
                 {"pricing", g.pricing},
                 {"keywordtargeting", g.keywordtargeting},
                 {"smarttargetingpricingtype", g.smarttype},
                 {"smarttargetingpricing", g.smartpricing},
                 {"adsselectiontype", g.selection},
                 {"startdate", g.startdate},
                 {"updatedate", g.updatedate},
                 {"version", g.version},
                 {"isactive", g.isactive},
                 {"is_deleted", today}});
  tx.commit();
}

}  // namespace

Status campaign(const json& campaigns, const std::string& account) {
  try {
    if (!campaigns.is_array()) throw std::invalid_argument("the campaign list is not a JSON array");
    const std::string today = clock::today();
    std::vector<ListedCampaign> list;
    for (size_t i = 0; i < campaigns.size(); ++i) {
      // Only the seller's own (3P) campaigns are kept.
      if (member(campaigns[i], "vendorType", "campaign " + std::to_string(i + 1)) != "3P") continue;
      list.push_back(read_campaign(campaigns[i], i));
    }
    auto db = store::db_conn();
    if (!list.empty()) {
      write_campaigns(db, list, account, today);
      write_groups(db, list, account, today);
    }
    return ok();
  } catch (const std::exception& e) {
    return fail("캠페인 목록을 가져오지 못했습니다.", {std::string("campaign list: ") + e.what()});
  }
}

// ---------------------------------------------------------------------------------------------
// Group detail.

Status adsgroupupdate(const json& detail, const std::string& account) try {
  const std::string where = "group detail";
  const std::string campcode =
      json_code(member(member(detail, "campaign", where), "id", where + ", campaign"));
  const auto& group = member(detail, "adGroup", where);
  const std::string gwhere = where + ", adGroup";
  const std::string groupcode = json_code(member(group, "adNodeId", gwhere));
  const json name = member(group, "name", gwhere);
  const json roas = zero_if_null(member(group, "roasTarget", gwhere));
  const json price = member(group, "price", gwhere);
  const json& target_type = member(group, "targetKeywordType", gwhere);
  const json targeting =
      target_type.is_string() ? json(upper(target_type.get<std::string>())) : target_type;
  const json smart = member(group, "smartTargetingPrice", gwhere);

  struct Keyword {
    std::string text;
    json type, pricing;
  };
  std::vector<Keyword> keywords;
  std::unordered_set<std::string> seen;
  const auto& kws = member(group, "keywords", gwhere);
  if (!kws.is_array()) throw std::invalid_argument(gwhere + ": keywords is not a list");
  for (size_t i = 0; i < kws.size(); ++i) {
    const std::string kwhere = gwhere + ", keyword " + std::to_string(i + 1);
    const auto& text = member(kws[i], "keyword", kwhere);
    if (!text.is_string()) throw std::invalid_argument(kwhere + ": keyword is not a text");
    Keyword k{store::transform_string(text.get<std::string>()), member(kws[i], "type", kwhere),
              member(kws[i], "pricing", kwhere)};
    if (!seen.insert(k.text).second) continue;  // the first of equal keywords wins
    keywords.push_back(std::move(k));
  }
  std::vector<std::string> options;
  const auto& ads = member(group, "ads", gwhere);
  if (!ads.is_array()) throw std::invalid_argument(gwhere + ": ads is not a list");
  for (size_t i = 0; i < ads.size(); ++i) {
    options.push_back(
        json_code(member(ads[i], "vendorItemId", gwhere + ", ad " + std::to_string(i + 1))));
  }

  const auto prd_by_opt = store::prdCodeByOpt(account);
  const std::string today = clock::today();
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  {
    SQLite::Statement up(
        db,
        "UPDATE adsgroup SET groupname = ?, roastarget = ?, keywordtargeting = ?, "
        "smarttargetingpricing = ?, pricing = ?, is_deleted = ? WHERE groupcode = ?");
    bind_json(up, 1, name);
    bind_json(up, 2, roas);
    bind_json(up, 3, targeting);
    bind_json(up, 4, smart);
    bind_json(up, 5, price);
    up.bind(6, today);
    up.bind(7, groupcode);
    up.exec();
  }
  {
    SQLite::Statement del(db, "DELETE FROM keyword WHERE groupcode = ?");
    del.bind(1, groupcode);
    del.exec();
    SQLite::Statement ins(
        db,
        "INSERT INTO keyword (account, keyword, campaigncode, groupcode, type, pricing) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    for (const auto& k : keywords) {
      ins.bind(1, account);
      ins.bind(2, k.text);
      ins.bind(3, campcode);
      ins.bind(4, groupcode);
      bind_json(ins, 5, k.type);
      bind_json(ins, 6, k.pricing);
      ins.exec();
      ins.reset();
    }
  }
  {
    SQLite::Statement del(db, "DELETE FROM groupprdlist WHERE groupcode = ?");
    del.bind(1, groupcode);
    del.exec();
    SQLite::Statement ins(
        db,
        "INSERT OR IGNORE INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode) "
        "VALUES (?, ?, ?, ?, ?)");
    for (const auto& opt : options) {
      const auto it = prd_by_opt.find(opt);
      const bool known = it != prd_by_opt.end() && it->second && !it->second->empty();
      ins.bind(1, account);
      ins.bind(2, campcode);
      ins.bind(3, groupcode);
      ins.bind(4, known ? *it->second : std::string(kUnknownCode));
      ins.bind(5, opt);
      ins.exec();
      ins.reset();
    }
  }
  {
    SQLite::Statement up(db, "UPDATE adsgroup SET lastcheck = ? WHERE groupcode = ?");
    up.bind(1, today);
    up.bind(2, groupcode);
    up.exec();
  }
  tx.commit();
  return ok();
} catch (const std::exception& e) {
  return fail("광고그룹 정보를 가져오지 못했습니다.", {e.what()});
}

// ---------------------------------------------------------------------------------------------
// Campaigns and groups the portal no longer lists.

Status delete_deleted_campaign(const std::string& account) try {
  const std::string today = clock::today();
  auto db = store::db_conn();
  SQLite::Transaction tx(db);
  const char* kGone =
      "SELECT groupcode FROM adsgroup WHERE account = ?1 AND COALESCE(is_deleted, '') <> ?2";
  for (const char* table : {"groupprdlist", "keyword"}) {
    SQLite::Statement del(
        db, std::string("DELETE FROM ") + table + " WHERE groupcode IN (" + kGone + ")");
    del.bind(1, account);
    del.bind(2, today);
    del.exec();
  }
  SQLite::Statement groups(
      db, "DELETE FROM adsgroup WHERE account = ?1 AND COALESCE(is_deleted, '') <> ?2");
  groups.bind(1, account);
  groups.bind(2, today);
  groups.exec();
  SQLite::Statement camps(
      db, "DELETE FROM campaign WHERE account = ?1 AND COALESCE(is_deleted, '') <> ?2");
  camps.bind(1, account);
  camps.bind(2, today);
  camps.exec();
  tx.commit();
  return ok();
} catch (const std::exception& e) {
  return fail("포털에서 삭제된 캠페인을 정리하지 못했습니다.", {e.what()});
}

// ---------------------------------------------------------------------------------------------
// Ad report workbook.

std::string_view result_word(const Result<AdsReport>& result) {
  if (!result) return "false";
  return result->has_yesterday ? "true" : "not_yesterday";
}

namespace {

enum Field {
  kDate,
  kBidType,
  kSellType,
  kAdType,
  kCampCode,
  kCampName,
  kGroupName,
  kExeOpt,
  kSoldOpt,
  kChannel,
  kKeyword,
  kImpressions,
  kClicks,
  kCost,
  kOrders1,
  kRevenue1,
  kOrders14,
  kRevenue14,
  kFieldCount
};

constexpr std::array<const char*, kFieldCount> kKoreanHeaders = {"날짜",
                                                                 "과금방식",
                                                                 "판매방식",
                                                                 "광고유형",
                                                                 "캠페인 ID",
                                                                 "캠페인명",
                                                                 "광고그룹",
                                                                 "광고집행 옵션ID",
                                                                 "광고전환매출발생 옵션ID",
                                                                 "광고 노출 지면",
                                                                 "키워드",
                                                                 "노출수",
                                                                 "클릭수",
                                                                 "광고비",
                                                                 "총 판매수량(1일)",
                                                                 "총 전환매출액(1일)",
                                                                 "총 판매수량(14일)",
                                                                 "총 전환매출액(14일)"};
constexpr std::array<const char*, kFieldCount> kEnglishHeaders = {
    "Date",
    "Price type",
    "Vendor Type",
    "AD Type",
    "Campaign ID",
    "Campaign Name",
    "AD Group",
    "Advertised option ID",
    "Sold product ID",
    "Placement",
    "Keyword",
    "Impressions",
    "Clicks",
    "Ad cost",
    "Total Orders(1 day)",
    "Total conversion revenue(1 day)",
    "Total Orders(14 days)",
    "Total conversion revenue(14 days)"};

std::optional<std::array<uint32_t, kFieldCount>> layout_columns(
    const xlsx::Table& t, const std::array<const char*, kFieldCount>& names) {
  std::array<uint32_t, kFieldCount> cols{};
  for (size_t i = 0; i < names.size(); ++i) {
    const auto c = t.find_column(names[i]);
    if (!c) return std::nullopt;
    cols[i] = *c;
  }
  return cols;
}

const std::string kUnnamedGroup = "미확인그룹";

// The distinct texts of one report column, numbered in order of first appearance. Rows keep
// numbers instead of texts; a text's storage never moves once it is in.
class Texts {
 public:
  uint32_t id(std::string text) {
    if (const auto it = ids_.find(text); it != ids_.end()) return it->second;
    const auto id = static_cast<uint32_t>(texts_.size());
    texts_.push_back(std::move(text));
    ids_.emplace(texts_.back(), id);
    return id;
  }
  const std::string& operator[](uint32_t id) const { return texts_[id]; }
  std::optional<uint32_t> find(std::string_view text) const {
    const auto it = ids_.find(text);
    return it != ids_.end() ? std::optional(it->second) : std::nullopt;
  }
  size_t size() const { return texts_.size(); }
  // The place of every text in byte order, by its number.
  std::vector<uint32_t> ranks() const {
    std::vector<uint32_t> order(texts_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return texts_[a] < texts_[b]; });
    std::vector<uint32_t> rank(order.size());
    for (uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
  }

 private:
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

// A set of 64-bit keys (pairs of numbers) without a node per key: open addressing, linear probing.
class KeySet {
 public:
  // True when `key` was not in the set yet.
  bool insert(uint64_t key) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == kFree) {
        slots_[i] = key;
        ++size_;
        return true;
      }
      if (slots_[i] == key) return false;
    }
  }
  bool contains(uint64_t key) const {
    if (slots_.empty()) return false;
    for (size_t i = slot(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == kFree) return false;
      if (slots_[i] == key) return true;
    }
  }

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};  // two numbers below 2^32 - 1 never make it
  size_t slot(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
  }
  void grow() {
    std::vector<uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, kFree);
    shift_ = 64 - std::countr_zero(slots_.size());
    size_ = 0;
    for (const uint64_t key : old) {
      if (key != kFree) insert(key);
    }
  }
  std::vector<uint64_t> slots_;
  size_t size_ = 0;
  int shift_ = 64;
};

// Two numbers of texts as one key.
uint64_t pair_key(uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; }

struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The text a report column keeps for a cell: codes cut at their decimal point, an empty cell as
// "0", keywords in their compared form. An empty group name stays empty here (the row has no
// group).
std::string column_text(int field, std::string text) {
  if (field == kCampCode || field == kExeOpt || field == kSoldOpt) text = cut_code(std::move(text));
  if (field == kGroupName) return text;
  if (text.empty()) text = "0";
  if (field == kKeyword) {
    text = store::transform_string(text);
    if (text.empty()) text = "0";
  }
  return text;
}

// Numbers by text without a node per text: open addressing over the texts' hashes, linear
// probing, so a look-up is one hash and mostly one compare.
class TextIndex {
 public:
  std::optional<uint32_t> find(std::string_view text) const {
    if (slots_.empty()) return std::nullopt;
    const size_t h = std::hash<std::string_view>{}(text);
    for (size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.key == kFree) return std::nullopt;
      if (s.hash == h && keys_[s.key] == text) return s.id;
    }
  }
  // Adds a text that is not in the index yet.
  void add(std::string_view text, uint32_t id) {
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    keys_.emplace_back(text);
    place({std::hash<std::string_view>{}(text), static_cast<uint32_t>(keys_.size() - 1), id});
  }

 private:
  static constexpr uint32_t kFree = ~uint32_t{0};
  struct Slot {
    size_t hash;
    uint32_t key, id;
  };
  void place(const Slot& slot) {
    size_t i = slot.hash & mask_;
    while (slots_[i].key != kFree) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{0, kFree, 0});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.key != kFree) place(s);
    }
  }
  std::vector<std::string> keys_;
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// One text column of the report: the number of a cell's kept text. Cells whose text is as the
// file writes it (texts, plain numbers) are looked up by that text, the rest are converted first.
class Column {
 public:
  explicit Column(int field) : field_(field) {}
  uint32_t id(const xlsx::Cell& cell) {
    const bool as_written =
        cell.type == xlsx::CellType::kString ||
        (cell.type == xlsx::CellType::kNumber && !cell.is_date && !cell.text.empty() &&
         std::none_of(cell.text.begin(), cell.text.end(),
                      [](char c) { return c == 'e' || c == 'E'; }));
    if (!as_written) return texts.id(column_text(field_, xlsx::cell_text(cell)));
    // Most columns repeat the cell above (one bid type, a campaign's rows together): a compare
    // instead of a hash.
    if (has_last_ && cell.text == last_) return last_id_;
    uint32_t id;
    if (const auto known = by_cell_.find(cell.text)) {
      id = *known;
    } else {
      id = texts.id(column_text(field_, cell.text));
      by_cell_.add(cell.text, id);
    }
    last_ = cell.text;
    last_id_ = id;
    has_last_ = true;
    return id;
  }
  Texts texts;

 private:
  int field_;
  TextIndex by_cell_;
  std::string last_;
  uint32_t last_id_ = 0;
  bool has_last_ = false;
};

// A row of the report after summing: the numbers of its texts (kDate .. kKeyword) and its figures.
struct Summed {
  std::array<uint32_t, kImpressions> id{};
  double impressions = 0, clicks = 0, cost = 0, orders1 = 0, revenue1 = 0, orders14 = 0,
         revenue14 = 0;
};

using Ids = std::array<uint32_t, kImpressions>;

// The row of every key of texts seen so far, without a node per key: open addressing, linear
// probing over row numbers.
class RowIndex {
 public:
  // The row of `ids` in `rows`, appended when new.
  size_t find_or_add(const Ids& ids, std::vector<Summed>& rows);

 private:
  static constexpr uint32_t kFree = ~uint32_t{0};
  static uint64_t hash(const Ids& ids) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const uint32_t v : ids) h = (h ^ v) * 0x100000001b3ULL;
    return h ^ (h >> 29);
  }
  void grow(const std::vector<Summed>& rows);
  std::vector<uint32_t> slots_;
};

size_t RowIndex::find_or_add(const Ids& ids, std::vector<Summed>& rows) {
  if ((rows.size() + 1) * 2 > slots_.size()) grow(rows);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash(ids) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == kFree) {
      slots_[i] = static_cast<uint32_t>(rows.size());
      rows.push_back({.id = ids});
      return rows.size() - 1;
    }
    if (rows[slots_[i]].id == ids) return slots_[i];
  }
}

void RowIndex::grow(const std::vector<Summed>& rows) {
  slots_.assign(slots_.empty() ? 8192 : slots_.size() * 2, kFree);
  const size_t mask = slots_.size() - 1;
  for (uint32_t r = 0; r < rows.size(); ++r) {
    size_t i = hash(rows[r].id) & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = r;
  }
}

// A read of many rows through SQLite's own interface: no shared handle per column read, texts as
// views into the row. The texts bound must outlive the query.
class RawQuery {
 public:
  RawQuery(SQLite::Database& db, const std::string& sql,
           std::initializer_list<const std::string*> texts)
      : db_(db.getHandle()), q_(nullptr, sqlite3_finalize) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      throw SQLite::Exception(db_);
    }
    q_.reset(raw);
    int index = 0;
    for (const std::string* text : texts) {
      if (sqlite3_bind_text(raw, ++index, text->data(), static_cast<int>(text->size()),
                            SQLITE_STATIC) != SQLITE_OK)
        throw SQLite::Exception(db_);
    }
  }
  // True while there is a row.
  bool step() {
    const int rc = sqlite3_step(q_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) throw SQLite::Exception(db_, rc);
    return false;
  }
  sqlite3_stmt* get() const { return q_.get(); }
  int type(int column) const { return sqlite3_column_type(q_.get(), column); }
  int64_t whole(int column) const { return sqlite3_column_int64(q_.get(), column); }
  // A text column's value; nullopt when it holds no text.
  std::optional<std::string_view> text(int column) const {
    if (type(column) != SQLITE_TEXT) return std::nullopt;
    return view(q_.get(), column);
  }
  static std::string_view view(sqlite3_stmt* q, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, column));
    return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(q, column)))
                : std::string_view();
  }

 private:
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> q_;
};

// The ad figures of total from the report's rows just written, when they are all the rows of the
// account's report days: per day and advertised option with a delivery type, the sums of the
// rows, in day and option order, as the sum over adsreport gives them; the account's other rows
// of those days get zero ad figures. Rows that already hold their figures are not written again.
// False, with nothing written, when a figure is not stored as a whole number or a sum leaves the
// integers: the sum over adsreport does those.
bool rewrite_totals(SQLite::Database& db, const std::string& account,
                    const std::vector<const Summed*>& written, const Texts& days,
                    const Texts& options, const std::string& first_day,
                    const std::string& last_day) {
  struct Option {
    std::optional<std::string> prdcode;
    std::string deltype;
  };
  std::unordered_map<std::string, Option> by_code;
  {
    SQLite::Statement q(
        db,
        "SELECT optcode, prdcode, deltype, typeof(prdcode) = 'blob' OR typeof(deltype) = 'blob' "
        "FROM optlist WHERE account = ? AND deltype IS NOT NULL AND deltype <> '' "
        "AND typeof(optcode) = 'text'");
    q.bind(1, account);
    while (q.executeStep()) {
      if (q.getColumn(3).getInt() != 0) return false;
      Option o;
      if (!q.getColumn(1).isNull()) o.prdcode = q.getColumn(1).getString();
      o.deltype = q.getColumn(2).getString();
      by_code.emplace(q.getColumn(0).getString(), std::move(o));
    }
  }
  std::vector<const Option*> option_of(options.size(), nullptr);
  for (uint32_t i = 0; i < options.size(); ++i) {
    if (const auto it = by_code.find(options[i]); it != by_code.end()) option_of[i] = &it->second;
  }
  struct Sum {
    uint32_t day, option;
    int64_t cost = 0, amount = 0, orders = 0, impressions = 0, clicks = 0;
    bool stored = false;  // total holds these figures already
  };
  std::vector<Sum> sums;
  std::unordered_map<uint64_t, size_t> at;
  for (const Summed* s : written) {
    const uint32_t option = s->id[kExeOpt];
    if (!option_of[option]) continue;
    const auto [it, fresh] = at.try_emplace(pair_key(s->id[kDate], option), sums.size());
    if (fresh) sums.push_back({.day = s->id[kDate], .option = option});
    auto& sum = sums[it->second];
    const std::pair<int64_t*, double> figures[] = {{&sum.cost, s->cost},
                                                   {&sum.amount, s->revenue14},
                                                   {&sum.orders, s->orders14},
                                                   {&sum.impressions, s->impressions},
                                                   {&sum.clicks, s->clicks}};
    for (const auto& [total, value] : figures) {
      const auto whole = bound_integer(value);
      if (!whole || __builtin_add_overflow(*total, *whole, total)) return false;
    }
  }
  std::vector<int64_t> cleared;
  {
    RawQuery q(db,
               "SELECT rowid, orderdate, optcode, adscost, adsorderamount, adsorderq, "
               "impressioncnt, clickcnt FROM total WHERE account = ? AND orderdate BETWEEN ? AND ?",
               {&account, &first_day, &last_day});
    auto holds = [&](const std::array<int64_t, 5>& figures) {
      for (int k = 0; k < 5; ++k) {
        if (q.type(3 + k) != SQLITE_INTEGER || q.whole(3 + k) != figures[static_cast<size_t>(k)])
          return false;
      }
      return true;
    };
    while (q.step()) {
      const auto day_text = q.text(1);
      const auto option_text = q.text(2);
      const auto day = day_text ? days.find(*day_text) : std::nullopt;
      const auto option = option_text ? options.find(*option_text) : std::nullopt;
      const auto it = day && option ? at.find(pair_key(*day, *option)) : at.end();
      if (it != at.end()) {
        Sum& sum = sums[it->second];
        sum.stored = holds({sum.cost, sum.amount, sum.orders, sum.impressions, sum.clicks});
      } else if (!holds({0, 0, 0, 0, 0})) {
        cleared.push_back(q.whole(0));
      }
    }
  }
  {
    SQLite::Statement clear(
        db,
        "UPDATE total SET adscost = 0, impressioncnt = 0, clickcnt = 0, adsorderq = 0, "
        "adsorderamount = 0 WHERE rowid = ?");
    for (const int64_t rowid : cleared) {
      clear.bind(1, rowid);
      clear.exec();
      clear.reset();
    }
  }
  std::erase_if(sums, [](const Sum& sum) { return sum.stored; });
  const auto day_rank = days.ranks();
  const auto option_rank = options.ranks();
  std::sort(sums.begin(), sums.end(), [&](const Sum& a, const Sum& b) {
    if (a.day != b.day) return day_rank[a.day] < day_rank[b.day];
    return option_rank[a.option] < option_rank[b.option];
  });
  write_rows(db,
             "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, adscost, "
             "adsorderamount, adsorderq, "
             "impressioncnt, clickcnt)",
             10,
             "ON CONFLICT (orderdate, optcode) DO UPDATE SET adscost = excluded.adscost, "
             "adsorderamount = excluded.adsorderamount, adsorderq = excluded.adsorderq, "
             "impressioncnt = excluded.impressioncnt, clickcnt = excluded.clickcnt",
             sums.size(), [&](SQLite::Statement& up, size_t row, int base) {
               const auto& sum = sums[row];
               const Option& o = *option_of[sum.option];
               up.bindNoCopy(base + 1, account);
               up.bindNoCopy(base + 2, days[sum.day]);
               up.bindNoCopy(base + 3, options[sum.option]);
               if (o.prdcode) {
                 up.bindNoCopy(base + 4, *o.prdcode);
               } else {
                 up.bind(base + 4);
               }
               up.bindNoCopy(base + 5, o.deltype);
               up.bind(base + 6, sum.cost);
               up.bind(base + 7, sum.amount);
               up.bind(base + 8, sum.orders);
               up.bind(base + 9, sum.impressions);
               up.bind(base + 10, sum.clicks);
             });
  return true;
}

// The report as read: its rows summed per key of texts, and the texts of its columns.
struct Report {
  std::vector<Summed> rows;
  std::array<std::optional<Column>, kImpressions> columns;
  Texts days;
  std::string first_day, last_day;

  const std::string& text(const Summed& s, int f) const {
    return f == kDate ? days[s.id[kDate]] : columns[f]->texts[s.id[f]];
  }
  const Texts& texts(int f) const { return columns[f]->texts; }
};

// The report date of a date cell: Korean reports write YYYYMMDD, English ones MM/DD/YYYY.
std::string report_day(const xlsx::Table& t, uint32_t column, bool korean) {
  const auto& cell = t.cell(column);
  const std::string raw =
      cell.is_date ? xlsx::cell_text(cell).substr(0, 10) : xlsx::cell_text(cell);
  std::string day;
  if (cell.is_date) {
    day = raw;
  } else if (korean && raw.size() == 8) {
    day = raw.substr(0, 4) + "-" + raw.substr(4, 2) + "-" + raw.substr(6, 2);
  } else if (!korean && raw.size() == 10 && raw[2] == '/' && raw[5] == '/') {
    day = raw.substr(6, 4) + "-" + raw.substr(0, 2) + "-" + raw.substr(3, 2);
  }
  if (!is_day_text(day)) {
    throw std::invalid_argument(t.where(column) + ": not a report date: \"" + raw + "\"");
  }
  return day;
}

// Step 1, read: every row of the first sheet, rows of equal texts summed. False when the sheet
// has neither header layout.
bool read_report(const std::filesystem::path& file, Report& report) {
  for (int f = kBidType; f < kImpressions; ++f) report.columns[f].emplace(f);
  xlsx::Workbook wb(file);
  xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
  bool korean = true;
  auto cols = layout_columns(t, kKoreanHeaders);
  if (!cols) {
    korean = false;
    cols = layout_columns(t, kEnglishHeaders);
  }
  if (!cols) return false;
  const auto& c = *cols;
  auto& rows = report.rows;
  rows.reserve(4096);
  RowIndex index;
  // Reports repeat a handful of date cells: each text (of a text cell, of a number cell) is
  // converted once.
  using DayByCell = std::unordered_map<std::string, uint32_t, ViewHash, std::equal_to<>>;
  DayByCell day_by_text, day_by_number;
  Ids ids{};
  while (t.next()) {
    for (int f = kBidType; f < kImpressions; ++f) ids[f] = report.columns[f]->id(t.cell(c[f]));
    const auto& dcell = t.cell(c[kDate]);
    DayByCell* memo = dcell.is_date                           ? nullptr
                      : dcell.type == xlsx::CellType::kString ? &day_by_text
                      : dcell.type == xlsx::CellType::kNumber ? &day_by_number
                                                              : nullptr;
    if (const auto known = memo ? memo->find(std::string_view(dcell.text)) : DayByCell::iterator();
        memo && known != memo->end()) {
      ids[kDate] = known->second;
    } else {
      ids[kDate] = report.days.id(report_day(t, c[kDate], korean));
      if (memo) memo->emplace(dcell.text, ids[kDate]);
    }

    auto& s = rows[index.find_or_add(ids, rows)];
    s.impressions += t.decimal_or(c[kImpressions], 0);
    s.clicks += t.decimal_or(c[kClicks], 0);
    s.cost +=
        static_cast<double>(money::with_vat(t.decimal_or(c[kCost], 0), money::Rounding::kHalfEven));
    s.orders1 += t.decimal_or(c[kOrders1], 0);
    s.revenue1 += t.decimal_or(c[kRevenue1], 0);
    s.orders14 += t.decimal_or(c[kOrders14], 0);
    s.revenue14 += t.decimal_or(c[kRevenue14], 0);
  }
  for (size_t d = 0; d < report.days.size(); ++d) {
    const std::string& day = report.days[static_cast<uint32_t>(d)];
    if (report.first_day.empty() || day < report.first_day) report.first_day = day;
    if (report.last_day.empty() || day > report.last_day) report.last_day = day;
  }
  return true;
}

// What the store knows of the report's options and groups.
struct Matches {
  std::string unknown_code{kUnknownCode};
  store::TextByKey prd_by_opt;
  std::vector<const std::string*> prdcode_of_exe;   // by advertised option; never null
  std::vector<const std::string*> prdcode_of_sold;  // by sold option; null when unknown
  Texts groupcodes;
  std::vector<uint32_t> groupcode_of;  // by row, a number in groupcodes
};

// Step 2, match: the product of every option and the group of every campaign and group name
// (the unknown code where the store has none).
void match_report(const Report& report, const std::string& account, Matches& m) {
  m.prd_by_opt = store::prdCodeByOpt(account);
  auto product_of = [&](const std::string& opt) -> const std::string* {
    const auto it = m.prd_by_opt.find(opt);
    if (it == m.prd_by_opt.end() || !it->second || it->second->empty()) return nullptr;
    return &*it->second;
  };
  const Texts& exe = report.texts(kExeOpt);
  m.prdcode_of_exe.resize(exe.size());
  for (uint32_t e = 0; e < exe.size(); ++e) {
    const std::string* prd = product_of(exe[e]);
    m.prdcode_of_exe[e] = prd ? prd : &m.unknown_code;
  }
  const Texts& sold = report.texts(kSoldOpt);
  m.prdcode_of_sold.resize(sold.size());
  for (uint32_t o = 0; o < sold.size(); ++o) m.prdcode_of_sold[o] = product_of(sold[o]);

  const auto group_by_name = store::groupcodeByCampcodeGroupname();
  std::unordered_map<uint64_t, uint32_t> by_names;
  m.groupcode_of.resize(report.rows.size());
  for (size_t i = 0; i < report.rows.size(); ++i) {
    const auto& s = report.rows[i];
    auto [g, fresh] = by_names.try_emplace(pair_key(s.id[kCampCode], s.id[kGroupName]), 0);
    if (fresh) {
      const std::string& groupname = report.text(s, kGroupName);
      const auto found = groupname.empty()
                             ? group_by_name.end()
                             : group_by_name.find(report.text(s, kCampCode) + groupname);
      g->second = m.groupcodes.id(found != group_by_name.end() ? found->second : m.unknown_code);
    }
    m.groupcode_of[i] = g->second;
  }
}

// A group's advertised option, as groupprdlist lists it.
struct Link {
  const std::string *campcode, *prdcode;
  uint32_t groupcode, option;  // numbers in groupcodes and the advertised options
};

// What step 3 wrote.
struct Written {
  bool any = false;            // the report had rows of the seller's own selling
  bool has_yesterday = false;  // one of them is of yesterday
  // The rows inserted: the first of every key. Other accounts' rows can hold a key too (their
  // row stays, this one is ignored); `all` tells that none did.
  std::vector<const Summed*> rows;
  bool all = true;
  std::vector<Link> links;
};

// The place of every text of the key columns in byte order, by its number: comparing places
// compares the texts as the key's index does.
struct KeyRanks {
  std::vector<uint32_t> day, groupcode, exe, sold, channel, keyword;
};
KeyRanks key_ranks(const Report& report, const Matches& m) {
  return {report.days.ranks(),
          m.groupcodes.ranks(),
          report.texts(kExeOpt).ranks(),
          report.texts(kSoldOpt).ranks(),
          report.texts(kChannel).ranks(),
          report.texts(kKeyword).ranks()};
}

// A row's key as places of its texts: date, group code, advertised option, sold option,
// placement, keyword.
using KeyRank = std::array<uint32_t, 6>;

// The rows of the report in key order, so the key's b-tree grows at its end instead of splitting
// pages; equal keys keep the report's order (the first is inserted, later ones ignored).
struct Place {
  KeyRank rank;
  uint32_t row;
};
std::vector<Place> key_order(const Report& report, const Matches& m, const KeyRanks& r) {
  std::vector<Place> places(report.rows.size());
  for (size_t i = 0; i < report.rows.size(); ++i) {
    const auto& id = report.rows[i].id;
    places[i] = {{r.day[id[kDate]], r.groupcode[m.groupcode_of[i]], r.exe[id[kExeOpt]],
                  r.sold[id[kSoldOpt]], r.channel[id[kChannel]], r.keyword[id[kKeyword]]},
                 static_cast<uint32_t>(i)};
  }
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.row < b.row;
  });
  return places;
}

// A report row as adsreport stores it: the texts of its first 16 columns (account to trimkeyword)
// and its 7 figures (impressioncnt to adsorderamount14); campaignstart stays empty.
struct StoredRow {
  std::array<const std::string*, 16> text;
  std::array<double, 7> figure;
};
constexpr const char* kStoredColumns =
    "account, adsdate, bidtype, selltype, adstype, campaigncode, campaignname, groupcode, "
    "adsgroupname, prdcode, exeoptcode, soldprdcode, soldoptcode, dispchannel, keyword, "
    "trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, adsorderamount, adsorderq14, "
    "adsorderamount14";

// The texts of one key column of stored rows as places among the report's texts; stored rows come
// in key order, so most repeat the text of the row before.
class StoredKeyColumn {
 public:
  StoredKeyColumn(const Texts& texts, const std::vector<uint32_t>& ranks)
      : texts_(texts), ranks_(ranks) {}
  // False when the report has no such text (the stored row matches none of the report's).
  bool rank(std::string_view text, uint32_t& out) {
    if (!has_last_ || text != last_) {
      const auto id = texts_.find(text);
      last_.assign(text);
      has_last_ = true;
      found_ = id.has_value();
      if (id) last_rank_ = ranks_[*id];
    }
    out = last_rank_;
    return found_;
  }

 private:
  const Texts& texts_;
  const std::vector<uint32_t>& ranks_;
  std::string last_;
  bool has_last_ = false, found_ = false;
  uint32_t last_rank_ = 0;
};

// True when the stored row at the statement holds exactly the values `row` would be written with
// (types included, as binding gives them).
bool same_stored_row(sqlite3_stmt* q, int first, const StoredRow& row) {
  for (int k = 0; k < 16; ++k) {
    if (sqlite3_column_type(q, first + k) != SQLITE_TEXT ||
        RawQuery::view(q, first + k) != *row.text[static_cast<size_t>(k)])
      return false;
  }
  for (int k = 0; k < 7; ++k) {
    const int c = first + 16 + k;
    const double value = row.figure[static_cast<size_t>(k)];
    if (const auto whole = bound_integer(value)) {
      if (sqlite3_column_type(q, c) != SQLITE_INTEGER || sqlite3_column_int64(q, c) != *whole)
        return false;
    } else if (sqlite3_column_type(q, c) != SQLITE_FLOAT || sqlite3_column_double(q, c) != value) {
      return false;
    }
  }
  return sqlite3_column_type(q, first + 23) == SQLITE_NULL;
}

// The account's stored rows of the report's days that differ from the rows to be written:
// `kept[i]` tells that wanted[i] is stored as it is; the row ids of all other stored rows of those
// days go to `stale`. A daily import covers days imported before, most of whose rows come back
// unchanged, and a row left in place costs a read instead of a delete and an insert into the
// table and its four indexes.
void compare_stored_rows(SQLite::Database& db, const std::string& account, const Report& report,
                         const Matches& m, const KeyRanks& ranks,
                         const std::vector<KeyRank>& wanted_rank,
                         const std::vector<StoredRow>& wanted, std::vector<bool>& kept,
                         std::vector<int64_t>& stale) {
  RawQuery q(db,
             std::string("SELECT rowid, ") + kStoredColumns +
                 ", campaignstart FROM adsreport WHERE account = ? AND adsdate BETWEEN ? AND ?",
             {&account, &report.first_day, &report.last_day});
  std::array<StoredKeyColumn, 6> key = {StoredKeyColumn(report.days, ranks.day),
                                        StoredKeyColumn(m.groupcodes, ranks.groupcode),
                                        StoredKeyColumn(report.texts(kExeOpt), ranks.exe),
                                        StoredKeyColumn(report.texts(kSoldOpt), ranks.sold),
                                        StoredKeyColumn(report.texts(kChannel), ranks.channel),
                                        StoredKeyColumn(report.texts(kKeyword), ranks.keyword)};
  // Columns of the key in the statement: adsdate, groupcode, exeoptcode, soldoptcode,
  // dispchannel, keyword.
  constexpr std::array<int, 6> kKeyColumn = {2, 8, 11, 13, 14, 15};
  kept.assign(wanted.size(), false);
  // Rows come by date and row id, which is key order for the rows the last import wrote: most
  // stored rows are the row after the last one found, and need no look-up.
  size_t next = 0;
  while (q.step()) {
    const int64_t rowid = q.whole(0);
    if (next < wanted.size() && !kept[next] && same_stored_row(q.get(), 1, wanted[next])) {
      kept[next++] = true;
      continue;
    }
    KeyRank rank{};
    bool known = true;
    for (size_t k = 0; k < kKeyColumn.size() && known; ++k) {
      const auto text = q.text(kKeyColumn[k]);
      known = text && key[k].rank(*text, rank[k]);
    }
    if (known) {
      const auto at = std::lower_bound(wanted_rank.begin(), wanted_rank.end(), rank);
      if (at != wanted_rank.end() && *at == rank) {
        const auto i = static_cast<size_t>(at - wanted_rank.begin());
        if (!kept[i] && same_stored_row(q.get(), 1, wanted[i])) {
          kept[i] = true;
          next = i + 1;
          continue;
        }
      }
    }
    stale.push_back(rowid);
  }
}

// Step 3, write: the rows of the seller's own selling replace every adsreport row of the
// account's report days (rows already stored as they would be written stay).
Written write_report_rows(SQLite::Database& db, const std::string& account, const Report& report,
                          const Matches& m) {
  const auto discount = store::discountPrice(account);
  const std::string yesterday = clock::days_before_today(1);
  const std::string kZero = "0";
  Written w;
  KeySet link_seen;
  std::string discount_key;
  // The first row of every key, in key order: the rows the table is to hold.
  std::vector<KeyRank> wanted_rank;
  std::vector<StoredRow> wanted;
  wanted.reserve(report.rows.size());
  wanted_rank.reserve(report.rows.size());
  const Place* last = nullptr;
  const auto ranks = key_ranks(report, m);
  const auto places = key_order(report, m, ranks);
  for (const auto& place : places) {
    const auto& s = report.rows[place.row];
    if (report.text(s, kSellType) != "3P") continue;
    const bool first = !last || last->rank != place.rank;
    last = &place;
    const uint32_t groupcode = m.groupcode_of[place.row];
    const std::string* prdcode = m.prdcode_of_exe[s.id[kExeOpt]];
    if (link_seen.insert(pair_key(groupcode, s.id[kExeOpt]))) {
      w.links.push_back({&report.text(s, kCampCode), prdcode, groupcode, s.id[kExeOpt]});
    }
    const std::string& day = report.text(s, kDate);
    if (day == yesterday) w.has_yesterday = true;
    // A repeat of a key is never written: the first row of the key holds it.
    if (!first) continue;
    const std::string& keyword = report.text(s, kKeyword);
    const std::string& groupname =
        report.text(s, kGroupName).empty() ? kUnnamedGroup : report.text(s, kGroupName);
    const std::string* sold_prd = m.prdcode_of_sold[s.id[kSoldOpt]];
    double revenue1 = s.revenue1;
    discount_key.assign(day).append(report.text(s, kSoldOpt));
    if (const auto d = discount.find(discount_key); d != discount.end() && d->second) {
      revenue1 = numfmt::round_half_even(*d->second * s.orders1);
    }
    wanted_rank.push_back(place.rank);
    wanted.push_back(
        {{&account, &day, &report.text(s, kBidType), &report.text(s, kSellType),
          &report.text(s, kAdType), &report.text(s, kCampCode), &report.text(s, kCampName),
          &m.groupcodes[groupcode], &groupname, prdcode, &report.text(s, kExeOpt),
          sold_prd ? sold_prd : prdcode, &report.text(s, kSoldOpt), &report.text(s, kChannel),
          &keyword, characters(keyword) > 1 ? &keyword : &kZero},
         {s.impressions, s.clicks, s.cost, s.orders1, revenue1, s.orders14, s.revenue14}});
    w.rows.push_back(&s);
  }
  if (wanted.empty()) return w;
  w.any = true;
  std::vector<bool> kept;
  std::vector<int64_t> stale;
  compare_stored_rows(db, account, report, m, ranks, wanted_rank, wanted, kept, stale);
  {
    SQLite::Statement del(db, "DELETE FROM adsreport WHERE rowid = ?");
    for (const int64_t rowid : stale) {
      del.bind(1, rowid);
      del.exec();
      del.reset();
    }
  }
  std::vector<const StoredRow*> fresh;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!kept[i]) fresh.push_back(&wanted[i]);
  }
  const int64_t inserted =
      write_rows(db, std::string("INSERT OR IGNORE INTO adsreport (") + kStoredColumns + ")", 23,
                 "", fresh.size(), [&](SQLite::Statement& ins, size_t row, int base) {
                   const StoredRow& r = *fresh[row];
                   for (int k = 0; k < 16; ++k)
                     ins.bindNoCopy(base + 1 + k, *r.text[static_cast<size_t>(k)]);
                   for (int k = 0; k < 7; ++k)
                     bind_number(ins, base + 17 + k, r.figure[static_cast<size_t>(k)]);
                 });
  // A first row is ignored only when another account's row holds its key.
  w.all = inserted == static_cast<int64_t>(fresh.size());
  return w;
}

// Step 4, totals: the ad figures of total for the report's days, from the rows just written when
// they are all there is (rewrite_totals), else summed over adsreport.
void write_ad_totals(SQLite::Database& db, const std::string& account, const Report& report,
                     const Written& w) {
  if (w.all && rewrite_totals(db, account, w.rows, report.days, report.texts(kExeOpt),
                              report.first_day, report.last_day))
    return;
  SQLite::Statement clear(
      db,
      "UPDATE total SET adscost = 0, impressioncnt = 0, clickcnt = 0, adsorderq = 0, "
      "adsorderamount = 0 WHERE account = ? AND orderdate BETWEEN ? AND ?");
  clear.bind(1, account);
  clear.bind(2, report.first_day);
  clear.bind(3, report.last_day);
  clear.exec();
  SQLite::Statement sum(
      db,
      "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, adscost, "
      "adsorderamount, adsorderq, impressioncnt, clickcnt) "
      "SELECT ?1, a.adsdate, a.exeoptcode, o.prdcode, o.deltype, SUM(a.adscost), "
      "SUM(a.adsorderamount14), SUM(a.adsorderq14), SUM(a.impressioncnt), SUM(a.clickcnt) "
      "FROM adsreport a JOIN optlist o ON o.optcode = a.exeoptcode "
      "WHERE a.account = ?1 AND a.adsdate BETWEEN ?2 AND ?3 AND o.account = ?1 "
      "AND o.deltype IS NOT NULL AND o.deltype <> '' "
      "GROUP BY a.adsdate, a.exeoptcode "
      "ON CONFLICT (orderdate, optcode) DO UPDATE SET adscost = excluded.adscost, "
      "adsorderamount = excluded.adsorderamount, adsorderq = excluded.adsorderq, "
      "impressioncnt = excluded.impressioncnt, clickcnt = excluded.clickcnt");
  sum.bind(1, account);
  sum.bind(2, report.first_day);
  sum.bind(3, report.last_day);
  sum.exec();
}

// The groups' advertised options that groupprdlist does not list yet. Links it has already would
// be ignored: they are looked up per group and left out.
void write_group_links(SQLite::Database& db, const std::string& account, const Report& report,
                       const Matches& m, const std::vector<Link>& links) {
  const Texts& options = report.texts(kExeOpt);
  KeySet present;
  {
    std::vector<bool> asked(m.groupcodes.size());
    SQLite::Statement q(
        db, "SELECT optcode FROM groupprdlist WHERE groupcode = ? AND typeof(optcode) = 'text'");
    for (const auto& l : links) {
      if (asked[l.groupcode]) continue;
      asked[l.groupcode] = true;
      q.bindNoCopy(1, m.groupcodes[l.groupcode]);
      while (q.executeStep()) {
        const auto& optcode = q.getColumn(0);
        const auto option = options.find(std::string_view(optcode.getText(), optcode.getBytes()));
        if (option) present.insert(pair_key(l.groupcode, *option));
      }
      q.reset();
    }
  }
  std::vector<const Link*> fresh;
  for (const auto& l : links) {
    if (!present.contains(pair_key(l.groupcode, l.option))) fresh.push_back(&l);
  }
  write_rows(
      db, "INSERT OR IGNORE INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode)",
      5, "", fresh.size(), [&](SQLite::Statement& ins, size_t row, int base) {
        const Link& l = *fresh[row];
        ins.bindNoCopy(base + 1, account);
        ins.bindNoCopy(base + 2, *l.campcode);
        ins.bindNoCopy(base + 3, m.groupcodes[l.groupcode]);
        ins.bindNoCopy(base + 4, *l.prdcode);
        ins.bindNoCopy(base + 5, options[l.option]);
      });
}

// Campaigns of the marketplace's own selling are not the seller's: removed everywhere.
void remove_retail_campaigns(SQLite::Database& db) {
  std::vector<std::string> retail;
  {
    SQLite::Statement q(db, "SELECT campaigncode FROM campaign WHERE vendortype = 'Retail'");
    while (q.executeStep()) retail.push_back(q.getColumn(0).getString());
  }
  for (const auto& code : retail) {
    for (const char* table : {"adsreport", "groupprdlist", "keyword", "campaign"}) {
      SQLite::Statement del(db, std::string("DELETE FROM ") + table + " WHERE campaigncode = ?");
      del.bind(1, code);
      del.exec();
    }
  }
}

}  // namespace

Result<AdsReport> adsReportUpdate(const std::filesystem::path& file, const std::string& account) {
  const std::string name = file.filename().string();
  try {
    Report report;
    if (!read_report(file, report)) {
      return AdsReport{true,
                       {name + ": the first sheet has neither the Korean nor the English report "
                               "headers; nothing was imported"}};
    }
    Matches matches;
    match_report(report, account, matches);

    auto db = store::db_conn();
    // The report's rows and the indexes they touch fit in memory during the import.
    db.exec("PRAGMA cache_size = -65536");
    // One transaction for every table the import writes: one commit, and a failure anywhere
    // leaves the store as it was.
    Written written;
    auto write_rest = [&] {
      write_group_links(db, account, report, matches, written.links);
      remove_retail_campaigns(db);
    };
    if (report.first_day.empty()) {
      SQLite::Transaction tx(db);
      written = write_report_rows(db, account, report, matches);
      write_rest();
      tx.commit();
    } else {
      // The ad figures of total are rewritten for the report's days only.
      store::TotalBatch batch(db, report.first_day);
      written = write_report_rows(db, account, report, matches);
      if (written.any) write_ad_totals(db, account, report, written);
      write_rest();
      batch.commit();
    }
    return AdsReport{written.has_yesterday, {}};
  } catch (const std::exception& e) {
    return file_failure("광고 보고서를 가져오지 못했습니다.", file, e);
  }
}

}  // namespace plumaro::importers
