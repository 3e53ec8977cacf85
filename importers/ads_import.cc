#include "importers/ads_import.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "common/numfmt.h"
#include "store/dates.h"
#include "store/db.h"
#include "store/lookups.h"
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

Status campaign(const json& campaigns, const std::string& account) {
  struct Group {
    std::string code;
    json name, bidtype, pricingtype, pricing, keywordtargeting, smarttype, smartpricing, selection,
        version, isactive;
    json roastarget;
    std::string startdate, updatedate;
  };
  struct Campaign {
    std::string code;
    json name, isactive, type, vendortype, targettype, roastarget, budget;
    std::string startdate, updatedate;
    int isai = 0;
    std::vector<Group> groups;
  };
  try {
    if (!campaigns.is_array()) throw std::invalid_argument("the campaign list is not a JSON array");
    const std::string today = clock::today();
    std::vector<Campaign> list;
    for (size_t i = 0; i < campaigns.size(); ++i) {
      const auto& c = campaigns[i];
      std::string where = "campaign " + std::to_string(i + 1);
      if (member(c, "vendorType", where) != "3P") continue;
      Campaign k;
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
      for (size_t g = 0; g < groups.size(); ++g) {
        const auto& x = groups[g];
        const std::string gwhere = where + ", group " + std::to_string(g + 1);
        Group grp;
        grp.code = json_code(member(x, "id", gwhere));
        grp.name = member(x, "name", gwhere);
        grp.bidtype = member(x, "bidType", gwhere);
        grp.roastarget = zero_if_null(member(x, "roasTarget", gwhere));
        grp.pricingtype = member(x, "pricingType", gwhere);
        grp.pricing = member(x, "pricing", gwhere);
        grp.keywordtargeting = member(x, "keywordTargeting", gwhere);
        grp.smarttype = member(x, "smartTargetingPricingType", gwhere);
        grp.smartpricing = member(x, "smartTargetingPricing", gwhere);
        grp.selection = member(x, "adSelectionType", gwhere);
        grp.startdate = first10(member(x, "createdAt", gwhere), gwhere + ", createdAt");
        grp.updatedate = first10(member(x, "updatedAt", gwhere), gwhere + ", updatedAt");
        grp.version = member(x, "version", gwhere);
        grp.isactive = member(x, "isActive", gwhere);
        k.groups.push_back(std::move(grp));
      }
      list.push_back(std::move(k));
    }

    auto db = store::db_conn();
    if (!list.empty()) {
      SQLite::Transaction tx(db);
      SQLite::Statement up(
          db,
          "INSERT INTO campaign (account, campaigncode, campaignname, startdate, isactive, "
          "campaigntype, "
          "vendortype, targettype, roastarget, budget, updatedate, is_deleted, last_check) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (campaigncode) DO UPDATE SET "
          "campaignname = excluded.campaignname, isactive = excluded.isactive, "
          "targettype = excluded.targettype, roastarget = excluded.roastarget, budget = "
          "excluded.budget, "
          "updatedate = excluded.updatedate, is_deleted = excluded.is_deleted, "
          "last_check = excluded.last_check");
      for (const auto& k : list) {
        up.bind(1, account);
        up.bind(2, k.code);
        bind_json(up, 3, k.name);
        up.bind(4, k.startdate);
        bind_json(up, 5, k.isactive);
        bind_json(up, 6, k.type);
        bind_json(up, 7, k.vendortype);
        bind_json(up, 8, k.targettype);
        bind_json(up, 9, zero_if_null(k.roastarget));
        bind_json(up, 10, k.budget);
        up.bind(11, k.updatedate);
        up.bind(12, today);
        up.bind(13, today);
        up.exec();
        up.reset();
      }
      tx.commit();

      SQLite::Transaction tx2(db);
      SQLite::Statement grp(
          db,
          "INSERT INTO adsgroup (account, campaigncode, groupcode, groupname, bidtype, isai, "
          "roastarget, "
          "pricingtype, pricing, keywordtargeting, smarttargetingpricingtype, "
          "smarttargetingpricing, "
          "adsselectiontype, startdate, updatedate, version, isactive, is_deleted) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (groupcode) "
          "DO UPDATE SET "
          "groupname = excluded.groupname, bidtype = excluded.bidtype, isai = excluded.isai, "
          "roastarget = excluded.roastarget, pricingtype = excluded.pricingtype, "
          "pricing = excluded.pricing, keywordtargeting = excluded.keywordtargeting, "
          "smarttargetingpricingtype = excluded.smarttargetingpricingtype, "
          "smarttargetingpricing = excluded.smarttargetingpricing, "
          "adsselectiontype = excluded.adsselectiontype, updatedate = excluded.updatedate, "
          "version = excluded.version, isactive = excluded.isactive, is_deleted = "
          "excluded.is_deleted");
      for (const auto& k : list) {
        for (const auto& g : k.groups) {
          grp.bind(1, account);
          grp.bind(2, k.code);
          grp.bind(3, g.code);
          bind_json(grp, 4, g.name);
          bind_json(grp, 5, g.bidtype);
          grp.bind(6, k.isai);
          bind_json(grp, 7, g.roastarget);
          bind_json(grp, 8, g.pricingtype);
          bind_json(grp, 9, g.pricing);
          bind_json(grp, 10, g.keywordtargeting);
          bind_json(grp, 11, g.smarttype);
          bind_json(grp, 12, g.smartpricing);
          bind_json(grp, 13, g.selection);
          grp.bind(14, g.startdate);
          grp.bind(15, g.updatedate);
          bind_json(grp, 16, g.version);
          bind_json(grp, 17, g.isactive);
          grp.bind(18, today);
          grp.exec();
          grp.reset();
        }
      }
      tx2.commit();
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

// Ad cost with VAT: x 1.1, to the nearest won, halves to the even neighbour. Whole costs are
// computed exactly (15 gives 16, not 17 from the binary 16.500000000000004).
double with_vat(double cost) {
  if (cost == std::trunc(cost) && std::fabs(cost) < 1e14) {
    const auto tenths = static_cast<int64_t>(cost) * 11;
    int64_t whole = tenths / 10;
    int64_t rest = tenths % 10;
    if (rest < 0) {
      rest += 10;
      whole -= 1;
    }
    if (rest > 5 || (rest == 5 && whole % 2 != 0)) ++whole;
    return static_cast<double>(whole);
  }
  return numfmt::round_half_even(cost * 1.1);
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

// One text column of the report: the number of a cell's kept text. Cells whose text is as the
// file writes it (texts, plain numbers) are looked up by that text, the rest are converted first.
class Column {
 public:
  explicit Column(int field) : field_(field) {}
  uint32_t id(const xlsx::Cell& cell) {
    const bool as_written =
        cell.type == xlsx::CellType::kString ||
        (cell.type == xlsx::CellType::kNumber && !cell.is_date &&
         cell.text.find_first_of("eE") == std::string::npos && !cell.text.empty());
    if (!as_written) return texts.id(column_text(field_, xlsx::cell_text(cell)));
    if (const auto it = by_cell_.find(std::string_view(cell.text)); it != by_cell_.end())
      return it->second;
    const uint32_t id = texts.id(column_text(field_, cell.text));
    by_cell_.emplace(cell.text, id);
    return id;
  }
  Texts texts;

 private:
  int field_;
  std::unordered_map<std::string, uint32_t, ViewHash, std::equal_to<>> by_cell_;
};

// A row of the report after summing: the numbers of its texts (kDate .. kKeyword) and its figures.
struct Summed {
  std::array<uint32_t, kImpressions> id{};
  double impressions = 0, clicks = 0, cost = 0, orders1 = 0, revenue1 = 0, orders14 = 0,
         revenue14 = 0;
};

struct IdsHash {
  size_t operator()(const std::array<uint32_t, kImpressions>& ids) const {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const uint32_t v : ids) h = (h ^ v) * 0x100000001b3ULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// The ad figures of total from the report's rows just written, when they are all the rows of the
// account's report days: per day and advertised option with a delivery type, the sums of the
// rows, in day and option order, as the sum over adsreport gives them. False, with nothing
// written, when a figure is not stored as a whole number or a sum leaves the integers: the sum
// over adsreport does those.
bool rewrite_totals(SQLite::Database& db, const std::string& account,
                    const std::vector<const Summed*>& written, const Texts& days,
                    const Texts& options) {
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

}  // namespace

Result<AdsReport> adsReportUpdate(const std::filesystem::path& file, const std::string& account) {
  const std::string name = file.filename().string();
  try {
    const auto prd_by_opt = store::prdCodeByOpt(account);
    const auto discount = store::discountPrice(account);
    const auto group_by_name = store::groupcodeByCampcodeGroupname();
    auto product_of = [&](const std::string& opt) -> const std::string* {
      const auto it = prd_by_opt.find(opt);
      if (it == prd_by_opt.end() || !it->second || it->second->empty()) return nullptr;
      return &*it->second;
    };

    std::vector<Summed> rows;
    std::array<std::optional<Column>, kImpressions> columns;
    for (int f = kBidType; f < kImpressions; ++f) columns[f].emplace(f);
    Texts days;
    std::unordered_map<std::string, uint32_t, ViewHash, std::equal_to<>> day_by_cell;
    {
      xlsx::Workbook wb(file);
      xlsx::Table t(wb, size_t{0}, {.header_row = 1, .skip_empty_rows = true});
      bool korean = true;
      auto cols = layout_columns(t, kKoreanHeaders);
      if (!cols) {
        korean = false;
        cols = layout_columns(t, kEnglishHeaders);
      }
      if (!cols) {
        return AdsReport{true,
                         {name + ": the first sheet has neither the Korean nor the English report "
                                 "headers; nothing was imported"}};
      }
      const auto& c = *cols;
      rows.reserve(4096);
      std::unordered_map<std::array<uint32_t, kImpressions>, size_t, IdsHash> index;
      index.reserve(4096);
      std::string raw_text, day;
      std::array<uint32_t, kImpressions> ids{};
      while (t.next()) {
        for (int f = kBidType; f < kImpressions; ++f) ids[f] = columns[f]->id(t.cell(c[f]));
        // Date: Korean YYYYMMDD, English MM/DD/YYYY.
        const auto& dcell = t.cell(c[kDate]);
        const bool plain = dcell.type == xlsx::CellType::kString && !dcell.is_date;
        if (const auto known =
                plain ? day_by_cell.find(std::string_view(dcell.text)) : day_by_cell.end();
            known != day_by_cell.end()) {
          ids[kDate] = known->second;
        } else {
          std::string_view raw;
          if (plain) {
            raw = dcell.text;
          } else {
            raw_text =
                dcell.is_date ? xlsx::cell_text(dcell).substr(0, 10) : xlsx::cell_text(dcell);
            raw = raw_text;
          }
          day.clear();
          if (dcell.is_date) {
            day.assign(raw);
          } else if (korean && raw.size() == 8) {
            day.append(raw.substr(0, 4))
                .append(1, '-')
                .append(raw.substr(4, 2))
                .append(1, '-')
                .append(raw.substr(6, 2));
          } else if (!korean && raw.size() == 10 && raw[2] == '/' && raw[5] == '/') {
            day.append(raw.substr(6, 4))
                .append(1, '-')
                .append(raw.substr(0, 2))
                .append(1, '-')
                .append(raw.substr(3, 2));
          }
          if (!is_day_text(day)) {
            throw std::invalid_argument(t.where(c[kDate]) + ": not a report date: \"" +
                                        std::string(raw) + "\"");
          }
          ids[kDate] = days.id(day);
          if (plain) day_by_cell.emplace(dcell.text, ids[kDate]);
        }

        const auto [it, fresh] = index.try_emplace(ids, rows.size());
        if (fresh) rows.push_back({.id = ids});
        auto& s = rows[it->second];
        s.impressions += t.decimal_or(c[kImpressions], 0);
        s.clicks += t.decimal_or(c[kClicks], 0);
        s.cost += with_vat(t.decimal_or(c[kCost], 0));
        s.orders1 += t.decimal_or(c[kOrders1], 0);
        s.revenue1 += t.decimal_or(c[kRevenue1], 0);
        s.orders14 += t.decimal_or(c[kOrders14], 0);
        s.revenue14 += t.decimal_or(c[kRevenue14], 0);
      }
    }
    auto text = [&](const Summed& s, int f) -> const std::string& {
      return f == kDate ? days[s.id[kDate]] : columns[f]->texts[s.id[f]];
    };
    std::string first_day, last_day;
    for (size_t d = 0; d < days.size(); ++d) {
      if (first_day.empty() || days[d] < first_day) first_day = days[d];
      if (last_day.empty() || days[d] > last_day) last_day = days[d];
    }
    // The product of every advertised option, the group of every campaign and group name.
    const Texts& exe_texts = columns[kExeOpt]->texts;
    const std::string unknown_code(kUnknownCode);
    std::vector<const std::string*> prdcode_of_exe(exe_texts.size());
    for (uint32_t e = 0; e < exe_texts.size(); ++e) {
      const std::string* prd = product_of(exe_texts[e]);
      prdcode_of_exe[e] = prd ? prd : &unknown_code;
    }
    const Texts& sold_texts = columns[kSoldOpt]->texts;
    std::vector<const std::string*> prdcode_of_sold(sold_texts.size());
    for (uint32_t o = 0; o < sold_texts.size(); ++o) prdcode_of_sold[o] = product_of(sold_texts[o]);
    Texts groupcodes;
    std::unordered_map<uint64_t, uint32_t> groupcode_by_names;
    std::vector<uint32_t> groupcode_of(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& s = rows[i];
      auto [g, fresh] =
          groupcode_by_names.try_emplace(pair_key(s.id[kCampCode], s.id[kGroupName]), 0);
      if (fresh) {
        const std::string& groupname = text(s, kGroupName);
        const auto found = groupname.empty() ? group_by_name.end()
                                             : group_by_name.find(text(s, kCampCode) + groupname);
        g->second = groupcodes.id(found != group_by_name.end() ? found->second : unknown_code);
      }
      groupcode_of[i] = g->second;
    }

    const std::string yesterday = clock::days_before_today(1);
    bool has_yesterday = false;
    struct Link {
      const std::string *campcode, *prdcode;
      uint32_t groupcode, option;  // numbers in groupcodes and exe_texts
    };
    std::vector<Link> links;
    KeySet link_seen;

    auto db = store::db_conn();
    // The report's rows and the indexes they touch fit in memory during the import.
    db.exec("PRAGMA cache_size = -65536");
    bool collected = false;
    // Rows go in key order, so the key's b-tree grows at its end instead of splitting pages.
    struct Place {
      std::array<uint32_t, 6>
          rank;  // date, group code, advertised option, sold option, placement, keyword
      uint32_t row;
    };
    std::vector<Place> places(rows.size());
    {
      const auto day_rank = days.ranks();
      const auto groupcode_rank = groupcodes.ranks();
      const auto exe_rank = exe_texts.ranks();
      const auto sold_rank = columns[kSoldOpt]->texts.ranks();
      const auto channel_rank = columns[kChannel]->texts.ranks();
      const auto keyword_rank = columns[kKeyword]->texts.ranks();
      for (size_t i = 0; i < rows.size(); ++i) {
        const auto& id = rows[i].id;
        places[i] = {
            {day_rank[id[kDate]], groupcode_rank[groupcode_of[i]], exe_rank[id[kExeOpt]],
             sold_rank[id[kSoldOpt]], channel_rank[id[kChannel]], keyword_rank[id[kKeyword]]},
            static_cast<uint32_t>(i)};
      }
    }
    // Equal keys keep the report's order: the first is inserted, later ones ignored.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
      return a.rank != b.rank ? a.rank < b.rank : a.row < b.row;
    });
    {
      SQLite::Transaction tx(db);
      struct Pending {
        const Summed* s;
        const std::string* groupcode;
        const std::string* groupname;
        const std::string* prdcode;
        const std::string* soldprdcode;
        const std::string* trimkeyword;
        double revenue1;
        bool first;  // not a repeat of the key of the row before
      };
      const std::string kZero = "0";
      std::vector<Pending> pending;
      pending.reserve(rows.size());
      // The rows written: the first of every key. Other accounts' rows can hold a key too (their
      // row stays, this one is ignored); all_written tells that none did.
      std::vector<const Summed*> written;
      written.reserve(rows.size());
      bool all_written = true;
      auto bind_row = [&](SQLite::Statement& ins, size_t row, int base) {
        const Pending& p = pending[row];
        const auto& s = *p.s;
        ins.bindNoCopy(base + 1, account);
        ins.bindNoCopy(base + 2, text(s, kDate));
        ins.bindNoCopy(base + 3, text(s, kBidType));
        ins.bindNoCopy(base + 4, text(s, kSellType));
        ins.bindNoCopy(base + 5, text(s, kAdType));
        ins.bindNoCopy(base + 6, text(s, kCampCode));
        ins.bindNoCopy(base + 7, text(s, kCampName));
        ins.bindNoCopy(base + 8, *p.groupcode);
        ins.bindNoCopy(base + 9, *p.groupname);
        ins.bindNoCopy(base + 10, *p.prdcode);
        ins.bindNoCopy(base + 11, text(s, kExeOpt));
        ins.bindNoCopy(base + 12, *p.soldprdcode);
        ins.bindNoCopy(base + 13, text(s, kSoldOpt));
        ins.bindNoCopy(base + 14, text(s, kChannel));
        ins.bindNoCopy(base + 15, text(s, kKeyword));
        ins.bindNoCopy(base + 16, *p.trimkeyword);
        bind_number(ins, base + 17, s.impressions);
        bind_number(ins, base + 18, s.clicks);
        bind_number(ins, base + 19, s.cost);
        bind_number(ins, base + 20, s.orders1);
        bind_number(ins, base + 21, p.revenue1);
        bind_number(ins, base + 22, s.orders14);
        bind_number(ins, base + 23, s.revenue14);
      };
      std::string discount_key;
      bool cleared = false;
      const Place* last = nullptr;
      for (const auto& place : places) {
        const auto& s = rows[place.row];
        if (text(s, kSellType) != "3P") continue;
        const bool first = !last || last->rank != place.rank;
        last = &place;
        if (!cleared) {
          // The report replaces every row of the days it covers.
          SQLite::Statement del(
              db, "DELETE FROM adsreport WHERE account = ? AND adsdate BETWEEN ? AND ?");
          del.bind(1, account);
          del.bind(2, first_day);
          del.bind(3, last_day);
          del.exec();
          cleared = true;
        }
        const std::string& day = text(s, kDate);
        const std::string& soldopt = text(s, kSoldOpt);
        const std::string& keyword = text(s, kKeyword);
        const std::string& groupname =
            text(s, kGroupName).empty() ? kUnnamedGroup : text(s, kGroupName);
        const uint32_t groupcode = groupcode_of[place.row];
        const std::string* prdcode = prdcode_of_exe[s.id[kExeOpt]];
        const std::string* sold_prd = prdcode_of_sold[s.id[kSoldOpt]];
        const std::string& soldprdcode = sold_prd ? *sold_prd : *prdcode;
        const std::string& trimkeyword = characters(keyword) > 1 ? keyword : kZero;
        double revenue1 = s.revenue1;
        discount_key.assign(day).append(soldopt);
        if (const auto d = discount.find(discount_key); d != discount.end() && d->second) {
          revenue1 = numfmt::round_half_even(*d->second * s.orders1);
        }
        if (day == yesterday) has_yesterday = true;

        pending.push_back({&s, &groupcodes[groupcode], &groupname, prdcode, &soldprdcode,
                           &trimkeyword, revenue1, first});
        collected = true;

        if (link_seen.insert(pair_key(groupcode, s.id[kExeOpt]))) {
          links.push_back({&text(s, kCampCode), prdcode, groupcode, s.id[kExeOpt]});
        }
      }
      if (!pending.empty()) {
        const auto firsts =
            std::count_if(pending.begin(), pending.end(), [](const Pending& p) { return p.first; });
        const int64_t changed = write_rows(
            db,
            "INSERT OR IGNORE INTO adsreport (account, adsdate, bidtype, selltype, adstype, "
            "campaigncode, "
            "campaignname, groupcode, adsgroupname, prdcode, exeoptcode, soldprdcode, soldoptcode, "
            "dispchannel, keyword, trimkeyword, impressioncnt, clickcnt, adscost, adsorderq, "
            "adsorderamount, adsorderq14, adsorderamount14)",
            23, "", pending.size(), bind_row);
        // A repeat of a key is always ignored; a first row only when another account's row holds
        // its key.
        all_written = changed == firsts;
        for (const auto& p : pending) {
          if (p.first) written.push_back(p.s);
        }
      }
      if (collected) {
        SQLite::Statement clear(
            db,
            "UPDATE total SET adscost = 0, impressioncnt = 0, clickcnt = 0, adsorderq = 0, "
            "adsorderamount = 0 WHERE account = ? AND orderdate BETWEEN ? AND ?");
        clear.bind(1, account);
        clear.bind(2, first_day);
        clear.bind(3, last_day);
        clear.exec();
        if (!all_written || !rewrite_totals(db, account, written, days, exe_texts)) {
          SQLite::Statement sum(
              db,
              "INSERT INTO total (account, orderdate, optcode, prdcode, deltype, adscost, "
              "adsorderamount, "
              "adsorderq, impressioncnt, clickcnt) "
              "SELECT ?1, a.adsdate, a.exeoptcode, o.prdcode, o.deltype, SUM(a.adscost), "
              "SUM(a.adsorderamount14), "
              "SUM(a.adsorderq14), SUM(a.impressioncnt), SUM(a.clickcnt) "
              "FROM adsreport a JOIN optlist o ON o.optcode = a.exeoptcode "
              "WHERE a.account = ?1 AND a.adsdate BETWEEN ?2 AND ?3 AND o.account = ?1 "
              "AND o.deltype IS NOT NULL AND o.deltype <> '' "
              "GROUP BY a.adsdate, a.exeoptcode "
              "ON CONFLICT (orderdate, optcode) DO UPDATE SET adscost = excluded.adscost, "
              "adsorderamount = excluded.adsorderamount, adsorderq = excluded.adsorderq, "
              "impressioncnt = excluded.impressioncnt, clickcnt = excluded.clickcnt");
          sum.bind(1, account);
          sum.bind(2, first_day);
          sum.bind(3, last_day);
          sum.exec();
        }
      }
      tx.commit();
    }
    {
      SQLite::Transaction tx(db);
      // Links the table has already would be ignored: they are looked up per group and left out.
      KeySet present;
      {
        std::vector<bool> asked(groupcodes.size());
        SQLite::Statement q(
            db,
            "SELECT optcode FROM groupprdlist WHERE groupcode = ? AND typeof(optcode) = 'text'");
        for (const auto& l : links) {
          if (asked[l.groupcode]) continue;
          asked[l.groupcode] = true;
          q.bindNoCopy(1, groupcodes[l.groupcode]);
          while (q.executeStep()) {
            const auto& optcode = q.getColumn(0);
            const auto option =
                exe_texts.find(std::string_view(optcode.getText(), optcode.getBytes()));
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
          db,
          "INSERT OR IGNORE INTO groupprdlist (account, campaigncode, groupcode, prdcode, optcode)",
          5, "", fresh.size(), [&](SQLite::Statement& ins, size_t row, int base) {
            const Link& l = *fresh[row];
            ins.bindNoCopy(base + 1, account);
            ins.bindNoCopy(base + 2, *l.campcode);
            ins.bindNoCopy(base + 3, groupcodes[l.groupcode]);
            ins.bindNoCopy(base + 4, *l.prdcode);
            ins.bindNoCopy(base + 5, exe_texts[l.option]);
          });
      // Campaigns of the marketplace's own selling are not the seller's: remove them everywhere.
      std::vector<std::string> retail;
      {
        SQLite::Statement q(db, "SELECT campaigncode FROM campaign WHERE vendortype = 'Retail'");
        while (q.executeStep()) retail.push_back(q.getColumn(0).getString());
      }
      for (const auto& code : retail) {
        for (const char* table : {"adsreport", "groupprdlist", "keyword", "campaign"}) {
          SQLite::Statement del(db,
                                std::string("DELETE FROM ") + table + " WHERE campaigncode = ?");
          del.bind(1, code);
          del.exec();
        }
      }
      tx.commit();
    }
    return AdsReport{has_yesterday, {}};
  } catch (const std::exception& e) {
    return file_failure("광고 보고서를 가져오지 못했습니다.", file, e);
  }
}

}  // namespace plumaro::importers
