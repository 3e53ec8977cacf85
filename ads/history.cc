// The change history with each change's effect, and the undo of one change.
#include "ads/history.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "ads/ad_figures.h"
#include "ads/change_kinds.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/parse.h"
#include "store/dates.h"
#include "store/db.h"

namespace plumaro::ads {
namespace {

using nlohmann::ordered_json;

struct Entry {
  int64_t id = 0;
  std::string account, campaigncode, campaignname, groupcode, groupname, settype, keyword;
  std::optional<std::string> shown;
  std::optional<int64_t> shownbid;
  std::string prev, toward, queuedat, appliedat, runid, outcome, reason;

  [[nodiscard]] bool applied() const { return outcome == "applied"; }
  [[nodiscard]] std::string day() const { return appliedat.substr(0, 10); }
  [[nodiscard]] std::string before() const { return shown ? *shown : prev; }
  [[nodiscard]] ChangeLevel level() const { return level_; }

  ChangeLevel level_ = ChangeLevel::kGroup;
  std::string key;  // the keyword in normal form
};

constexpr const char* kEntryColumns =
    "id, account, campaigncode, ifnull(campaignname, ''), groupcode, ifnull(groupname, ''),"
    " settype, keyword, shown, shownbid, ifnull(prev, ''), ifnull(toward, ''),"
    " ifnull(queuedat, ''), appliedat, ifnull(runid, ''), outcome, ifnull(reason, '')";

Entry read_entry(const SQLite::Statement& q) {
  Entry e;
  e.id = q.getColumn(0).getInt64();
  std::string* texts[] = {&e.account,   &e.campaigncode, &e.campaignname, &e.groupcode,
                          &e.groupname, &e.settype,      &e.keyword};
  for (int i = 0; i < 7; ++i) *texts[i] = q.getColumn(1 + i).getString();
  if (!q.getColumn(8).isNull()) e.shown = q.getColumn(8).getString();
  if (!q.getColumn(9).isNull()) e.shownbid = q.getColumn(9).getInt64();
  std::string* rest[] = {&e.prev,  &e.toward,  &e.queuedat, &e.appliedat,
                         &e.runid, &e.outcome, &e.reason};
  for (int i = 0; i < 7; ++i) *rest[i] = q.getColumn(10 + i).getString();
  if (auto k = kind_of_settype(e.settype)) e.level_ = k->level;
  e.key = store::transform_string(e.keyword);
  return e;
}

// The ad report's figures of one day (orders and revenue 14-day attributed).
struct Figures {
  int64_t impressions = 0, clicks = 0, cost = 0, orders = 0, revenue = 0;
  void add(const Figures& o) {
    impressions += o.impressions;
    clicks += o.clicks;
    cost += o.cost;
    orders += o.orders;
    revenue += o.revenue;
  }
};

constexpr const char* kFigureSums =
    "SUM(impressioncnt), SUM(clickcnt), SUM(adscost), SUM(adsorderq14), SUM(adsorderamount14)";

Figures read_figures(const SQLite::Statement& q, int first) {
  Figures f;
  int64_t* at[] = {&f.impressions, &f.clicks, &f.cost, &f.orders, &f.revenue};
  for (int i = 0; i < 5; ++i) *at[i] = whole_of(q.getColumn(first + i));
  return f;
}

using Daily = std::map<std::string, Figures>;  // by day

constexpr const char* kFigureColumns =
    "impressioncnt, clickcnt, adscost, adsorderq14, adsorderamount14";

// The figures of one day and keyword (trimkeyword as stored, NULL as empty).
struct KeywordDay {
  std::string day, keyword;
  Figures figures;
};

// Sums `rows` (adsdate, trimkeyword, kFigureColumns of one group's days, in day order) per day and
// keyword. SQLite's GROUP BY spent most of the read sorting them; a day's rows arrive together,
// so they are summed here. Only as long as every figure is a whole number held as one: SUM turns
// anything else (a real, a text) into a real that whole_of then cuts, so for those the caller
// asks SQLite to sum (nullopt), and the figures stay the same either way.
std::optional<std::vector<KeywordDay>> whole_sums(SQLite::Statement& rows) {
  std::vector<KeywordDay> out;
  size_t day_starts = 0;  // the first of the current day's entries in `out`
  while (rows.executeStep()) {
    const SQLite::Column day = rows.getColumn(0), keyword = rows.getColumn(1);
    const std::string_view d(day.getText(), static_cast<size_t>(day.getBytes()));
    const std::string_view k(keyword.getText(), static_cast<size_t>(keyword.getBytes()));
    if (out.empty() || out.back().day != d) day_starts = out.size();
    auto at = std::find_if(out.begin() + static_cast<std::ptrdiff_t>(day_starts), out.end(),
                           [&](const KeywordDay& s) { return s.keyword == k; });
    if (at == out.end()) at = out.insert(out.end(), {std::string(d), std::string(k), {}});
    Figures& f = at->figures;
    int64_t* const sums[] = {&f.impressions, &f.clicks, &f.cost, &f.orders, &f.revenue};
    for (int i = 0; i < 5; ++i) {
      const SQLite::Column c = rows.getColumn(2 + i);
      if (c.isNull()) continue;
      if (!c.isInteger() || __builtin_add_overflow(*sums[i], c.getInt64(), sums[i])) {
        rows.reset();
        return std::nullopt;
      }
    }
  }
  return out;
}

// The daily figures an effect reads, loaded once per group (per keyword and for the whole group)
// and per campaign over the days all its changes need.
struct DailyFigures {
  std::map<std::string, Daily> group;                             // by group
  std::map<std::pair<std::string, std::string>, Daily> keyword;   // by group, keyword
  std::map<std::pair<std::string, std::string>, Daily> campaign;  // by account, campaign
};

// The days a key's changes need, as runs of days without gaps: a group with a change in March and
// one in October reads those two windows, not the months between.
struct Days {
  std::vector<std::pair<std::string, std::string>> spans;
  void cover(const std::string& a, const std::string& b) { spans.emplace_back(a, b); }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> merged() const {
    auto sorted = spans;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& s : sorted) {
      if (!out.empty() && s.first <= clock::add_days(out.back().second, 1))
        out.back().second = std::max(out.back().second, s.second);
      else
        out.push_back(s);
    }
    return out;
  }
};

// An applied change whose effect is summed from the ad report, and whether its "before" window
// is among what is summed (it is kept apart once its own days are settled).
struct Pending {
  const Entry* entry;
  bool before;
};

// Reads the daily figures the effects of `pending` need.
DailyFigures load_figures(SQLite::Database& db, const std::vector<Pending>& pending, int days) {
  std::map<std::string, Days> groups;
  std::map<std::pair<std::string, std::string>, Days> campaigns;
  for (const auto& [e, before] : pending) {
    const std::string first = clock::add_days(e->day(), before ? -days : 1),
                      last = clock::add_days(e->day(), days);
    if (e->level() == ChangeLevel::kCampaign)
      campaigns[{e->account, e->campaigncode}].cover(first, last);
    else
      groups[e->groupcode].cover(first, last);
  }
  DailyFigures out;
  SQLite::Statement rows(db, std::string("SELECT adsdate, trimkeyword, ") + kFigureColumns +
                                 " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ?"
                                 " ORDER BY adsdate");
  SQLite::Statement g(db, std::string("SELECT adsdate, ifnull(trimkeyword, ''), ") + kFigureSums +
                              " FROM adsreport WHERE groupcode = ? AND adsdate BETWEEN ? AND ?"
                              " GROUP BY adsdate, trimkeyword");
  for (const auto& [code, need] : groups) {
    auto& whole = out.group[code];
    auto add = [&, &code = code](const std::string& day, const std::string& kw, const Figures& f) {
      whole[day].add(f);
      if (!kw.empty() && kw != "0") out.keyword[{code, store::transform_string(kw)}][day].add(f);
    };
    for (const auto& [from, to] : need.merged()) {
      for (SQLite::Statement* q : {&rows, &g}) {
        q->reset();
        q->bind(1, code);
        q->bind(2, from);
        q->bind(3, to);
      }
      if (auto sums = whole_sums(rows)) {
        for (const auto& s : *sums) add(s.day, s.keyword, s.figures);
        continue;
      }
      while (g.executeStep())
        add(g.getColumn(0).getString(), g.getColumn(1).getString(), read_figures(g, 2));
    }
  }
  SQLite::Statement c(db, std::string("SELECT adsdate, ") + kFigureSums +
                              " FROM adsreport WHERE account = ? AND adsdate BETWEEN ? AND ?"
                              " AND campaigncode = ? GROUP BY adsdate");
  for (const auto& [key, need] : campaigns) {
    auto& daily = out.campaign[key];
    for (const auto& [from, to] : need.merged()) {
      c.reset();
      c.bind(1, key.first);
      c.bind(2, from);
      c.bind(3, to);
      c.bind(4, key.second);
      while (c.executeStep()) daily[c.getColumn(0).getString()].add(read_figures(c, 1));
    }
  }
  return out;
}

const Daily& daily_of(const DailyFigures& all, const Entry& e) {
  static const Daily none;
  if (e.level() == ChangeLevel::kCampaign) {
    auto it = all.campaign.find({e.account, e.campaigncode});
    return it == all.campaign.end() ? none : it->second;
  }
  if (e.level() == ChangeLevel::kKeyword) {
    auto it = all.keyword.find({e.groupcode, e.key});
    return it == all.keyword.end() ? none : it->second;
  }
  auto it = all.group.find(e.groupcode);
  return it == all.group.end() ? none : it->second;
}

struct Window {
  std::string from, to;
  int counted = 0, zero_days = 0, attributing = 0;
  Figures sums;
  double roas = 0;
};

// Sums the days from `from` on, `days` of them, up to yesterday.
Window window(const Daily& daily, const std::string& from, int days, const std::string& yesterday,
              const std::string& attribution_from) {
  Window w;
  w.from = from;
  w.to = clock::add_days(from, days - 1);
  std::string day = from;
  for (int i = 0; i < days && day <= yesterday; ++i, day = clock::add_days(day, 1)) {
    ++w.counted;
    auto it = daily.find(day);
    const Figures f = it == daily.end() ? Figures{} : it->second;
    if (f.impressions == 0) ++w.zero_days;
    if (day >= attribution_from) ++w.attributing;
    w.sums.add(f);
  }
  w.roas =
      w.sums.cost > 0
          ? rounded(100.0 * static_cast<double>(w.sums.revenue) / static_cast<double>(w.sums.cost),
                    1)
          : 0.0;
  return w;
}

// An object built member by member in the order given. A year of history is a few hundred
// thousand members: appending to room reserved up front skips the search for an existing name
// (each name is given once) and the deep copies a growing object makes of the members it holds.
class Record {
 public:
  explicit Record(size_t members) { members_().reserve(members); }
  template <class V>
  Record& add(const char* name, V&& value) {
    members_().emplace_back(name, ordered_json(std::forward<V>(value)));
    return *this;
  }
  ordered_json take() { return std::move(j_); }

 private:
  ordered_json::object_t& members_() { return j_.get_ref<ordered_json::object_t&>(); }
  ordered_json j_ = ordered_json::object();
};

ordered_json window_json(const Window& w) {
  return Record(11)
      .add("from", w.from)
      .add("to", w.to)
      .add("days", w.counted)
      .add("impressioncnt", w.sums.impressions)
      .add("clickcnt", w.sums.clicks)
      .add("adscost", w.sums.cost)
      .add("adsorderq", w.sums.orders)
      .add("adsorderamount", w.sums.revenue)
      .add("roas", w.roas)
      .add("cpc", w.sums.clicks > 0 ? w.sums.cost / w.sums.clicks : 0)
      .add("zero_days", w.zero_days)
      .take();
}

// A window kept in adchangeeffect read back: window_json's record as dump() wrote it, one flat
// object of dates and numbers. A year of history holds thousands, so it is read here directly
// rather than through a general JSON document; a text of any other shape is no window (and its
// change is summed again).
std::optional<Window> kept_window(std::string_view text) {
  static constexpr std::string_view kNames[] = {
      "days",           "zero_days", "impressioncnt", "clickcnt", "adscost", "adsorderq",
      "adsorderamount", "cpc",       "from",          "to",       "roas"};
  constexpr size_t kWholes = 8;  // the names before "from" hold whole numbers
  Window w;
  int64_t counted = 0, zero_days = 0, cpc = 0;  // cpc follows from the sums
  int64_t* const wholes[kWholes] = {&counted,        &zero_days,   &w.sums.impressions,
                                    &w.sums.clicks,  &w.sums.cost, &w.sums.orders,
                                    &w.sums.revenue, &cpc};
  const char* const last = text.data() + text.size();
  unsigned seen = 0;
  size_t i = 0;
  auto next_is = [&](char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
  };
  // The text from i up to the closing quote (no escapes: names and dates hold none).
  auto quoted = [&]() -> std::optional<std::string_view> {
    if (!next_is('"')) return std::nullopt;
    const size_t end = text.find('"', i);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view out = text.substr(i, end - i);
    i = end + 1;
    return out;
  };
  if (!next_is('{')) return std::nullopt;
  do {
    const auto name = quoted();
    if (!name || !next_is(':')) return std::nullopt;
    const auto n = static_cast<size_t>(std::find(std::begin(kNames), std::end(kNames), *name) -
                                       std::begin(kNames));
    if (n == std::size(kNames) || (seen & (1u << n))) return std::nullopt;
    seen |= 1u << n;
    if (n < kWholes || n == std::size(kNames) - 1) {
      const auto [end, error] = n < kWholes ? std::from_chars(text.data() + i, last, *wholes[n])
                                            : std::from_chars(text.data() + i, last, w.roas);
      if (error != std::errc()) return std::nullopt;
      i = static_cast<size_t>(end - text.data());
    } else {
      const auto day = quoted();
      if (!day) return std::nullopt;
      (kNames[n] == "from" ? w.from : w.to) = std::string(*day);
    }
  } while (next_is(','));
  if (!next_is('}') || i != text.size() || seen != (1u << std::size(kNames)) - 1)
    return std::nullopt;
  w.counted = static_cast<int>(counted);
  w.zero_days = static_cast<int>(zero_days);
  return w;
}

// Whether a change to `other` moves the figures `e`'s effect reads.
bool touches(const Entry& e, const Entry& other) {
  if (e.account != other.account) return false;
  switch (other.level()) {
    case ChangeLevel::kCampaign:
      return other.campaigncode == e.campaigncode;
    case ChangeLevel::kGroup:
      return e.level() != ChangeLevel::kCampaign && other.groupcode == e.groupcode;
    case ChangeLevel::kKeyword:
      if (e.level() == ChangeLevel::kCampaign) return other.campaigncode == e.campaigncode;
      if (e.level() == ChangeLevel::kGroup) return other.groupcode == e.groupcode;
      return other.groupcode == e.groupcode && other.key == e.key;
  }
  return false;
}

std::string label_of(const std::string& settype) {
  auto k = kind_of_settype(settype);
  return k ? std::string(k->label) : settype;
}

// Applied changes of the accounts in view, by group and by campaign, for overlaps and undo. Each
// list is in the order of application.
struct Neighbours {
  std::vector<Entry> applied;
  // by_campaign: every change of the campaign; campaign_level: the campaign's own settings.
  std::map<std::string, std::vector<size_t>> by_group, by_campaign, campaign_level;

  // Calls f for every other change applied from day `from` to day `to` that touches `e`.
  template <class F>
  void each_touching(const Entry& e, const std::string& from, const std::string& to, F&& f) const {
    auto visit = [&](const std::map<std::string, std::vector<size_t>>& index,
                     const std::string& key) {
      const auto it = index.find(key);
      if (it == index.end()) return;
      const auto& list = it->second;
      auto at = std::lower_bound(
          list.begin(), list.end(), from,
          [&](size_t i, const std::string& d) { return applied[i].appliedat < d; });
      for (; at != list.end() && applied[*at].day() <= to; ++at)
        if (applied[*at].id != e.id && touches(e, applied[*at])) f(applied[*at]);
    };
    if (e.level() == ChangeLevel::kCampaign) {
      visit(by_campaign, e.campaigncode);
    } else {
      visit(by_group, e.groupcode);
      visit(campaign_level, e.campaigncode);
    }
  }
};

// `applied`: applied changes in the order of application.
Neighbours neighbours_of(std::vector<Entry> applied) {
  Neighbours n;
  n.applied = std::move(applied);
  for (size_t i = 0; i < n.applied.size(); ++i) {
    const Entry& e = n.applied[i];
    // Campaign changes are found by campaign; group and keyword changes by group, and by campaign
    // for the campaign changes they touch.
    n.by_campaign[e.campaigncode].push_back(i);
    if (e.level() == ChangeLevel::kCampaign)
      n.campaign_level[e.campaigncode].push_back(i);
    else
      n.by_group[e.groupcode].push_back(i);
  }
  return n;
}

Neighbours load_neighbours(SQLite::Database& db, const std::string& account) {
  std::vector<Entry> applied;
  SQLite::Statement q(db, std::string("SELECT ") + kEntryColumns +
                              " FROM adchangehistory WHERE outcome = 'applied'" +
                              account_filter(account) + " ORDER BY appliedat, id");
  bind_account(q, 1, account);
  while (q.executeStep()) applied.push_back(read_entry(q));
  return neighbours_of(std::move(applied));
}

// The applied ones of `entries` (newest first, as the history lists them) in the order of
// application.
std::vector<Entry> applied_oldest_first(const std::vector<Entry>& entries) {
  std::vector<Entry> applied;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    if (e->applied()) applied.push_back(*e);
  return applied;
}

ordered_json effect_json(const Entry& e, const Window& before, const Window& after,
                         const Neighbours& n, int days) {
  std::string verdict = "open";
  if (after.counted == days)
    verdict = after.roas > before.roas ? "raised" : after.roas < before.roas ? "lowered" : "even";

  ordered_json marks = ordered_json::array();
  auto mark = [&](const char* code, const std::string& text) {
    marks.push_back(Record(2).add("mark", code).add("text", text).take());
  };
  if (after.counted < days)
    mark("too_few_days", "변경 후 " + std::to_string(after.counted) + "일만 지났습니다 (" +
                             std::to_string(days) + "일 비교)");
  if (after.attributing > 0)
    mark("attribution", "변경 후 " + std::to_string(after.attributing) + "일은 아직 " +
                            std::to_string(kAttributionDays) +
                            "일 귀속 기간 안이라 광고 주문이 늘 수 있습니다");
  std::string others;
  int overlapping = 0;
  n.each_touching(e, before.from, after.to, [&](const Entry& o) {
    if (++overlapping <= 3)
      others += (others.empty() ? "" : ", ") + label_of(o.settype) +
                (o.keyword == kNotKeyword ? "" : " " + o.keyword) + " " + o.appliedat;
  });
  if (overlapping > 0)
    mark("overlap", "비교 기간 안에 같은 대상의 다른 변경이 " + std::to_string(overlapping) +
                        "건 있습니다: " + others);
  if (before.zero_days > 0 || after.zero_days > 0)
    mark("no_impressions", "노출이 없는 날: 변경 전 " + std::to_string(before.zero_days) +
                               "일, 변경 후 " + std::to_string(after.zero_days) + "일");

  const char* target = e.level() == ChangeLevel::kKeyword ? "keyword"
                       : e.level() == ChangeLevel::kGroup ? "group"
                                                          : "campaign";
  return Record(6)
      .add("target", target)
      .add("day", e.day())
      .add("before", window_json(before))
      .add("after", window_json(after))
      .add("roas", std::move(verdict))
      .add("marks", std::move(marks))
      .take();
}

// The applied change that followed `e` on the same thing, if any: undoing `e` would undo it too.
std::optional<Entry> later_change(const Entry& e, const Neighbours& n) {
  const auto& index = e.level() == ChangeLevel::kCampaign ? n.by_campaign : n.by_group;
  const auto list = index.find(e.level() == ChangeLevel::kCampaign ? e.campaigncode : e.groupcode);
  if (list == index.end()) return std::nullopt;
  for (size_t i : list->second) {
    const Entry& o = n.applied[i];
    if (o.id == e.id || o.account != e.account || o.groupcode != e.groupcode ||
        o.campaigncode != e.campaigncode)
      continue;
    const bool same = e.level() == ChangeLevel::kKeyword
                          ? o.level() == ChangeLevel::kKeyword && o.key == e.key
                          : o.settype == e.settype;
    if (same && (o.appliedat > e.appliedat || (o.appliedat == e.appliedat && o.id > e.id)))
      return o;
  }
  return std::nullopt;
}

bool undoable_kind(const std::string& settype) {
  return settype != "campaign_onoff" && settype != "group_onoff" &&
         kind_of_settype(settype).has_value();
}

void check_filter(const HistoryFilter& f) {
  for (const std::string* day : {&f.from, &f.to})
    if (!day->empty() && (day->size() != 10 || !store::is_day(*day)))
      throw ArgumentError("\"" + *day + "\" is no day (YYYY-MM-DD)");
  if (!f.kind.empty() && !kind_of_settype(f.kind))
    throw ArgumentError("there is no kind of change \"" + f.kind + "\"");
  if (f.days < 1 || f.days > kMaxEffectDays)
    throw ArgumentError("days must be 1 to " + std::to_string(kMaxEffectDays));
}

// A change's windows: "after" is missing while its days are still to be summed.
struct Windows {
  std::optional<Window> before, after;
};

// Windows to keep: both (the change's effect no longer changes), or "before" alone with an empty
// "after" (its own days are settled, the days after not yet).
struct Settled {
  int64_t id;
  Window before;
  std::optional<Window> after;
};

// Keeps the settled windows; a store that cannot take them now (busy, full, read only) only means
// they are computed again next time.
void keep_settled(SQLite::Database& db, const std::vector<Settled>& settled, int days) {
  if (settled.empty()) return;
  try {
    SQLite::Transaction tx(db);
    SQLite::Statement s(db,
                        "INSERT OR REPLACE INTO adchangeeffect (id, days, before, after)"
                        " VALUES (?, ?, ?, ?)");
    for (const auto& w : settled) {
      s.reset();
      s.bind(1, w.id);
      s.bind(2, days);
      s.bind(3, window_json(w.before).dump());
      s.bind(4, w.after ? window_json(*w.after).dump() : std::string());
      s.exec();
    }
    tx.commit();
  } catch (const std::exception& e) {
    log_error(std::string("the settled effects of ad changes were not kept: ") + e.what());
  }
}

struct Tally {
  int raised = 0, lowered = 0, even = 0, open = 0;
  void add(const std::string& verdict) {
    if (verdict == "raised") ++raised;
    if (verdict == "lowered") ++lowered;
    if (verdict == "even") ++even;
    if (verdict == "open") ++open;
  }
  void put(ordered_json& j) const {
    j["raised"] = raised;
    j["lowered"] = lowered;
    j["even"] = even;
    j["open"] = open;
  }
};

// The filter's entries, newest first.
std::vector<Entry> select_entries(SQLite::Database& db, const HistoryFilter& filter) {
  std::string sql = std::string("SELECT ") + kEntryColumns + " FROM adchangehistory WHERE 1" +
                    account_filter(filter.account);
  if (!filter.groupcode.empty()) sql += " AND groupcode = :group";
  if (!filter.keyword.empty()) sql += " AND keyword = :keyword";
  if (!filter.from.empty()) sql += " AND appliedat >= :from";
  if (!filter.to.empty()) sql += " AND appliedat < :to";
  if (!filter.kind.empty()) sql += " AND settype = :kind";
  sql += " ORDER BY appliedat DESC, id DESC";
  SQLite::Statement q(db, sql);
  bind_account(q, 1, filter.account);
  if (!filter.groupcode.empty()) q.bind(":group", filter.groupcode);
  if (!filter.keyword.empty()) q.bind(":keyword", store::transform_string(filter.keyword));
  if (!filter.from.empty()) q.bind(":from", filter.from);
  if (!filter.to.empty()) q.bind(":to", clock::add_days(filter.to, 1));
  if (!filter.kind.empty()) q.bind(":kind", filter.kind);
  std::vector<Entry> entries;
  while (q.executeStep()) entries.push_back(read_entry(q));
  return entries;
}

// The windows of the applied entries, as far as adchangeeffect keeps them. Windows whose days are
// all past the attribution window no longer change: they are kept once computed, so a year of
// history reads a few weeks of ad rows, not a year. A change's "before" window settles two weeks
// after it and is kept on its own until then.
std::map<int64_t, Windows> kept_windows(SQLite::Database& db, const HistoryFilter& filter,
                                        const std::vector<Entry>& entries) {
  std::map<int64_t, Windows> windows;
  for (const auto& e : entries)
    if (e.applied()) windows.emplace(e.id, Windows{});
  SQLite::Statement c(db,
                      "SELECT e.id, e.before, e.after FROM adchangeeffect e JOIN adchangehistory h"
                      " ON h.id = e.id WHERE e.days = ?" +
                          account_filter(filter.account, "h.account"));
  c.bind(1, filter.days);
  bind_account(c, 2, filter.account);
  while (c.executeStep()) {
    const auto it = windows.find(c.getColumn(0).getInt64());
    if (it == windows.end()) continue;
    // A damaged window is summed again below.
    it->second.before = kept_window(c.getColumn(1).getText());
    const std::string_view after = c.getColumn(2).getText();
    if (it->second.before && !after.empty()) it->second.after = kept_window(after);
  }
  return windows;
}

// Sums the windows that are not kept yet from the ad rows, and keeps those that have settled.
void sum_open_windows(SQLite::Database& db, const HistoryFilter& filter,
                      const std::vector<Entry>& entries, std::map<int64_t, Windows>& windows) {
  std::vector<Pending> pending;
  for (const auto& e : entries)
    if (e.applied() && !windows.at(e.id).after) pending.push_back({&e, !windows.at(e.id).before});
  const DailyFigures figures = load_figures(db, pending, filter.days);
  const std::string yesterday = clock::days_before_today(1);
  const std::string attribution_from = clock::days_before_today(kAttributionDays);
  std::vector<Settled> settled;
  for (const auto& [e, summed_before] : pending) {
    const Daily& daily = daily_of(figures, *e);
    auto& w = windows.at(e->id);
    if (summed_before)
      w.before = window(daily, clock::add_days(e->day(), -filter.days), filter.days, yesterday,
                        attribution_from);
    w.after = window(daily, clock::add_days(e->day(), 1), filter.days, yesterday, attribution_from);
    if (w.after->counted == filter.days && w.after->to < attribution_from)
      settled.push_back({e->id, *w.before, w.after});
    else if (summed_before && w.before->to < attribution_from)
      settled.push_back({e->id, *w.before, std::nullopt});
  }
  keep_settled(db, settled, filter.days);
}

// One change as the page and `plumaroctl` show it, without its effect.
Record change_record(const Entry& e, const Neighbours& neighbours) {
  Record c(19);
  c.add("id", e.id)
      .add("account", e.account)
      .add("campaigncode", e.campaigncode)
      .add("campaignname", e.campaignname)
      .add("groupcode", e.groupcode == kCampaignChange ? "" : e.groupcode)
      .add("groupname", e.groupname)
      .add("settype", e.settype)
      .add("label", label_of(e.settype))
      .add("keyword", e.keyword == kNotKeyword ? "" : e.keyword)
      .add("before", e.before())
      .add("before_from", e.shown ? "portal" : "queue")
      .add("toward", e.toward)
      .add("queuedat", e.queuedat)
      .add("appliedat", e.appliedat)
      .add("runid", e.runid)
      .add("outcome", e.outcome)
      .add("reason", e.reason)
      .add("undo",
           e.applied() && undoable_kind(e.settype) && !later_change(e, neighbours).has_value());
  return c;
}

// The changes with their effects, the verdicts per group and in all.
ordered_json history_json(const HistoryFilter& filter, const std::vector<Entry>& entries,
                          const std::map<int64_t, Windows>& windows, const Neighbours& neighbours) {
  ordered_json changes = ordered_json::array();
  changes.get_ref<ordered_json::array_t&>().reserve(entries.size());
  std::map<std::string, std::pair<std::string, Tally>> groups;
  std::vector<std::string> group_order;
  Tally total;
  int applied = 0, failed = 0;
  for (const auto& e : entries) {
    Record c = change_record(e, neighbours);
    if (e.applied()) {
      ++applied;
      const auto& w = windows.at(e.id);
      ordered_json effect = effect_json(e, *w.before, *w.after, neighbours, filter.days);
      const std::string verdict = effect["roas"];
      c.add("effect", std::move(effect));
      total.add(verdict);
      if (e.groupcode != kCampaignChange) {
        auto [it, fresh] = groups.try_emplace(e.groupcode, e.groupname, Tally{});
        if (fresh) group_order.push_back(e.groupcode);
        it->second.second.add(verdict);
      }
    } else {
      ++failed;
      c.add("effect", nullptr);
    }
    changes.push_back(c.take());
  }
  ordered_json group_list = ordered_json::array();
  for (const auto& code : group_order) {
    ordered_json g = {{"groupcode", code}, {"groupname", groups[code].first}};
    groups[code].second.put(g);
    group_list.push_back(std::move(g));
  }
  ordered_json totals = {{"applied", applied}, {"failed", failed}};
  total.put(totals);
  return ordered_json{{"days", filter.days},
                      {"attribution_days", kAttributionDays},
                      {"today", clock::today()},
                      {"changes", std::move(changes)},
                      {"groups", std::move(group_list)},
                      {"total", std::move(totals)}};
}

Result<ordered_json> read_history(const HistoryFilter& filter) {
  check_filter(filter);
  auto db = store::db_conn();
  const std::vector<Entry> entries = select_entries(db, filter);
  // Without a narrowing filter the entries are every change of the accounts in view, the applied
  // ones among them the neighbours (in the opposite order).
  const bool whole = filter.groupcode.empty() && filter.keyword.empty() && filter.from.empty() &&
                     filter.to.empty() && filter.kind.empty();
  const Neighbours neighbours =
      whole ? neighbours_of(applied_oldest_first(entries)) : load_neighbours(db, filter.account);
  std::map<int64_t, Windows> windows = kept_windows(db, filter, entries);
  sum_open_windows(db, filter, entries, windows);
  return history_json(filter, entries, windows, neighbours);
}

Result<QueueAnswer> undo(int64_t id) {
  Entry e;
  std::optional<Entry> later;
  {
    auto db = store::db_conn();
    SQLite::Statement q(
        db, std::string("SELECT ") + kEntryColumns + " FROM adchangehistory WHERE id = ?");
    q.bind(1, id);
    if (!q.executeStep())
      return fail("there is no change " + std::to_string(id) + " in the history");
    e = read_entry(q);
    if (!e.applied()) return fail("only a change that took in the portal can be undone");
    if (!undoable_kind(e.settype))
      return fail("the applier never makes \"" + e.settype +
                  "\" changes, so there is none to undo");
    later = later_change(e, load_neighbours(db, e.account));
  }
  if (later)
    return fail("a later change to the same thing (" + label_of(later->settype) + ", " +
                later->appliedat + ") followed it; undo that one first");

  const std::string before = e.before();
  const std::string keyword = e.keyword;
  Form form;
  std::string op = e.settype;
  const std::string& s = e.settype;
  if (s == "campaign_name") {
    form = {{"campaigncode", e.campaigncode}, {"campaignname", before}};
  } else if (s == "campaign_budget") {
    form = {{"campaigncode", e.campaigncode}, {"budget", before}};
  } else if (s == "group_name") {
    form = {{"groupcode", e.groupcode}, {"groupname", before}};
  } else if (s == "group_roas") {
    form = {{"groupcode", e.groupcode}, {"roas", before}};
  } else if (s == "smarttargeting_onoff") {
    form = {{"groupcode", e.groupcode}, {"onoff", before}};
  } else if (s == "smarttargeting_pricing" || s == "nonkeyword_pricing") {
    form = {{"groupcode", e.groupcode}, {"pricing", before}};
  } else if (s == "change_cpc") {
    if (before.empty() || before == "0") {
      // The bid was a new keyword's first one: undoing it takes the keyword out again.
      op = "add_search_list";
      form = {{"groupcode", e.groupcode}, {"onoff", "off"}, {"keyword", keyword}};
    } else {
      op = "groupreport_cpc_change";
      form = {{"groupcode", e.groupcode},
              {"campaigncode", e.campaigncode},
              {"keyword", keyword},
              {"cpc", before}};
    }
  } else if (s == "add_searchlist") {
    op = "add_search_list";
    form = {
        {"groupcode", e.groupcode}, {"onoff", before == "on" ? "on" : "off"}, {"keyword", keyword}};
    if (before == "on")
      form["cpc"] = std::to_string(e.shownbid ? *e.shownbid : int64_t{kMinNonSearchBid});
  } else if (s == "add_blacklist") {
    form = {{"groupcode", e.groupcode},
            {"campaigncode", e.campaigncode},
            {"onoff", before == "on" ? "on" : "off"},
            {"keyword", keyword}};
  }
  return queue(op, form);
}

}  // namespace

Result<ordered_json> ad_change_history(const HistoryFilter& filter) {
  return run_step("reading the ad change history", [&] { return read_history(filter); });
}

Result<QueueAnswer> undo_change(int64_t id) {
  return run_step(
      "undoing an ad change", [&] { return undo(id); },
      "변경을 되돌리지 못했습니다. 잠시 후 다시 시도해 주세요.");
}

std::vector<Operation> history_operations() {
  return {{"ad_change_history",
           {{"account", "all"},
            {"groupcode", ""},
            {"keyword", ""},
            {"from", ""},
            {"to", ""},
            {"kind", ""},
            {"days", std::to_string(kEffectDays)}},
           [](const OperationArgs& a) {
             HistoryFilter f;
             f.account = a.text("account");
             f.groupcode = a.text("groupcode");
             f.keyword = a.text("keyword");
             f.from = a.text("from");
             f.to = a.text("to");
             f.kind = a.text("kind");
             const int64_t days = a.whole("days");
             if (days < 1 || days > kMaxEffectDays)
               throw ArgumentError("days must be 1 to " + std::to_string(kMaxEffectDays));
             f.days = static_cast<int>(days);
             return ad_change_history(f);
           }}};
}

}  // namespace plumaro::ads
