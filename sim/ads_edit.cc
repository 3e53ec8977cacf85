// The advertising portal's edit pages: a campaign's name and daily budget; an ad group's name,
// target ROAS, non-search bid, smart targeting and its two keyword lists (search keywords with
// their bids, negative keywords), each with its counter, page size and pages. Edits stay in the
// page until its footer button saves them; the save is checked against the portal's limits and
// refused whole when it breaks one. Keywords are compared as the portal does (letter case and
// blanks do not count) and kept as they were typed.
//
// Fault scenarios of party "ads" used here: slow_page (the edit form draws after three seconds),
// slow_save (a save takes two seconds before it is kept and answered), element_moved (the group
// name field carries another id).
#include <chrono>
#include <thread>

#include "sim/ads_portal.h"
#include "sim/ads_state.h"

namespace plumaro::sim {
namespace {

using json = nlohmann::json;
// The two edit pages are sent with this type; the charset belongs in it because their labels and
// messages are Korean text in UTF-8.
const char* kHtml = "text/html; charset=utf-8";

// Embeds JSON in a script element.
std::string script_json(const json& j) {
  // dump() writes quotes, backslashes and control characters inside strings as escapes, so the
  // result can stand as a JavaScript literal; what it leaves alone is the slash, which the loop
  // below handles.
  std::string s = j.dump();
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A browser ends a script element at the first closing tag it meets, even inside a string
    // literal. A keyword typed as </script> would cut the page off there, so it is sent as
    // <\/script>, which JavaScript reads back as the same text. JSON has no '<' outside strings,
    // so this rewrite can only touch string contents.
    if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/') {
      out += "<\\/";
      // The slash was written together with the '<', so it is skipped here; otherwise it would
      // appear twice.
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Both page scripts build on these helpers, which need the constant SLOW and the element "modal"
// from edit_page. post derives the save address from the page's own: /marketing/campaign/12 posts
// to /marketing/tetris-api/campaign/12, so page and save routes must keep matching paths. An
// answer with an error status shows its "message", or the general text when it has none, as with
// the 401 of an expired session. key turns "Red Shoes" into "redshoes" for comparing only; the
// typed text is what gets stored.
const char* kShared = R"JS(
const esc = s => String(s).replace(/[&<>"']/g, c => ({'&':'&amp;','<':'&lt;','>':'&gt;','"':'&quot;',"'":'&#39;'}[c]));
const key = s => String(s).toLowerCase().replace(/\s+/g, '');
function modal(html) { document.getElementById('modal').innerHTML = html; }
function closeModal() { modal(''); }
function refused(text) {
  modal('<div class="ant-modal-content"><p>' + esc(text) + '</p><button type="button" onclick="closeModal()">확인</button></div>');
}
function post(body, done) {
  fetch(location.pathname.replace('/marketing/', '/marketing/tetris-api/'), {method: 'POST',
    headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)})
    .then(r => r.json().then(j => ({ok: r.ok, j: j})))
    .then(a => a.ok ? done() : refused(a.j.message || '저장하지 못했습니다.'))
    .catch(() => refused('저장하지 못했습니다.'));
}
function later(draw) { if (SLOW) setTimeout(draw, 3000); else draw(); }
)JS";

// The inputs are the only place an edit lives until save reads them back, and S keeps the values
// the page was loaded with. The budget is posted as the text in its box, which is why the server's
// check takes digits as text as well as a number. The selectors in save depend on the classes that
// draw writes.
const char* kCampaignScript = R"JS(
function draw() {
  document.getElementById('form').innerHTML =
    '<div><label>캠페인 이름</label><span class="ant-input-affix-wrapper campaign-name-input"><input value="' +
    esc(S.name) + '"></span></div><div><label>일 예산</label><input class="ant-input ant-input-lg" value="' +
    esc(S.budget) + '"></div>';
}
function save() {
  post({name: document.querySelector('.campaign-name-input input').value,
        budget: document.querySelector('.ant-input-lg').value},
       () => modal('<div class="ant-modal-confirm"><p>캠페인 수정 완료!</p></div>'));
}
later(draw);
)JS";

// S.keywords holds both lists, told apart by type, and list redraws one from it. A typed bid goes
// into S at once, so it survives paging; the name, ROAS and prices are read from their inputs at
// save. With 120 keywords and size 50 there are three pages, and page 3 shows items 101 to 120.
// Ticks are kept by keyword, so deleting also removes ticked rows on other pages. A new search
// keyword goes first with bid 100; negative ones are split at commas and appended, and duplicates
// or those over LIMIT are counted and reported.
const char* kGroupScript = R"JS(
const lists = {manual: {page: 1, size: 50}, blacklist: {page: 1, size: 50}};
const ticked = new Set();
const of = type => S.keywords.filter(k => k.type === type);
function pagination(type) {
  const l = lists[type], n = of(type).length, last = Math.max(1, Math.ceil(n / l.size));
  if (l.page > last) l.page = last;
  let html = '<ul class="ant-pagination"><li class="ant-pagination-prev"><a>&lt;</a></li>';
  for (let p = 1; p <= last; ++p)
    html += '<li class="ant-pagination-item' + (p === l.page ? ' ant-pagination-item-active' : '') +
      '"><a rel="nofollow" onclick="go(\'' + type + '\',' + p + ')">' + p + '</a></li>';
  return html + '<li class="ant-pagination-next"><a>&gt;</a></li></ul>';
}
function rows(type) {
  const l = lists[type];
  return of(type).slice((l.page - 1) * l.size, l.page * l.size).map(k => type === 'manual'
    ? '<tr data-row-key="' + esc(k.keyword) + '"><td><label><input type="checkbox" onchange="tick(this)"' +
      (ticked.has(k.keyword) ? ' checked' : '') + '></label></td><td>' + esc(k.keyword) +
      '</td><td>수동</td><td><input value="' + esc(k.pricing) + '" oninput="bid(this)"></td></tr>'
    : '<tr data-row-key="' + esc(k.keyword) + '"><td>' + esc(k.keyword) +
      '</td><td></td><td></td><td><button type="button" onclick="dropNegative(this)">삭제</button></td></tr>').join('');
}
function list(type) {
  const manual = type === 'manual';
  const head = manual
    ? '<div><h4>추가 키워드 목록</h4><div><button type="button">다운로드</button><button type="button" onclick="dropTicked()">삭제</button></div></div>'
    : '<div><h4>제외 키워드 입력</h4></div>';
  const dropdown = lists[type].open ? '<div class="ant-select-dropdown">' + [10, 50, 100].map(s =>
    '<div onclick="size(\'' + type + '\',' + s + ')">' + s + ' / 페이지</div>').join('') + '</div>' : '';
  document.getElementById('list-' + type).innerHTML = head +
    '<span class="keyword-count">총 <em>' + of(type).length + '</em>개</span>' +
    '<div onclick="openSize(\'' + type + '\')"><div><span><input id="rc_select_' + (manual ? 1 : 2) +
    '" readonly value="' + lists[type].size + ' / 페이지"></span></div></div>' + dropdown +
    '<table><tbody>' + rows(type) + '</tbody></table>' + pagination(type);
}
function go(type, p) { lists[type].page = p; list(type); }
function openSize(type) { if (!lists[type].open) { lists[type].open = true; list(type); } }
function size(type, s) { lists[type].size = s; lists[type].page = 1; lists[type].open = false; list(type); }
const row = el => el.closest('tr').getAttribute('data-row-key');
function tick(box) { const k = row(box); if (box.checked) ticked.add(k); else ticked.delete(k); }
function bid(input) { const k = S.keywords.find(x => x.keyword === row(input)); if (k) k.pricing = input.value; }
function dropNegative(button) { const k = row(button); S.keywords = S.keywords.filter(x => !(x.type === 'blacklist' && x.keyword === k)); list('blacklist'); }
function dropTicked() { S.keywords = S.keywords.filter(x => !(x.type === 'manual' && ticked.has(x.keyword))); ticked.clear(); list('manual'); }
function addSearch() {
  const area = document.getElementById('search-text'), text = area.value.trim();
  area.value = '';
  const same = S.keywords.find(x => key(x.keyword) === key(text));
  if (!key(text)) return refused('키워드를 입력하세요.');
  if (same && same.type === 'blacklist') return refused('제외 키워드로 등록된 키워드입니다: ' + text);
  if (same) return refused('이미 등록된 키워드입니다: ' + text);
  if (of('manual').length >= LIMIT) return refused('키워드는 500개까지 등록할 수 있습니다.');
  S.keywords.unshift({keyword: text, type: 'manual', pricing: '100'});
  lists.manual.page = 1;
  list('manual');
}
function addNegative() {
  const area = document.getElementById('negative-text');
  const words = area.value.split(',').map(w => w.trim()).filter(w => key(w));
  area.value = '';
  let skipped = 0;
  for (const w of words) {
    if (S.keywords.some(x => key(x.keyword) === key(w)) || of('blacklist').length >= LIMIT) { ++skipped; continue; }
    S.keywords.push({keyword: w, type: 'blacklist', pricing: '0'});
  }
  list('blacklist');
  if (skipped) modal('<div class="ant-modal-confirm"><p>' + skipped + '개의 키워드는 등록하지 않았습니다.</p>' +
    '<div class="ant-modal-confirm-btns"><button type="button" onclick="closeModal()">확인</button></div></div>');
}
function smart() {
  S.targetKeywordType = S.targetKeywordType === 'automatic' ? 'manual' : 'automatic';
  document.querySelector('.ant-switch-inner').textContent = S.targetKeywordType === 'automatic' ? 'ON' : 'OFF';
}
// A tab opens its section; an open section stays open.
function tab(which) { document.getElementById('tab-' + which).style.display = 'block'; }
function draw() {
  document.getElementById('form').innerHTML =
    '<div><label>광고그룹 이름</label><input id="' + NAME_ID + '" value="' + esc(S.name) + '"></div>' +
    '<div><h5>목표 ROAS</h5><span class="ant-input-wrapper ant-input-group"><input value="' +
    esc(S.roasTarget === null ? '' : S.roasTarget) + '"><span>%</span></span></div>' +
    '<div><h5>비검색 영역 입찰가</h5><div><input id="price" value="' + esc(S.price) + '"></div></div>' +
    '<div><h5>스마트 타겟팅</h5><button type="button" onclick="smart()"><span class="ant-switch-inner">' +
    (S.targetKeywordType === 'automatic' ? 'ON' : 'OFF') + '</span></button></div>' +
    '<div><h5>스마트 타겟팅 입찰가</h5><input id="smart-price" value="' + esc(S.smartTargetingPrice) + '"></div>' +
    '<div class="ant-tabs"><span onclick="tab(\'manual\')">키워드 추가</span> <span onclick="tab(\'blacklist\')">키워드 제외</span></div>' +
    '<div id="tab-manual" style="display:none"><div class="keywords-input-area"><div><h4>키워드 직접 입력</h4></div>' +
    '<textarea id="search-text"></textarea><button type="button" class="ant-btn ant-btn-primary" onclick="addSearch()">추가</button></div>' +
    '<div class="keywords-list-area" id="list-manual"></div></div>' +
    '<div id="tab-blacklist" style="display:none"><div class="keywords-input-area"><div><h4>제외 키워드 입력</h4></div>' +
    '<textarea id="negative-text"></textarea></div><button type="button" onclick="addNegative()">추가</button>' +
    '<div class="keywords-list-area" id="list-blacklist"></div></div>';
  list('manual');
  list('blacklist');
}
function save() {
  const value = sel => { const e = document.querySelector(sel); return e ? e.value : ''; };
  const name = document.getElementById(NAME_ID);
  post({name: name ? name.value : S.name, roasTarget: value('.ant-input-group input'), price: value('#price'),
        targetKeywordType: S.targetKeywordType, smartTargetingPrice: value('#smart-price'),
        keywords: S.keywords.map(k => ({keyword: k.keyword, type: k.type, pricing: String(k.pricing)}))},
       () => modal('<div class="ant-modal-confirm"><p>광고그룹 수정 완료</p><button type="button" onclick="closeModal()">완료</button></div>'));
}
later(draw);
)JS";

// Builds the page around an empty form that the script fills from S. The state passes through
// script_json, but extra goes into the script as it is, so callers must hand over finished
// JavaScript declarations.
std::string edit_page(const std::string& title, const json& state, bool slow,
                      const std::string& extra, const char* script) {
  // The order matters twice. The elements "form" and "modal" stand before the script because draw
  // may run as soon as the script is read. Within the script, S, SLOW and the constants in extra
  // come before the shared helpers and the page script, whose last line calls later(draw) and so
  // needs them all declared.
  return portal_page(title, "<h2>" + html::escape(title) +
                                "</h2><div class=\"campaign-page-body\"><div id=\"form\"></div>"
                                "<footer><button type=\"button\" class=\"ant-btn ant-btn-primary\" "
                                "onclick=\"save()\">저장"
                                "</button></footer></div><div id=\"modal\"></div>" +
                                ads_footer() + "<script>const S = " + script_json(state) +
                                ", SLOW = " + (slow ? "true" : "false") + ";" + extra + kShared +
                                script + "</script>");
}

// The campaign and group a path names, when the account owns them.
struct Found {
  // Points into the account that was searched, so it is good only while that account lives;
  // ads_signed_in holds the market for the length of the page call. Nothing here may be kept for
  // later requests.
  const market::Campaign* campaign = nullptr;
  // Stays null when only a campaign was asked for, as well as when nothing was found.
  const market::Group* group = nullptr;
};
// An empty group code asks for the campaign alone. Only the given account's campaigns are
// searched, so another account's code ends in the same 404 as one that does not exist.
Found find(const market::Account& a, const std::string& campaign, const std::string& group) {
  for (const auto& c : a.campaigns) {
    if (c.code != campaign) continue;
    if (group.empty()) return {&c, nullptr};
    // The group must belong to the campaign in the path. If group 7 sits under campaign 13, a
    // request for campaign 12 and group 7 finds nothing.
    for (const auto& g : c.groups)
      if (g.code == group) return {&c, &g};
  }
  // A known campaign with an unknown group also ends here, with both pointers null, so the group
  // routes need to test only f.group before using f.campaign.
  return {};
}

// A portal under load: the save is kept, and answered, only after two seconds.
void slow_save(World& world) {
  // The wait holds up the thread that serves this request, and nothing has been written yet while
  // it lasts: a page loaded in those two seconds still shows the old values.
  if (world.scenario("ads") == "slow_save") std::this_thread::sleep_for(std::chrono::seconds(2));
}

// The answer is JSON for the page routes as well as the saves. The key "message" is the one that
// post shows in its dialog.
void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content(R"JS({"message":"no such campaign or group"})JS", "application/json");
}

}  // namespace

// Each of the four routes goes through ads_signed_in, so a handler runs only with a known account.
// The patterns must match the whole path, so the campaign route does not catch a group's path and
// the order of registration is free. The handlers keep a reference to world, which must therefore
// outlive the server.
void install_ads_edit(httplib::Server& server, World& world) {
  server.Get(R"JS(/marketing/campaign/(\d+))JS",
             ads_signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                           const market::Account& a, const market::World&) {
               Found f = find(a, req.matches[1], "");
               if (!f.campaign) return not_found(res);
               // The market's campaign is only the starting point; this lays a saved edit over it,
               // so a reload shows what was last saved.
               auto s = ads_state::campaign(world, *f.campaign);
               // The extra declarations are empty because the campaign script uses no constants
               // beyond S and SLOW.
               res.set_content(edit_page("캠페인 수정", {{"name", s.name}, {"budget", s.budget}},
                                         world.scenario("ads") == "slow_page", "", kCampaignScript),
                               kHtml);
             }));
  server.Get(R"JS(/marketing/campaign/(\d+)/ad-group/(\d+))JS",
             ads_signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                           const market::Account& a, const market::World&) {
               Found f = find(a, req.matches[1], req.matches[2]);
               if (!f.group) return not_found(res);
               // The detail also carries the campaign, which this page does not use; only the
               // "adGroup" part becomes S.
               json state = ads_state::group_detail(world, *f.campaign, *f.group)["adGroup"];
               const std::string scenario = world.scenario("ads");
               // The script draws and saves the name field through NAME_ID, so the page itself
               // keeps working under element_moved; only something that looks the field up by its
               // usual id will miss it.
               const std::string name_id =
                   scenario == "element_moved" ? "ad_group_name" : "reg_ad_group_name";
               res.set_content(
                   edit_page("광고그룹 수정", state, scenario == "slow_page",
                             "const LIMIT = " + std::to_string(ads_state::kKeywordLimit) +
                                 ", NAME_ID = '" + name_id + "';",
                             kGroupScript),
                   kHtml);
             }));
  server.Post(R"JS(/marketing/tetris-api/campaign/(\d+))JS",
              ads_signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                            const market::Account& a, const market::World&) {
                Found f = find(a, req.matches[1], "");
                if (!f.campaign) return not_found(res);
                // This comes after the ownership check, so an unknown campaign is answered without
                // the delay.
                slow_save(world);
                // With exceptions turned off, a body that is not JSON parses to a discarded value.
                // That is not an object, so save_campaign refuses it with a message instead of the
                // handler throwing.
                auto refused = ads_state::save_campaign(world, *f.campaign,
                                                        json::parse(req.body, nullptr, false));
                // Refused saves are recorded too: "refused" holds the message, or null when the
                // edit was kept.
                world.record("ads", {{"event", "campaign_save"},
                                     {"campaigncode", f.campaign->code},
                                     {"refused", refused ? json(*refused) : json(nullptr)}});
                // The status decides what the page does: 400 opens the dialog with the message,
                // while the default 200 shows the confirmation and leaves the empty message
                // unread.
                if (refused) res.status = 400;
                res.set_content(json{{"message", refused.value_or("")}}.dump(), "application/json");
              }));
  server.Post(R"JS(/marketing/tetris-api/campaign/(\d+)/ad-group/(\d+))JS",
              ads_signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                            const market::Account& a, const market::World&) {
                Found f = find(a, req.matches[1], req.matches[2]);
                if (!f.group) return not_found(res);
                slow_save(world);
                // The group is saved under its own code alone; the campaign in the path has
                // already served its purpose in find.
                auto refused =
                    ads_state::save_group(world, *f.group, json::parse(req.body, nullptr, false));
                // Written after the save has returned, so the event tells the outcome and not
                // merely the attempt.
                world.record("ads", {{"event", "group_save"},
                                     {"groupcode", f.group->code},
                                     {"refused", refused ? json(*refused) : json(nullptr)}});
                if (refused) res.status = 400;
                res.set_content(json{{"message", refused.value_or("")}}.dump(), "application/json");
              }));
}

}  // namespace plumaro::sim
