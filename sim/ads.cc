// The advertising portal: its sign-in through the seller session, the campaign page with the
// campaign list request, the ad group JSON and the ad report page with its report list and
// downloads. It keeps its own session cookie ("ads_session"), so a seller-portal session never
// passes for one of it.
//
// Fault scenarios of party "ads" (see also ads_portal.h and ads_edit.cc): list_never_loads (the
// report list never shows), partial_campaigns (two campaigns a page, and the second page's request
// fails), unavailable (the report page answers "503 Service Temporarily Unavailable").
#include <atomic>

#include "common/clock.h"
#include "sim/ads_portal.h"
#include "sim/ads_state.h"
#include "sim/parties.h"
#include "sim/portal_common.h"
#include "sim/workbooks.h"

namespace plumaro::sim {
namespace {

using json = nlohmann::json;
// The pages contain Korean text in UTF-8, so the charset has to be stated for browsers to decode
// it properly.
const char* kHtml = "text/html; charset=utf-8";

const char* kFooter =
    "<div class=\"cap-footer-actions\"><div class=\"ant-select-selector\">한국어</div></div>";

// Wraps the handlers that need a session; they receive the account and the market world besides
// the request and response. The authorization and callback routes are registered without it,
// because they run before a session exists.
template <class F>
auto signed_in(World& world, F page) {
  return ads_signed_in(world, page);
}

// Builds one entry of the campaign list from two sources: fixed data such as codes, dates and
// types comes from the market, while names, prices, budget and targets come from ads_state.
// Campaign and group codes must be numeric, since the ids are sent as numbers and stoll throws on
// other text.
json campaign_json(World& world, const market::Campaign& c) {
  json groups = json::array();
  for (const auto& g : c.groups) {
    // The number of saves is added to the market's version below, so a group of version 3 that was
    // saved twice is listed as version 5.
    const auto s = ads_state::group(world, g);
    groups.push_back(
        {{"id", std::stoll(g.code)},
         {"name", s.name},
         {"bidType", g.bid_type},
         {"roasTarget", s.roas_target ? json(*s.roas_target) : json(nullptr)},
         {"pricingType", "CPC"},
         {"pricing", s.price},
         {"keywordTargeting", s.target_keyword_type == "automatic" ? "AUTOMATIC" : "MANUAL"},
         {"smartTargetingPricingType", "AUTO"},
         {"smartTargetingPricing", s.smart_targeting_price},
         {"adSelectionType", "MANUAL"},
         {"createdAt", g.created},
         {"updatedAt", g.updated},
         {"version", g.version + s.saves},
         {"isActive", g.active}});
  }
  const auto cs = ads_state::campaign(world, c);
  json out = {
      {"id", std::stoll(c.code)}, {"name", cs.name},      {"startDate", c.start + "T00:00:00"},
      {"isActive", c.active},     {"campaignType", "PA"}, {"vendorType", c.vendor_type},
      {"targetType", "SALES"},    {"budget", cs.budget},  {"updatedAt", c.updated + "T09:00:00"},
      {"groupList", groups}};
  // An unset target leaves the campaign without this key, whereas a group always carries
  // roasTarget and shows null when there is none. Readers have to handle both forms.
  if (c.roas_target) out["roasTarget"] = c.roas_target;
  // Campaigns with one group or none lack this key altogether.
  if (c.groups.size() > 1) out["creationContext"] = "MANUAL";
  return out;
}

// The script sets aria-busy to true before each request and to false only after the rows, the page
// count and the next button are updated, so a reader can wait on it. fetch does not reject on
// status 500: the body {} then has no campaigns, map throws, the catch swallows it, and the page
// stays busy with the old rows still showing. Choosing another page size starts again at page 1.
const char* kCampaignPage = R"JS(<h2>캠페인 관리</h2>
<div class="-loading-inner"><div aria-busy="true" id="busy">불러오는 중</div></div>
<table><tbody id="rows"></tbody></table>
<div>페이지 <span class="-totalPages" id="pages"></span></div>
<select aria-label="rows per page" onchange="size=Number(this.value);page=1;load()">
<option value="10">10</option><option value="20">20</option></select>
<div class="-pagination"><div class="-next"><button id="next" onclick="page++;load()">다음</button></div></div>
<script>
let page = 1, size = 10;
function load() {
  document.getElementById('busy').setAttribute('aria-busy', 'true');
  fetch('/marketing/tetris-api/campaigns', {method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({page: page, size: size})}).then(r => r.json()).then(j => {
    document.getElementById('rows').innerHTML = j.campaigns.map(c => '<tr><td>' + c.id + '</td><td>' +
      c.name + '</td></tr>').join('');
    document.getElementById('pages').textContent = j.pageInfo.totalPages;
    document.getElementById('next').disabled = !j.pageInfo.hasNextPage;
    document.getElementById('busy').setAttribute('aria-busy', 'false');
  }).catch(() => {});
}
load();
</script>)JS";

// The date picker opens on the month before the simulated day's (the day the sim lives on, which
// tests may have moved past the clock's).
std::string report_page(bool never_loads, const std::string& today) {
  // Body of the page's loadList function. An empty list draws a notice, so a reader can tell "no
  // reports" from "not loaded yet". The download button navigates to the file route with the
  // report's id, and the aria-colindex values mark which cell holds what.
  std::string list_script = R"JS(
  fetch('/marketing-reporting/billboard/api/reports').then(r => r.json()).then(list => {
    document.getElementById('list').innerHTML = list.length ?
      '<div class="ag-center-cols-viewport"><div class="ag-center-cols-container">' + list.map(r =>
        '<div role="row"><div aria-colindex="1">' + r.created + '</div><div aria-colindex="2">' + r.term +
        '</div><div aria-colindex="3">일별</div><div aria-colindex="4">' + r.name +
        '</div><div aria-colindex="5"><button onclick="location.href=\'/marketing-reporting/billboard/api/reports/' +
        r.id + '/file\'"><span>다운로드</span></button></div></div>').join('') + '</div></div>'
      : '<p class="empty-description">생성된 보고서가 없습니다.</p>';
  });
)JS";
  // The calendar goes back one day, then to the first of the month, then one month: on 15 March
  // the panels show February and March, on 1 March January and February. Setting the day to 1
  // before changing the month matters, since 31 March less one month would overflow back into
  // March. The first click on a date sets the start, the second the end and closes the picker, and
  // a third starts over. Creating a report does not refresh the list; the reload button does. With
  // never_loads the loadList body is empty, so neither rows nor the empty notice appear.
  return with_today(std::string(R"JS(<h2>광고 보고서</h2>
<div><button onclick="document.getElementById('builder').style.display='block'"><span>기간 설정</span></button></div>
<div id="builder" style="display:none">
<input placeholder="시작일" onclick="document.getElementById('picker').style.display='block';draw()">
<div id="picker" style="display:none"><div class="ant-picker-panels">
<div class="ant-picker-panel"><button class="ant-picker-header-prev-btn" onclick="shift(-1)">&lt;</button><table><tbody id="m0"></tbody></table></div>
<div class="ant-picker-panel"><table><tbody id="m1"></tbody></table></div></div></div>
<div class="select-date-group"><label onclick="daily=false">합계</label><label onclick="daily=true">일별</label></div>
<button onclick="document.getElementById('cp').style.display='block'"><span>캠페인을 선택하세요</span></button>
<div id="cp" style="display:none"><div class="campaign-picker-menu-list-buttons"><label onclick="allCampaigns=true">전체 선택</label></div>
<button type="button" onclick="document.getElementById('cp').style.display='none'"><span>확인</span></button></div>
<label onclick="structure=true"><span>캠페인 &gt; 광고그룹 &gt; 상품 &gt; 키워드</span></label>
<button onclick="create()"><span>보고서 만들기</span></button></div>
<button onclick="loadList()"><span>목록 새로 고침</span></button>
<div id="list"></div>)JS") +
                        kFooter + R"JS(
<script>
// Not "all": inside an inline handler that name is document.all.
let start = '', end = '', daily = false, allCampaigns = false, structure = false;
const pad = n => String(n).padStart(2, '0');
let base = SIM_TODAY; base.setDate(base.getDate() - 1); base.setDate(1); base.setMonth(base.getMonth() - 1);
function shift(n) { base.setMonth(base.getMonth() + n); draw(); }
function month(offset) {
  const m = new Date(base.getFullYear(), base.getMonth() + offset, 1);
  const days = new Date(m.getFullYear(), m.getMonth() + 1, 0).getDate();
  let html = '<tr>';
  for (let d = 1; d <= days; ++d) {
    const iso = m.getFullYear() + '-' + pad(m.getMonth() + 1) + '-' + pad(d);
    html += '<td title="' + iso + '" onclick="pick(\'' + iso + '\')">' + d + '</td>';
    if (d % 7 === 0) html += '</tr><tr>';
  }
  return html + '</tr>';
}
function draw() { document.getElementById('m0').innerHTML = month(0); document.getElementById('m1').innerHTML = month(1); }
function pick(d) { if (!start || end) { start = d; end = ''; } else { end = d; document.getElementById('picker').style.display = 'none'; } }
function create() {
  fetch('/marketing-reporting/billboard/api/reports', {method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({start: start, end: end, daily: daily, all: allCampaigns, structure: structure})});
}
function loadList() {)JS" +
                        (never_loads ? std::string() : list_script) + "}\nloadList();\n</script>",
                    today);
}

}  // namespace

// Resolves the session cookie to the login it was issued for; an empty string means there is no
// valid session. Under session_expires a call has a side effect, as it uses up one of the
// session's five uses, so calling it twice for one request would shorten the session.
std::string ads_account(const httplib::Request& req, World& world) {
  std::string token = request_cookie(req, "ads_session");
  if (token.empty()) return "";
  auto v = world.value("ads.session." + token);
  if (!v.is_string()) return "";
  if (world.scenario("ads") == "session_expires") {
    const std::string uses_key = "ads.session_uses." + token;
    const json uses = world.value(uses_key);
    // A session without a counter starts at 0. Calls one to five raise it to 5 and pass; the sixth
    // makes it 6, which removes the session and answers as if nobody were signed in.
    const int64_t n = (uses.is_number_integer() ? uses.get<int64_t>() : 0) + 1;
    if (n > 5) {
      // Storing null is what ends the session: the string check above then fails for this token on
      // later requests.
      world.set_value("ads.session." + token, nullptr);
      return "";
    }
    world.set_value(uses_key, n);
  }
  return v.get<std::string>();
}

// kFooter is local to this source file, so other pages of the portal get it through this function.
// The pointer refers to a string literal and stays valid for the whole run.
const char* ads_footer() { return kFooter; }

// Registers the portal's routes. Signing in passes through three of them: the authorization route
// redirects to the seller portal, which sends the browser back to the callback with a ticket, and
// the callback exchanges the ticket for a session cookie and goes on to the page first wanted. The
// handlers hold the world by reference, so it must outlive the server.
void install_ads(httplib::Server& server, World& world) {
  server.Get(
      "/user/wing/authorization", [&world](const httplib::Request& req, httplib::Response& res) {
        // Back to the page the link was on once the seller portal has vouched for the session.
        std::string next = req.get_header_value("Referer");
        std::string self = world.address("ads");
        // The portal's own address is cut off, leaving the path: a Referer of this address plus
        // /marketing/x gives /marketing/x. With no Referer, or one from another site, the
        // dashboard is used.
        next = next.rfind(self, 0) == 0 ? next.substr(self.size()) : "/marketing/dashboard/sales";
        res.set_redirect(world.address("wing") +
                         "/sso/ads?next=" + httplib::detail::encode_query_param(next));
      });
  server.Get("/user/wing/callback", [&world](const httplib::Request& req, httplib::Response& res) {
    // The ticket's value is the login it vouches for. An unknown or already used ticket yields no
    // string and ends in a 403.
    auto login = world.value("ads.ticket." + req.get_param_value("ticket"));
    if (!login.is_string()) {
      res.status = 403;
      res.set_content(portal_page("접근 거부", "<p>잘못된 요청입니다.</p>"), kHtml);
      return;
    }
    // The counter is shared by all worlds in the process and atomic because the server may run
    // handlers on several threads. It keeps tokens distinct: the first one, with seed 7, is a1x7.
    static std::atomic<int64_t> next{1};
    std::string token = "a" + std::to_string(next++) + "x" + std::to_string(world.seed());
    world.set_value("ads.session." + token, login);
    // Clearing the ticket makes it good for one sign-in; opening the same callback address again
    // is answered with 403.
    world.set_value("ads.ticket." + req.get_param_value("ticket"), nullptr);
    res.set_header("Set-Cookie", "ads_session=" + token + "; Path=/; HttpOnly");
    std::string to = req.get_param_value("next");
    res.set_redirect(to.empty() || to[0] != '/' ? "/marketing/dashboard/sales" : to);
  });

  server.Get("/marketing/dashboard/sales",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               res.set_content(portal_page("캠페인 관리", std::string(kCampaignPage) + kFooter),
                               kHtml);
             }));
  server.Post(
      "/marketing/tetris-api/campaigns",
      signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                const market::Account& a, const market::World&) {
        // Parsing without exceptions turns a malformed body into a non-object, which is replaced
        // by an empty one, so the request is answered as page 1 with 10 campaigns.
        json q = json::parse(req.body, nullptr, false);
        if (!q.is_object()) q = json::object();
        bool partial = world.scenario("ads") == "partial_campaigns";
        // Raising the number to at least 1 before the cast keeps 0 or a negative page from
        // wrapping to a huge unsigned value. The size below gets the same treatment, which also
        // rules out a division by zero.
        size_t page = static_cast<size_t>(std::max(1, q.value("page", 1)));
        size_t size = partial ? 2 : static_cast<size_t>(std::max(1, q.value("size", 10)));
        // The first page still announces further pages, so a reader learns that campaigns are
        // missing only when the next request fails.
        if (partial && page > 1) {
          res.status = 500;
          res.set_content("{}", "application/json");
          return;
        }
        json list = json::array();
        // With 25 campaigns and size 10, page 3 covers indexes 20 to 24. A page beyond the end
        // gives an empty list, not an error.
        for (size_t i = (page - 1) * size; i < a.campaigns.size() && i < page * size; ++i)
          list.push_back(campaign_json(world, a.campaigns[i]));
        // Rounds up: 25 campaigns at size 10 give (25 + 9) / 10 = 3 pages. An account without
        // campaigns still reports one page, so hasNextPage is false on it.
        size_t pages = std::max<size_t>(1, (a.campaigns.size() + size - 1) / size);
        json out = {
            {"campaigns", list},
            {"pageInfo", {{"hasNextPage", page < pages}, {"totalPages", pages}, {"page", page}}}};
        res.set_content(out.dump(), "application/json");
      }));
  server.Get(R"JS(/marketing/tetris-api/campaign/(\d+)/ad-group/(\d+))JS",
             signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                       const market::Account& a, const market::World&) {
               for (const auto& c : a.campaigns)
                 for (const auto& g : c.groups) {
                   // Both codes must match, so a group asked for under another campaign of the
                   // same account ends in the 404 below.
                   if (c.code != req.matches[1] || g.code != req.matches[2]) continue;
                   res.set_content(ads_state::group_detail(world, c, g).dump(), "application/json");
                   return;
                 }
               res.status = 404;
               res.set_content(R"JS({"error":"no such group"})JS", "application/json");
             }));
  install_ads_edit(server, world);

  server.Get("/marketing-reporting/billboard/reports/pa",
             signed_in(world, [&world](const httplib::Request&, httplib::Response& res,
                                       const market::Account&, const market::World& m) {
               // The scenario is looked up for each request, so a test can switch it while the
               // server is running. The unavailable scenario is handled for this page only; the
               // report handlers below do not look at it.
               std::string scenario = world.scenario("ads");
               if (scenario == "unavailable") {
                 res.status = 503;
                 res.set_content(portal_page("503", "<h1>503 Service Temporarily Unavailable</h1>"),
                                 kHtml);
                 return;
               }
               res.set_content(
                   portal_page("광고 보고서", report_page(scenario == "list_never_loads", m.today)),
                   kHtml);
             }));
  server.Get("/marketing-reporting/billboard/api/reports",
             signed_in(world, [&world](const httplib::Request&, httplib::Response& res,
                                       const market::Account& a, const market::World&) {
               // Reports are stored per login in the order they were requested and sent in
               // reverse, newest first. A login that has requested none has no stored array and
               // gets an empty one.
               json list = world.value("ads.reports." + a.login);
               json out = json::array();
               if (list.is_array())
                 for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(*it);
               res.set_content(out.dump(), "application/json");
             }));
  server.Post("/marketing-reporting/billboard/api/reports",
              signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                        const market::Account& a, const market::World&) {
                json q = json::parse(req.body, nullptr, false);
                // A missing date reads as an empty string and fails the length check. Only the
                // length is tested, ten characters as in 2024-01-31, not whether the text is a
                // date or whether the start precedes the end.
                if (!q.is_object() || q.value("start", "").size() != 10 ||
                    q.value("end", "").size() != 10) {
                  res.status = 400;
                  return;
                }
                json list = world.value("ads.reports." + a.login);
                if (!list.is_array()) list = json::array();
                // One sequence serves all accounts, so a report id is not repeated within the
                // process.
                static std::atomic<int64_t> next{800001};
                int64_t id = next++;
                json r = {
                    {"id", std::to_string(id)},
                    {"created", clock::now_text()},
                    {"term", q["start"].get<std::string>() + " ~ " + q["end"].get<std::string>()},
                    {"start", q["start"]},
                    {"end", q["end"]},
                    {"name", "키워드 보고서 " + std::to_string(id)},
                    {"daily", q.value("daily", false)},
                    {"all", q.value("all", false)},
                    {"structure", q.value("structure", false)}};
                // The report joins the list at once, with no time spent being prepared, so the
                // next load of the list already offers its download.
                list.push_back(r);
                world.set_value("ads.reports." + a.login, list);
                // Records the request with its options. The daily, all and structure flags do not
                // affect the file served later, so this record and the list are where a test can
                // see what was chosen on the page.
                world.record("ads", {{"event", "report_request"}, {"report", r}});
                res.set_content(r.dump(), "application/json");
              }));
  server.Get(R"JS(/marketing-reporting/billboard/api/reports/(\d+)/file)JS",
             signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                       const market::Account& a, const market::World&) {
               // The search covers the signed-in account's own reports, so an id that belongs to
               // another account is answered with 404.
               json list = world.value("ads.reports." + a.login);
               if (list.is_array())
                 for (const auto& r : list) {
                   // Ids are stored as strings, so the matched digits are compared as text and
                   // need no conversion.
                   if (r["id"] != req.matches[1].str()) continue;
                   std::string start = r["start"], end = r["end"];
                   // Drops the dashes for the file name, so 2024-01-31 becomes 20240131.
                   auto compact = [](std::string d) {
                     d.erase(std::remove(d.begin(), d.end(), '-'), d.end());
                     return d;
                   };
                   // The workbook is built at download time from the account and the two stored
                   // dates, so nothing but the request itself has to be kept in the list.
                   send_workbook(res,
                                 a.vendor_id + "_pa_daily_keyword_" + compact(start) + "_" +
                                     compact(end) + ".xlsx",
                                 workbooks::ad_report(a, start, end));
                   return;
                 }
               res.status = 404;
             }));
}

}  // namespace plumaro::sim
