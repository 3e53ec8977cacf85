// The two search-volume APIs the keyword analysis relies on, each on its own origin like the real
// hosts.
//
// The search-ad API answers GET /keywordstool only to a request signed the way its public
// documentation says: X-Timestamp (Unix milliseconds, within five minutes of now), X-API-KEY and
// X-Customer of the simulated licence, X-Signature = Base64(HMAC-SHA256(secret, "{timestamp}.
// {method}.{uri}")). Anything else is refused with 403. Counts below ten come as "< 10", as the
// real API gives them.
//
// The search-trend API answers POST /v1/datalab/search to the simulated client id and secret
// of either of its two registered applications (datalab_client of the seed and of the seed + 1;
// headers X-Naver-Client-Id, X-Naver-Client-Secret) with a daily ratio series (largest day 100)
// that has a yearly season, so a forecast has something to find.
//
// Fault scenarios: party "searchad" error (500 to every call); party "datalab" error (500),
// too_small (no searches: an empty series).
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "common/clock.h"
#include "common/digest.h"
#include "common/encoding.h"
#include "sim/parties.h"

namespace plumaro::sim {
namespace {
using json = nlohmann::json;
using digest::hmac_sha256;
using digest::sha256;
using encoding::base64_encode;
using encoding::base64url_encode;
using encoding::hex_encode;
const char* kJson = "application/json; charset=utf-8";

std::string bytes_of(uint64_t seed, const std::string& purpose, size_t n) {
  std::string out;
  for (int round = 0; out.size() < n; ++round)
    out += sha256(purpose + "/" + std::to_string(seed) + "/" + std::to_string(round));
  return out.substr(0, n);
}

uint64_t keyword_hash(uint64_t seed, const std::string& keyword) {
  return std::hash<std::string>{}(keyword) ^ (seed * 0xC2B2AE3D27D4EB4FULL);
}

void answer_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"status", status}, {"title", message}}.dump(), kJson);
}

// Monthly figures of a keyword; small ones as the API words them.
json keyword_row(uint64_t seed, const std::string& keyword) {
  const uint64_t h = keyword_hash(seed, keyword);
  const bool rare = h % 11 == 0;
  const int64_t pc = rare ? 5 : 200 + static_cast<int64_t>(h % 4800);
  const int64_t mobile = rare ? 5 : 1000 + static_cast<int64_t>((h >> 13) % 29000);
  const double pc_ctr = 0.5 + static_cast<double>((h >> 23) % 300) / 100.0;
  const double mo_ctr = 0.8 + static_cast<double>((h >> 31) % 400) / 100.0;
  auto count = [&](int64_t v) { return v < 10 ? json("< 10") : json(v); };
  static const char* kComp[] = {"낮음", "중간", "높음"};
  return {{"relKeyword", keyword},
          {"monthlyPcQcCnt", count(pc)},
          {"monthlyMobileQcCnt", count(mobile)},
          {"monthlyAvePcClkCnt", std::round(static_cast<double>(pc) * pc_ctr) / 100.0},
          {"monthlyAveMobileClkCnt", std::round(static_cast<double>(mobile) * mo_ctr) / 100.0},
          {"monthlyAvePcCtr", pc_ctr},
          {"monthlyAveMobileCtr", mo_ctr},
          {"plAvgDepth", 5 + static_cast<int64_t>((h >> 41) % 11)},
          {"compIdx", kComp[(h >> 47) % 3]}};
}

// Unscaled daily interest of a keyword on a day: a yearly season and a little day-to-day noise.
double interest(uint64_t seed, const std::string& keyword, const std::string& day) {
  const uint64_t h = keyword_hash(seed, keyword);
  const int month = std::stoi(day.substr(5, 2));
  const double phase = static_cast<double>(h % 12);
  const double season = 1.0 + 0.35 * std::sin(2 * M_PI * (month - 1 + phase) / 12.0);
  const double noise = static_cast<double>(std::hash<std::string>{}(keyword + day) % 200) / 1000.0;
  return season * (0.9 + noise);
}

bool signature_ok(const httplib::Request& req, const SearchAdLicence& licence, std::string& why) {
  const std::string ts = req.get_header_value("X-Timestamp");
  if (req.get_header_value("X-API-KEY") != licence.api_key) return why = "unknown api key", false;
  if (req.get_header_value("X-Customer") != licence.customer_id)
    return why = "unknown customer", false;
  int64_t ms = 0;
  try {
    ms = std::stoll(ts);
  } catch (const std::exception&) {
    return why = "bad timestamp", false;
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (std::llabs(now - ms) > 5 * 60 * 1000) return why = "stale timestamp", false;
  const std::string expected =
      base64_encode(hmac_sha256(licence.secret_key, ts + "." + req.method + "." + req.path));
  if (req.get_header_value("X-Signature") != expected) return why = "invalid signature", false;
  return true;
}
}  // namespace

SearchAdLicence searchad_licence(uint64_t seed) {
  SearchAdLicence l;
  l.api_key = hex_encode(bytes_of(seed, "searchad-key", 37));           // 74 hexadecimal characters
  l.secret_key = base64_encode(bytes_of(seed, "searchad-secret", 39));  // 52 characters
  const uint64_t n = 1000000 + std::hash<std::string>{}(bytes_of(seed, "customer", 8)) % 9000000;
  l.customer_id = std::to_string(n);
  return l;
}

DatalabClient datalab_client(uint64_t seed) {
  DatalabClient c;
  std::string id = base64url_encode(bytes_of(seed, "datalab-id", 15), false);
  c.client_id = id.substr(0, 20);
  c.client_secret = base64url_encode(bytes_of(seed, "datalab-secret", 8), false).substr(0, 10);
  return c;
}

void install_searchad(httplib::Server& server, World& world) {
  server.Get("/keywordstool", [&world](const httplib::Request& req, httplib::Response& res) {
    const std::string keyword = req.get_param_value("hintKeywords");
    std::string why;
    if (!signature_ok(req, searchad_licence(world.seed()), why)) {
      world.record("searchad", {{"event", "refused"}, {"why", why}});
      return answer_error(res, 403, why);
    }
    world.record("searchad", {{"event", "keywordstool"}, {"keyword", keyword}});
    if (world.scenario("searchad") == "error") return answer_error(res, 500, "internal error");
    if (keyword.empty() || keyword.find(' ') != std::string::npos)
      return answer_error(res, 400, "invalid hintKeywords");
    json list = json::array({keyword_row(world.seed(), keyword)});
    for (const char* more : {"추천", "가격"})
      list.push_back(keyword_row(world.seed(), keyword + more));
    res.set_content(json{{"keywordList", list}}.dump(), kJson);
  });
}

void install_datalab(httplib::Server& server, World& world) {
  server.Post("/v1/datalab/search", [&world](const httplib::Request& req, httplib::Response& res) {
    // The simulated user has registered two applications (so credentials can be replaced).
    auto known = [&](const DatalabClient& c) {
      return req.get_header_value("X-Naver-Client-Id") == c.client_id &&
             req.get_header_value("X-Naver-Client-Secret") == c.client_secret;
    };
    if (!known(datalab_client(world.seed())) && !known(datalab_client(world.seed() + 1))) {
      world.record("datalab", {{"event", "refused"}});
      res.status = 401;
      res.set_content(R"({"errorMessage":"Authentication failed","errorCode":"024"})", kJson);
      return;
    }
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.contains("keywordGroups") ||
        body.value("timeUnit", "") != "date")
      return answer_error(res, 400, "invalid request");
    const std::string start = body.value("startDate", ""), end = body.value("endDate", "");
    const json& group = body["keywordGroups"].at(0);
    const std::string keyword = group.at("keywords").at(0).get<std::string>();
    world.record("datalab",
                 {{"event", "search"}, {"keyword", keyword}, {"start", start}, {"end", end}});
    if (world.scenario("datalab") == "error") return answer_error(res, 500, "internal error");
    json data = json::array();
    if (world.scenario("datalab") != "too_small" && start.size() == 10 && end.size() == 10) {
      std::vector<std::pair<std::string, double>> days;
      double top = 0;
      for (std::string d = start; d <= end; d = clock::add_days(d, 1)) {
        days.emplace_back(d, interest(world.seed(), keyword, d));
        top = std::max(top, days.back().second);
      }
      for (const auto& [d, v] : days)
        data.push_back({{"period", d}, {"ratio", std::round(v / top * 100000.0) / 1000.0}});
    }
    json answer = {{"startDate", start},
                   {"endDate", end},
                   {"timeUnit", "date"},
                   {"results", json::array({{{"title", group.value("groupName", "")},
                                             {"keywords", group.at("keywords")},
                                             {"data", data}}})}};
    res.set_content(answer.dump(), kJson);
  });
}

}  // namespace plumaro::sim
