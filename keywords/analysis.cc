/*
 * Collects search figures for a keyword and turns the stored ones into JSON rows for the reports.
 * A collection first gathers everything in a Plan: related words from the storefront callback,
 * monthly statistics from the search-ad API, and a daily series from the search-trend API. The
 * trend API gives only relative ratios, so the series is scaled with the keyword's monthly total,
 * which is why statistics are gathered before the series. write_plan then stores the whole Plan in
 * one transaction, so a failed call leaves the tables as they were. The report functions further
 * down read rel_keyword and call no API.
 */
#include "keywords/analysis.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "common/clock.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "common/http.h"
#include "common/log.h"
#include "common/numfmt.h"
#include "common/settings.h"
#include "platform/data_protection.h"
#include "store/db.h"
#include "store/setting.h"

namespace plumaro::keywords {
using nlohmann::json;
using nlohmann::ordered_json;
using numfmt::F;
using numfmt::percent;
using numfmt::round_half_even;
using numfmt::truncate;

namespace {

constexpr const char* kClientIdKey = "naver_client_id";
constexpr const char* kClientSecretKey = "naver_client_secret";
// The storefront is visited at most once per keyword in this many days.
constexpr int kRevisitDays = 14;
// The daily series reaches back four years from the start of the month.
constexpr int kSeriesDays = 1461;

// Pause that keeps the search-ad API at one call a second; the simulator's settings scale it away.
void api_pause() {
  // The scale is used directly as seconds: 1 waits one second, 0.1 a tenth, and 0 or less skips
  // the sleep.
  const double scale = settings().collect_wait_scale;
  if (scale > 0) std::this_thread::sleep_for(std::chrono::duration<double>(scale));
}

// A whole or decimal count that the API may give as a number or as text such as "< 10".
double count_value(const json& v) {
  // Text is stripped of '<' and spaces, so "< 10" counts as 10, the upper bound the API names.
  // Text with anything left after the number, such as "1,234", throws, as does an empty string;
  // parse_keyword_stats and trend_call catch this and turn it into a failure.
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) throw std::invalid_argument("not a number");
  std::string t;
  for (char c : v.get<std::string>())
    if (c != '<' && c != ' ') t += c;
  size_t used = 0;
  double d = std::stod(t, &used);
  if (used != t.size()) throw std::invalid_argument("not a number");
  return d;
}

// Text is taken as it stands, null becomes empty, and any other JSON value is stored in its
// serialised form, so an unexpected type here does not fail the whole answer.
std::string comp_text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// --- search-ad API ---

Result<KeywordStats> fetch_stats(const std::string& keyword) {
  // All four settings must be present before a request is built. Each failure returns a Result
  // instead of throwing, and the callers then give up before writing.
  const InstallSettings& s = settings();
  if (s.searchad_base_url.empty() || s.searchad_api_key.empty() || s.searchad_secret_key.empty() ||
      s.searchad_customer_id.empty())
    return fail("검색광고 API 정보가 설치 설정에 없습니다.",
                {"[naver] searchad_base_url / searchad_api_key / searchad_secret_key / "
                 "searchad_customer_id"});
  http::Request req;
  req.url = s.searchad_base_url + "/keywordstool?hintKeywords=" + http::url_encode(keyword) +
            "&showDetail=1";
  // The signature covers the path without its query string, so the path passed here must match the
  // one in the URL up to the '?'.
  req.headers = get_header("GET", "/keywordstool", s.searchad_api_key, s.searchad_secret_key,
                           s.searchad_customer_id);
  http::Response res;
  try {
    res = http::perform(req);
  } catch (const http::TransportError& e) {
    return fail("검색광고 API에 연결하지 못했습니다.", {e.what()});
  }
  // The pause comes before the status check, so a rejected call also counts against the rate. Only
  // a transport error skips it.
  api_pause();
  if (res.status != 200)
    return fail("검색광고 API가 요청을 거절했습니다.",
                {"status " + std::to_string(res.status), "keyword " + keyword});
  // With exceptions turned off, malformed JSON gives a discarded value, which has to be checked
  // before the answer is used.
  json answer = json::parse(res.body, nullptr, false);
  if (answer.is_discarded()) return fail("검색광고 API의 응답을 읽지 못했습니다.");
  return parse_keyword_stats(answer);
}

// --- search-trend API ---

struct TrendAnswer {
  // The HTTP status travels with the data because a refusal is not a failure at this level:
  // test_call needs the status itself to judge credentials. With any status but 200, ratios stays
  // empty.
  long status = 0;
  std::vector<DayRatio> ratios;
};

Result<TrendAnswer> trend_call(const std::string& client_id, const std::string& client_secret,
                               const std::string& start, const std::string& end,
                               const std::string& keyword) {
  const std::string& base = settings().datalab_base_url;
  if (base.empty())
    return fail("데이터랩 API 주소가 설치 설정에 없습니다.", {"[naver] datalab_base_url"});
  // One keyword group is sent, so the answer is read from results[0]. The group name is a fixed
  // label and is not used when reading the answer.
  const json body = {
      {"startDate", start},
      {"endDate", end},
      {"timeUnit", "date"},
      {"keywordGroups", json::array({{{"groupName", "한글"}, {"keywords", {keyword}}}})}};
  http::Request req;
  req.method = "POST";
  req.url = base + "/v1/datalab/search";
  req.headers = {{"X-Naver-Client-Id", client_id},
                 {"X-Naver-Client-Secret", client_secret},
                 {"Content-Type", "application/json"}};
  req.body = body.dump();
  http::Response res;
  try {
    res = http::perform(req);
  } catch (const http::TransportError& e) {
    return fail("데이터랩 API에 연결하지 못했습니다.", {e.what()});
  }
  TrendAnswer out;
  out.status = res.status;
  if (res.status != 200) return out;
  json answer = json::parse(res.body, nullptr, false);
  try {
    // An empty data array is accepted and gives no ratios; scale_daily_series then finds nothing
    // to scale by. A missing field or an unreadable ratio fails the whole answer, so a partial
    // series is not passed on.
    for (const json& d : answer.at("results").at(0).at("data"))
      out.ratios.push_back({d.at("period").get<std::string>(), count_value(d.at("ratio"))});
  } catch (const std::exception& e) {
    return fail("데이터랩 API의 응답을 읽지 못했습니다.", {e.what()});
  }
  return out;
}

struct TrendCredentials {
  std::string client_id, client_secret;
};

// Gives nothing unless both settings exist and are not empty. insert_naver_access stores the
// secret in protected form, so it has to be unprotected here before it can go into a request
// header.
std::optional<TrendCredentials> stored_credentials() {
  auto id = store::read_setting(kClientIdKey);
  auto secret = store::read_setting(kClientSecretKey);
  if (!id || !secret || id->empty() || secret->empty()) return std::nullopt;
  return TrendCredentials{*id, platform::unprotect_or_plain(*secret)};
}

// Status of the small call that tells whether credentials work.
Result<long> test_call(const TrendCredentials& c) {
  // Asks for two days of one fixed word, the smallest useful request. A failure means that the API
  // could not be reached or read; rejected credentials come back as a status other than 200.
  auto r = trend_call(c.client_id, c.client_secret, clock::days_before_today(2),
                      clock::days_before_today(1), "휴대폰");
  if (!r) return r.failure();
  return r->status;
}

// The daily series to write, or none for too_small.
using Series = std::optional<std::vector<std::pair<std::string, int64_t>>>;

Result<Series> fetch_series(const std::string& keyword, std::optional<int64_t> monthly_total) {
  // Without a positive monthly total the ratios cannot be turned into counts, so this returns
  // before credentials are looked up or a call is made. Such a keyword ends as too_small even when
  // no credentials are stored.
  if (!monthly_total || *monthly_total <= 0) return Series{};
  auto creds = stored_credentials();
  if (!creds) return fail("데이터랩 API 정보가 없습니다. 먼저 API 정보를 입력해 주세요.");
  const std::string today = clock::today();
  // Goes back 1461 days and then to the first of that month: for 2025-06-20 that is 2021-06-20, so
  // the series starts on 2021-06-01. write_plan derives the same date to drop older rows, so the
  // two must stay in step. The range ends yesterday, leaving out the unfinished day.
  const std::string start = clock::add_days(today, -kSeriesDays).substr(0, 8) + "01";
  auto r = trend_call(creds->client_id, creds->client_secret, start, clock::add_days(today, -1),
                      keyword);
  if (!r) return r.failure();
  if (r->status != 200)
    return fail("데이터랩 API가 요청을 거절했습니다.",
                {"status " + std::to_string(r->status), "keyword " + keyword});
  // The scaled value may itself be empty, when the last 30 days hold no searches; that is passed
  // on as a success with no series, not as an error.
  return scale_daily_series(r->ratios, *monthly_total, today);
}

// --- store ---

struct Row {
  std::string keyword, parent, type;
};

std::optional<std::string> newest_rel_check(SQLite::Database& db, const std::string& keyword) {
  SQLite::Statement q(db, "SELECT MAX(last_rel_check) FROM rel_keyword WHERE parent_keyword = ?");
  q.bind(1, keyword);
  // MAX over no rows still gives one row holding NULL, so the null test is what recognises a
  // keyword that was never visited.
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getString();
}

// Statistics written today for `keyword` under any parent (reused instead of a second call).
std::optional<KeywordStats> stats_of_today(SQLite::Database& db, const std::string& keyword,
                                           const std::string& today) {
  // Any one row will do, because write_plan updates the statistics of a keyword in all its rows at
  // once, whatever their parent.
  SQLite::Statement q(db,
                      "SELECT monthlyPcQcCnt, monthlyMobileQcCnt, monthlyAvePcClkCnt,"
                      " monthlyAveMobileClkCnt, monthlyAvePcCtr, monthlyAveMobileCtr, plAvgDepth,"
                      " compIdx FROM rel_keyword WHERE keyword = ? AND last_naver_check = ?"
                      " LIMIT 1");
  q.bind(1, keyword);
  q.bind(2, today);
  if (!q.executeStep()) return std::nullopt;
  KeywordStats s;
  s.monthlyPcQcCnt = q.getColumn(0).getInt64();
  s.monthlyMobileQcCnt = q.getColumn(1).getInt64();
  s.monthlyAvePcClkCnt = q.getColumn(2).getDouble();
  s.monthlyAveMobileClkCnt = q.getColumn(3).getDouble();
  s.monthlyAvePcCtr = q.getColumn(4).getDouble();
  s.monthlyAveMobileCtr = q.getColumn(5).getDouble();
  s.plAvgDepth = q.getColumn(6).getInt64();
  s.compIdx = q.getColumn(7).getString();
  return s;
}

// The monthly searches of the keyword's "parent" rows; none when it has no figure.
std::optional<int64_t> parent_total(SQLite::Database& db, const std::string& keyword) {
  // Fallback for the monthly total when this collection did not fetch it. SUM over no matching
  // rows is NULL, which separates "no figure" from a real total of 0.
  SQLite::Statement q(db,
                      "SELECT SUM(monthlyPcQcCnt + monthlyMobileQcCnt) FROM rel_keyword"
                      " WHERE keyword = ? AND rel_type = 'parent'"
                      " AND monthlyPcQcCnt IS NOT NULL AND monthlyMobileQcCnt IS NOT NULL");
  q.bind(1, keyword);
  if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
  return q.getColumn(0).getInt64();
}

bool series_fetched_today(SQLite::Database& db, const std::string& keyword,
                          const std::string& today) {
  SQLite::Statement q(db, "SELECT MAX(last_check) FROM naver_daily_search WHERE keyword = ?");
  q.bind(1, keyword);
  return q.executeStep() && !q.getColumn(0).isNull() && q.getColumn(0).getString() == today;
}

// Everything one collection writes, gathered before anything is written.
struct Plan {
  // Filled by the gather functions and read by write_plan. series_due with an empty series means
  // that the series was tried and found too small; series_due false means that the stored series
  // must be left alone.
  std::vector<Row> visited;                   // rows found on the storefront
  std::map<std::string, KeywordStats> stats;  // fresh statistics per keyword
  std::optional<Row> parent_row;              // a "parent" row to make when missing
  bool series_due = false;
  Series series;
};

void write_plan(const Plan& plan, const std::string& keyword, const std::string& today) {
  auto db = store::db_conn();
  // Everything below commits together. If a statement throws, the transaction rolls back on
  // destruction and guarded turns the exception into a failure.
  SQLite::Transaction tx(db);
  if (!plan.visited.empty()) {
    SQLite::Statement ins(db,
                          "INSERT INTO rel_keyword (keyword, parent_keyword, rel_type,"
                          " last_rel_check) VALUES (?, ?, ?, ?) ON CONFLICT (keyword,"
                          " parent_keyword, rel_type) DO UPDATE SET last_rel_check ="
                          " excluded.last_rel_check");
    // Rows go in before the statistics are written, since the UPDATE below reaches only rows that
    // exist. An existing row keeps its figures and gets only a new visit date.
    for (const Row& r : plan.visited) {
      ins.bind(1, r.keyword);
      ins.bind(2, r.parent);
      ins.bind(3, r.type);
      ins.bind(4, today);
      ins.exec();
      ins.reset();
    }
  }
  if (plan.parent_row) {
    // Leaves last_rel_check unset, because no storefront visit took place. newest_rel_check skips
    // such a row, so the keyword still counts as due for a visit.
    SQLite::Statement ins(db,
                          "INSERT OR IGNORE INTO rel_keyword (keyword, parent_keyword, rel_type)"
                          " VALUES (?, ?, ?)");
    ins.bind(1, plan.parent_row->keyword);
    ins.bind(2, plan.parent_row->parent);
    ins.bind(3, plan.parent_row->type);
    ins.exec();
  }
  SQLite::Statement upd(db,
                        "UPDATE rel_keyword SET monthlyPcQcCnt = ?, monthlyMobileQcCnt = ?,"
                        " monthlyAvePcClkCnt = ?, monthlyAveMobileClkCnt = ?, monthlyAvePcCtr = ?,"
                        " monthlyAveMobileCtr = ?, plAvgDepth = ?, compIdx = ?,"
                        " last_naver_check = ? WHERE keyword = ?");
  // The update matches on the keyword alone, so one fetch refreshes its rows under every parent
  // and stamps them with today. That stamp is what stats_of_today looks for.
  for (const auto& [kw, s] : plan.stats) {
    upd.bind(1, s.monthlyPcQcCnt);
    upd.bind(2, s.monthlyMobileQcCnt);
    upd.bind(3, s.monthlyAvePcClkCnt);
    upd.bind(4, s.monthlyAveMobileClkCnt);
    upd.bind(5, s.monthlyAvePcCtr);
    upd.bind(6, s.monthlyAveMobileCtr);
    upd.bind(7, s.plAvgDepth);
    upd.bind(8, s.compIdx);
    upd.bind(9, today);
    upd.bind(10, kw);
    upd.exec();
    upd.reset();
  }
  if (plan.series_due) {
    // Trims days that have slid out of the four-year range. This also happens when the series came
    // out empty.
    const std::string start = clock::add_days(today, -kSeriesDays).substr(0, 8) + "01";
    SQLite::Statement del(db, "DELETE FROM naver_daily_search WHERE keyword = ? AND period < ?");
    del.bind(1, keyword);
    del.bind(2, start);
    del.exec();
    if (plan.series) {
      SQLite::Statement ins(db,
                            "INSERT OR IGNORE INTO naver_daily_search (keyword, last_check, period,"
                            " search_cnt) VALUES (?, ?, ?, ?)");
      // A day that conflicts with a stored one keeps its old count and its old last_check; new
      // days carry today's date, which series_fetched_today reads through MAX. An empty series
      // adds no rows and so does not mark the keyword as fetched today.
      for (const auto& [period, cnt] : *plan.series) {
        ins.bind(1, keyword);
        ins.bind(2, today);
        ins.bind(3, period);
        ins.bind(4, cnt);
        ins.exec();
        ins.reset();
      }
    }
  }
  tx.commit();
}

// Steps shared by the keyword page's and the ad-group report's collections: the storefront visit
// when due, then the statistics of every keyword under the parent not refreshed today.
// `monthly_total` receives the keyword's own figure when it was fetched.
Status gather_related(const std::string& keyword, const Storefront& storefront, Plan& plan,
                      std::optional<int64_t>& monthly_total) {
  const std::string today = clock::today();
  auto db = store::db_conn();
  // A keyword never visited is due at once (no row is not "recent").
  auto last = newest_rel_check(db, keyword);
  // ISO dates compare correctly as text. With today at 2025-06-20 the limit is 2025-06-06: a visit
  // on that day is still recent, one on 2025-06-05 is due again. The storefront callback is needed
  // only when a visit is due, so an empty one is accepted until then.
  if (!last || *last < clock::add_days(today, -kRevisitDays)) {
    if (!storefront) return fail("스토어 검색을 열 수 없습니다.");
    auto finds = storefront(keyword);
    if (!finds) return finds.failure();
    std::set<std::pair<std::string, std::string>> seen;
    // Duplicates are dropped per keyword and type, so a word that is both suggested and related
    // keeps one row of each type. Words that normalise to nothing are skipped. The keyword itself
    // goes first as its own "parent" row, which parent_total relies on.
    auto add = [&](const std::string& kw, const char* type) {
      if (kw.empty() || !seen.insert({kw, type}).second) return;
      plan.visited.push_back({kw, keyword, type});
    };
    add(keyword, "parent");
    for (const auto& s : finds->suggestions) add(normalize_keyword(s), "auto");
    for (const auto& r : finds->related) add(normalize_keyword(r), "rel");
  }
  std::set<std::string> due;
  // New finds are not in the table yet, so they are joined here with the rows stored by earlier
  // visits. The set makes each keyword cost at most one API call, however many types it has.
  for (const Row& r : plan.visited) due.insert(r.keyword);
  {
    SQLite::Statement q(db, "SELECT DISTINCT keyword FROM rel_keyword WHERE parent_keyword = ?");
    q.bind(1, keyword);
    while (q.executeStep()) due.insert(q.getColumn(0).getString());
  }
  for (const std::string& kw : due) {
    if (auto s = stats_of_today(db, kw, today)) {
      // Rows found today for another parent already carry today's figures.
      if (kw == keyword) monthly_total = s->monthlyPcQcCnt + s->monthlyMobileQcCnt;
      // Reused figures go into the plan too: a row newly found under this parent starts without
      // statistics, and write_plan fills it from here.
      plan.stats[kw] = *s;
      continue;
    }
    auto s = fetch_stats(kw);
    // One failed keyword ends the whole gathering, and nothing gathered so far is stored.
    if (!s) return s.failure();
    if (kw == keyword) monthly_total = s->monthlyPcQcCnt + s->monthlyMobileQcCnt;
    plan.stats[kw] = *s;
  }
  return ok();
}

// The daily series step: fetched when not fetched today; too_small when it cannot be scaled.
Result<DataSize> gather_series(const std::string& keyword, std::optional<int64_t> monthly_total,
                               Plan& plan) {
  auto db = store::db_conn();
  // Returns with series_due still false, so write_plan neither trims nor adds days. A later
  // collection on the same day therefore makes no trend call.
  if (series_fetched_today(db, keyword, clock::today())) return DataSize::normal;
  // The total is missing here when the statistics were already fresh and not fetched again, so the
  // stored figure is used.
  if (!monthly_total) monthly_total = parent_total(db, keyword);
  auto series = fetch_series(keyword, monthly_total);
  if (!series) return series.failure();
  plan.series_due = true;
  plan.series = *series;
  return plan.series ? DataSize::normal : DataSize::too_small;
}

// Turns an exception, such as one from SQLite, into a logged failure of the type f returns.
// Failures that f itself returns pass through without being logged here.
template <class F>
auto guarded(const char* what, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    log_error(std::string(what) + ": " + e.what());
    return fail("키워드 데이터를 저장하지 못했습니다.", {e.what()});
  }
}

}  // namespace

// Drops blanks and lowers ASCII letters only, so "Air Fryer" becomes "airfryer". Other UTF-8 bytes
// are copied unchanged, which leaves Korean text intact.
std::string normalize_keyword(std::string_view keyword) {
  std::string out;
  for (size_t i = 0; i < keyword.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(keyword[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
    // U+3000 (ideographic space, E3 80 80) is a blank Korean input methods type.
    if (c == 0xE3 && i + 2 < keyword.size() && static_cast<unsigned char>(keyword[i + 1]) == 0x80 &&
        static_cast<unsigned char>(keyword[i + 2]) == 0x80) {
      // Skips the two trailing bytes; the loop's own increment steps past the first.
      i += 2;
      continue;
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> get_header(
    const std::string& method, const std::string& path, const std::string& api_key,
    const std::string& secret_key, const std::string& customer_id, int64_t timestamp_ms) {
  // The same timestamp text must go into the header and the signed message, or the API cannot
  // reproduce the signature. For a GET at 1700000000000 the message is
  // "1700000000000.GET./keywordstool". Taking the time as an argument makes the result repeatable.
  const std::string timestamp = std::to_string(timestamp_ms);
  const std::string message = timestamp + "." + method + "." + path;
  return {{"Content-Type", "application/json; charset=UTF-8"},
          {"X-Timestamp", timestamp},
          {"X-API-KEY", api_key},
          {"X-Customer", customer_id},
          {"X-Signature", encoding::base64_encode(digest::hmac_sha256(secret_key, message))}};
}

std::vector<std::pair<std::string, std::string>> get_header(const std::string& method,
                                                            const std::string& path,
                                                            const std::string& api_key,
                                                            const std::string& secret_key,
                                                            const std::string& customer_id) {
  // The API compares the timestamp with its own wall clock, so this is the machine's real time,
  // not the program's (possibly pinned) clock.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return get_header(method, path, api_key, secret_key, customer_id, ms);
}

Result<KeywordStats> parse_keyword_stats(const json& answer) {
  try {
    // Only the first entry of the list is used. A missing count throws and becomes a failure,
    // while a missing compIdx just becomes empty text. The search counts and plAvgDepth are cut to
    // whole numbers; the click and rate averages keep their decimals.
    const json& list = answer.at("keywordList");
    if (!list.is_array() || list.empty())
      return fail("검색광고 API에 이 키워드의 통계가 없습니다.");
    const json& k = list.at(0);
    KeywordStats s;
    s.monthlyPcQcCnt = static_cast<int64_t>(count_value(k.at("monthlyPcQcCnt")));
    s.monthlyMobileQcCnt = static_cast<int64_t>(count_value(k.at("monthlyMobileQcCnt")));
    s.monthlyAvePcClkCnt = count_value(k.at("monthlyAvePcClkCnt"));
    s.monthlyAveMobileClkCnt = count_value(k.at("monthlyAveMobileClkCnt"));
    s.monthlyAvePcCtr = count_value(k.at("monthlyAvePcCtr"));
    s.monthlyAveMobileCtr = count_value(k.at("monthlyAveMobileCtr"));
    s.plAvgDepth = static_cast<int64_t>(count_value(k.at("plAvgDepth")));
    s.compIdx = comp_text(k.value("compIdx", json()));
    return s;
  } catch (const std::exception& e) {
    return fail("검색광고 API의 응답을 읽지 못했습니다.", {e.what()});
  }
}

std::optional<std::vector<std::pair<std::string, int64_t>>> scale_daily_series(
    const std::vector<DayRatio>& ratios, int64_t monthly_total, const std::string& today) {
  if (monthly_total <= 0) return std::nullopt;
  // The monthly total is spread over the ratios of the last 30 days, and the same factor is
  // applied to all the older days. With a total of 3000 and thirty days at ratio 50 the sum is
  // 1500, so each of those days gets 100 and an older day at ratio 75 gets 150. Fractions are cut
  // off.
  const std::string from = clock::add_days(today, -30);
  double sum = 0;
  for (const DayRatio& d : ratios)
    if (d.period >= from) sum += d.ratio;
  // Guards the division: with no recent searches there is no factor, and the caller reports
  // too_small.
  if (sum <= 0) return std::nullopt;
  std::vector<std::pair<std::string, int64_t>> out;
  for (const DayRatio& d : ratios)
    out.emplace_back(d.period,
                     static_cast<int64_t>(d.ratio * static_cast<double>(monthly_total) / sum));
  return out;
}

bool is_accessible() {
  try {
    auto c = stored_credentials();
    if (!c) return false;
    // When both values are longer than five characters the answer is yes without a call; only
    // shorter ones are tried against the API. A yes therefore means that credentials are stored,
    // not that the API accepted them just now.
    if (c->client_id.size() > 5 && c->client_secret.size() > 5) return true;
    auto status = test_call(*c);
    return status && *status == 200;
  } catch (const std::exception& e) {
    log_error(std::string("search-trend credentials check: ") + e.what());
    return false;
  }
}

Status insert_naver_access(const std::string& client_id, const std::string& client_secret) {
  if (client_id.empty() || client_secret.empty())
    return fail("Client ID와 Client Secret을 모두 입력해 주세요.");
  return guarded("storing search-trend credentials", [&]() -> Status {
    // The pair is tried before anything is stored, so a refused entry leaves the earlier
    // credentials in place.
    auto status = test_call({client_id, client_secret});
    if (!status) return status.failure();
    if (*status != 200)
      return fail("데이터랩 API가 입력한 정보를 받아들이지 않았습니다.",
                  {"status " + std::to_string(*status)});
    auto db = store::db_conn();
    // Both settings change together, so an id is not left paired with the secret of another entry.
    SQLite::Transaction tx(db);
    SQLite::Statement q(db,
                        "INSERT OR REPLACE INTO setting (setting_name, set_value) VALUES (?, ?)");
    q.bind(1, kClientIdKey);
    q.bind(2, client_id);
    q.exec();
    // A finished statement has to be reset before it can be bound and run again.
    q.reset();
    q.bind(1, kClientSecretKey);
    q.bind(2, platform::protect(client_secret));
    q.exec();
    tx.commit();
    return ok();
  });
}

Status remove_naver_access() {
  return guarded("removing search-trend credentials", []() -> Status {
    auto db = store::db_conn();
    SQLite::Statement q(db, "DELETE FROM setting WHERE setting_name IN (?, ?)");
    q.bind(1, kClientIdKey);
    q.bind(2, kClientSecretKey);
    q.exec();
    return ok();
  });
}

const char* to_text(DataSize d) { return d == DataSize::normal ? "normal" : "too_small"; }

Result<DataSize> collect_related_keywords(const std::string& keyword,
                                          const Storefront& storefront) {
  if (keyword.empty()) return fail("키워드를 입력해 주세요.");
  return guarded("keyword analysis", [&]() -> Result<DataSize> {
    // The two gathering steps run before the single write, so a failed series call also discards
    // the related keywords found just before. `total` carries the monthly figure from the first
    // step to the second.
    Plan plan;
    std::optional<int64_t> total;
    if (auto st = gather_related(keyword, storefront, plan, total); !st) return st.failure();
    auto size = gather_series(keyword, total, plan);
    if (!size) return size.failure();
    write_plan(plan, keyword, clock::today());
    return *size;
  });
}

Status find_rel_keyword(const std::string& keyword, const Storefront& storefront) {
  if (keyword.empty()) return fail("키워드를 입력해 주세요.");
  return guarded("related keywords", [&]() -> Status {
    // Stops before the series step: series_due stays false and the stored daily series is not
    // touched. `total` is filled only because gather_related asks for it.
    Plan plan;
    std::optional<int64_t> total;
    if (auto st = gather_related(keyword, storefront, plan, total); !st) return st;
    write_plan(plan, keyword, clock::today());
    return ok();
  });
}

Result<DataSize> naver_adstool_data(const std::string& keyword) {
  if (keyword.empty()) return fail("키워드를 입력해 주세요.");
  return guarded("keyword statistics", [&]() -> Result<DataSize> {
    const std::string today = clock::today();
    Plan plan;
    std::optional<int64_t> total;
    {
      auto db = store::db_conn();
      SQLite::Statement q(db, "SELECT last_naver_check FROM rel_keyword WHERE keyword = ? LIMIT 1");
      q.bind(1, keyword);
      // A keyword with no row, or with a row not yet given statistics, counts as not fresh. When
      // it is fresh, `total` stays empty and gather_series falls back on the stored parent row.
      const bool fresh = q.executeStep() && q.getColumn(0).getString() == today;
      if (!fresh) {
        auto s = fetch_stats(keyword);
        if (!s) return s.failure();
        plan.stats[keyword] = *s;
        // The update in write_plan needs a row to write to, and a keyword searched for the first
        // time has none. If the row exists already, the insert is ignored.
        plan.parent_row = Row{keyword, keyword, "parent"};
        total = s->monthlyPcQcCnt + s->monthlyMobileQcCnt;
      }
    }
    auto size = gather_series(keyword, total, plan);
    if (!size) return size.failure();
    write_plan(plan, keyword, today);
    return *size;
  });
}

namespace {
// One stored row with missing figures read as 0 and a missing comp as empty text, so the reports
// can add and divide without null checks.
struct RelRow {
  std::string keyword, type;
  int64_t pc = 0, mobile = 0;
  double pc_click = 0, mobile_click = 0;
  std::string comp;
};

// Sorted by mobile searches, highest first, with keyword and type breaking ties so that the order
// is stable. A keyword comes back once per type, so callers have to merge its rows.
std::vector<RelRow> rows_under(const std::string& keyword) {
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT keyword, rel_type, IFNULL(monthlyPcQcCnt, 0),"
                      " IFNULL(monthlyMobileQcCnt, 0), IFNULL(monthlyAvePcClkCnt, 0),"
                      " IFNULL(monthlyAveMobileClkCnt, 0), IFNULL(compIdx, '') FROM rel_keyword"
                      " WHERE parent_keyword = ? ORDER BY IFNULL(monthlyMobileQcCnt, 0) DESC,"
                      " keyword, rel_type");
  q.bind(1, keyword);
  std::vector<RelRow> out;
  while (q.executeStep())
    out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(),
                   q.getColumn(2).getInt64(), q.getColumn(3).getInt64(), q.getColumn(4).getDouble(),
                   q.getColumn(5).getDouble(), q.getColumn(6).getString()});
  return out;
}

// Collects the types of each keyword beforehand, because the reports print only its first row and
// would otherwise lose the others. A word found both ways gets ["auto","rel"].
std::map<std::string, ordered_json> types_by_keyword(const std::vector<RelRow>& rows) {
  std::map<std::string, ordered_json> types;
  for (const RelRow& r : rows) {
    auto& t = types[r.keyword];
    if (!t.is_array()) t = ordered_json::array();
    t.push_back(r.type);
  }
  return types;
}
}  // namespace

ordered_json keyword_analysis(const std::string& keyword) {
  const auto rows = rows_under(keyword);
  const auto types = types_by_keyword(rows);
  ordered_json out = ordered_json::array();
  std::set<std::string> seen;
  for (const RelRow& r : rows) {
    // Leaves out the searched keyword itself and later rows of a keyword already printed.
    if (r.keyword == keyword || !seen.insert(r.keyword).second) continue;
    const int64_t imp = r.mobile + r.pc;
    const double clicks = r.mobile_click + r.pc_click;
    out.push_back(
        {{"keyword", r.keyword},
         {"rel_type", types.at(r.keyword)},
         {"imp_cnt", F(imp)},
         {"mobile_rate", imp > 0 ? static_cast<int64_t>(truncate(percent(r.mobile, imp))) : 0},
         {"click_cnt", F(static_cast<int64_t>(round_half_even(clicks)))},
         {"ctr", imp > 0 ? round_half_even(percent(clicks, imp), 2) : 0.0},
         {"comp", r.comp}});
  }
  return out;
}

ordered_json rel_keyword_analysis(const std::string& keyword, const std::string& groupcode) {
  struct Own {
    std::string type;
    int64_t bid = 0;
  };
  // The ad group's own settings by keyword, read in full first so that the loop below needs no
  // query per row.
  std::map<std::string, Own> own;
  {
    auto db = store::db_conn();
    SQLite::Statement q(db,
                        "SELECT keyword, IFNULL(type, ''), IFNULL(pricing, 0) FROM keyword"
                        " WHERE groupcode = ?");
    q.bind(1, groupcode);
    while (q.executeStep())
      own[q.getColumn(0).getString()] = {q.getColumn(1).getString(), q.getColumn(2).getInt64()};
  }
  const auto rows = rows_under(keyword);
  const auto types = types_by_keyword(rows);
  ordered_json out = ordered_json::array();
  std::set<std::string> seen;
  for (const RelRow& r : rows) {
    // Unlike keyword_analysis, this keeps the searched keyword itself, since it can be bid on too.
    if (!seen.insert(r.keyword).second) continue;
    auto it = own.find(r.keyword);
    // A keyword not in the group shows neither flag and a starting bid of 100. One in the group
    // shows its stored bid, which is 0 when no price was set.
    out.push_back({{"keyword", r.keyword},
                   {"rel_type", types.at(r.keyword)},
                   {"imp_cnt", F(r.mobile + r.pc)},
                   {"comp", r.comp},
                   {"is_blacklist", it != own.end() && it->second.type == "blacklist" ? 1 : 0},
                   {"is_manual", it != own.end() && it->second.type == "manual" ? 1 : 0},
                   {"bid", it != own.end() ? it->second.bid : 100}});
  }
  return out;
}

ordered_json search_result(const std::string& keyword) {
  auto db = store::db_conn();
  // The keyword can have rows under several parents; its "parent" row is preferred, and any other
  // row serves when there is none. An unknown keyword gives an empty object.
  SQLite::Statement q(db,
                      "SELECT keyword, IFNULL(monthlyMobileQcCnt, 0), IFNULL(monthlyPcQcCnt, 0),"
                      " IFNULL(monthlyAveMobileClkCnt, 0), IFNULL(monthlyAvePcClkCnt, 0),"
                      " IFNULL(compIdx, '') FROM rel_keyword WHERE keyword = ?"
                      " ORDER BY rel_type = 'parent' DESC LIMIT 1");
  q.bind(1, keyword);
  if (!q.executeStep()) return ordered_json::object();
  const int64_t mo = q.getColumn(1).getInt64(), pc = q.getColumn(2).getInt64();
  const double cmo = q.getColumn(3).getDouble(), cpc = q.getColumn(4).getDouble();
  // Rounded before the rate is taken, so ctr here matches the click count shown: 2.5 clicks on 200
  // searches become 2, and the rate is 1.0.
  const double clicks = round_half_even(cmo + cpc);
  const int64_t imp = mo + pc;
  return {{"keyword", q.getColumn(0).getString()},
          {"imp_mo", F(mo)},
          {"imp_pc", F(pc)},
          {"imp_cnt", F(imp)},
          {"click_mo", F(cmo)},
          {"click_pc", F(cpc)},
          {"click_cnt", F(clicks)},
          {"ctr", imp > 0 ? round_half_even(percent(clicks, imp), 2) : 0.0},
          {"comp", q.getColumn(5).getString()}};
}

// Escapes the LIKE wildcards and the backslash so that typed text matches literally: 50%_a becomes
// %50\%\_a%. The query must name the backslash in its ESCAPE clause, as autocomplete does.
std::string like_contains(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

std::vector<std::string> autocomplete(const std::string& query) {
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes. One Korean syllable takes
  // three bytes but counts as 1, so it is still too short to search for.
  size_t chars = 0;
  for (unsigned char c : query)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars < 2) return {};
  auto db = store::db_conn();
  SQLite::Statement q(db,
                      "SELECT DISTINCT parent_keyword FROM rel_keyword"
                      " WHERE parent_keyword LIKE ? ESCAPE '\\' LIMIT 10");
  q.bind(1, like_contains(query));
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

}  // namespace plumaro::keywords
