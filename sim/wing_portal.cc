// The seller portal's pages beyond the sign-in, with the elements, texts and downloads the
// collection routines rely on: the price workbook request and its download, the product list and
// its search request, the order and returns workbooks, the jet settlement reports, the jet
// inventory, the sales workbook by product and the coupon workbook.
//
// Fault scenarios of party "wing": element_moved (the bulk-edit button has another text),
// download_never_arrives (the order workbook never comes), corrupt_workbook (the price workbook is
// not a workbook), session_expires (see portal_common.h).
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>

#include "common/clock.h"
#include "common/numfmt.h"
#include "sim/portal_common.h"
#include "sim/workbooks.h"

namespace plumaro::sim {
namespace {

using json = nlohmann::json;
using namespace std::string_view_literals;
const char* kHtml = "text/html; charset=utf-8";

// Source of ids for both kinds of request kept here, price workbooks and jet reports, whatever the
// account or world, so an id is never handed out twice in one process. It is atomic because the
// HTTP server may run handlers on several threads. The first id given is 51000000.
std::atomic<int64_t> g_next_id{51000000};

// Drops the dashes of a day text for use in download names: "2025-03-05" becomes "20250305". Other
// characters pass through unchanged, and an empty text stays empty.
std::string compact(const std::string& day) {
  std::string d;
  for (char c : day)
    if (c != '-') d += c;
  return d;
}

// A moment text with milliseconds that no other request of this process shares.
std::string unique_moment() {
  // The last moment given out, in milliseconds since the epoch. It is shared by all calls in the
  // process, whichever world or account asks.
  static std::atomic<int64_t> last{0};
  int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock::now().time_since_epoch())
          .count();
  int64_t prev = last.load();
  // Moves the shared moment to the clock's time, or one millisecond past the previous one when the
  // clock has not advanced. With last at 5000 and a clock reading of 5000 the new value is 5001;
  // with a reading of 5200 it is 5200. A failed exchange reloads prev, so the maximum is worked
  // out again from the newest value and last never goes back.
  while (!last.compare_exchange_weak(prev, std::max(prev + 1, ms))) {
  }
  int64_t use = last.load();
  // Adding 1000 and cutting the first digit pads the milliseconds to three places: a remainder of
  // 7 becomes 1007 and then "007". Without the padding, texts from the same second would not sort
  // in time order.
  return clock::format_local(clock::TimePoint(std::chrono::milliseconds(use)),
                             "%Y-%m-%d %H:%M:%S") +
         "." + std::to_string(1000 + use % 1000).substr(1);
}

// Runs `page` for a signed-in account, else sends the browser to the sign-in.
template <class F>
auto signed_in(World& world, F page) {
  // The returned handler holds world by reference and a copy of page, so the world must outlive
  // the server, while the lambda passed in need not outlive the registration.
  return [&world, page](const httplib::Request& req, httplib::Response& res) {
    std::string login = wing_account(req, world);
    // The account and the market handed to the page both come from this one m, which stays in
    // scope until the page is done. A page therefore never mixes an account with the figures of
    // another market.
    auto m = world.market();
    const market::Account* a = m->account(login);
    // One test covers two cases: a request without a valid session, and a session whose login has
    // no account in the market. Past this point a page can rely on a real account, which is why it
    // takes a reference.
    if (!a) return to_sign_in(res);
    // Written before the page runs, so the visit is on record even when the page then answers with
    // an error or with nothing.
    world.record("wing", {{"event", "page"}, {"path", req.path}, {"account", login}});
    page(req, res, *a, *m);
  };
}

// ---- price workbook: request and download ----------------------------------------------------

json price_requests(World& world, const std::string& login) {
  // Returns a copy of this login's request history, oldest first. A caller that adds to it must
  // store the list again under the same key, as the request handler does.
  json list = world.value("wing.price_requests." + login);
  if (!list.is_array()) {
    // Every seller has an old request in the history.
    list = json::array({{{"id", std::to_string(g_next_id++)}, {"at", "2024-12-01 09:00:00"}}});
    // Storing the made-up entry at once keeps its id stable. Otherwise each look at the history
    // would draw a fresh id, and a download link shown earlier would no longer be found.
    world.set_value("wing.price_requests." + login, list);
  }
  return list;
}

// Builds the price page with its whole flow in script: the bulk button opens a panel, a request is
// posted and then the history is shown, and each history row links to the download with its own
// id. The script marks row 0 as "latest", so it depends on the list request answering newest
// first.
std::string price_page(bool moved) {
  // Just the visible text differs when moved is set; the button's id and what it opens stay the
  // same. A routine that finds the button by its text fails, while one that uses the id would not
  // notice.
  std::string label = moved ? "엑셀 일괄 수정" : "엑셀 대량 수정";
  return portal_page(
      "상품 조회/수정",
      "<h2>상품 조회/수정</h2>"
      "<div data-wuic-partial=\"head\" style=\"display:none\"><button "
      "data-wuic-action=\"dismiss\">x</button></div>"
      "<button id=\"bulk\" onclick=\"document.getElementById('panel').style.display='block'\">"
      "<span>" +
          label +
          "</span></button>"
          "<div id=\"panel\" style=\"display:none\">"
          "<a href=\"#\" onclick=\"show('history');return false\"><span>다운로드 내역</span></a> "
          "<a href=\"#\" onclick=\"show('request');return false\"><span>다운로드 요청</span></a>"
          "<div id=\"history\" style=\"display:none\">"
          "<div class=\"bulk-excel-list-condition-right\"><button "
          "onclick=\"loadHistory()\">새로고침</button></div>"
          "<table class=\"w-ui-table\"><tbody id=\"hist\"></tbody></table></div>"
          "<div id=\"request\" style=\"display:none\"><button "
          "onclick=\"requestNew()\">요청</button>"
          "</div></div>"
          "<script>"
          "function show(w){for(const id of ['history','request'])"
          "document.getElementById(id).style.display=id===w?'block':'none';"
          "if(w==='history')loadHistory();}"
          "function loadHistory(){fetch('/tenants/seller-web/excel/request/list').then(r=>r.json())"
          ".then(list=>{document.getElementById('hist').innerHTML=list.map((r,i)=>"
          "'<tr'+(i===0?' class=\"latest\"':'')+'><td>'+r.at+'</td><td>'+r.id+'</td><td>상품 "
          "가격/재고"
          "</td><td>완료</td><td>1</td><td><a href=\"/tenants/seller-web/excel/request/download/"
          "file?requestType=VENDOR_INVENTORY_ITEM&sellerRequestDownloadExcelId='+r.id+'\">다운로드"
          "</a></td></tr>').join('');});}"
          "function requestNew(){fetch('/tenants/seller-web/excel/request',{method:'POST'})"
          ".then(()=>show('history'));}"
          "</script>");
}

// ---- product list -----------------------------------------------------------------------------

json product_json(const market::Account& a, const market::Product& p) {
  // The product stores indexes into the account's option list, not the options themselves, so p
  // must belong to a. A product of another account would pick up unrelated options or read past
  // the end.
  json items = json::array();
  for (size_t i : p.options) {
    const auto& o = a.options[i];
    // The id leaves as a JSON number, so optcode must be a decimal text; std::stoll throws on
    // anything else. Both branches of the jet field are wrapped in json because a conditional
    // needs one common type, and options without jet carry an explicit null.
    items.push_back({{"vendorItemId", std::stoll(o.optcode)},
                     {"itemName", o.name},
                     {"salePrice", o.price},
                     {"rocketMerchantVersion", o.jet ? json("V2") : json(nullptr)}});
  }
  // The product code and the category are turned into numbers in the same way, so they too must
  // start with digits that fit 64 bits.
  return {{"vendorInventoryId", std::stoll(p.prdcode)},
          {"productName", p.name},
          {"displayCategoryCode", std::stoll(p.category)},
          {"representativeImage", p.image},
          {"createdAt", p.created_at},
          {"deliveryCharge", p.delivery_charge},
          {"vendorInventoryItems", items}};
}

// The page takes its start time, page size and page number from its own address and fetches the
// rows by script. The pager rounds up: 1001 products at 500 per page give 3 pages, and no products
// still give 1 page with a single no-result row. The shown count covers all pages and has
// thousands separators, as in "1,001", so a reader must strip the comma.
const char* kProductListPage = R"JS(<h2>상품 목록</h2>
<div>검색 결과 <span class="accent" id="count"></span>개</div>
<div class="table-wrapper-container"><div><table><tbody id="rows"></tbody></table></div></div>
<div id="pager"></div>
<script>
const q = new URLSearchParams(location.search);
const per = Number(q.get('countPerPage') || 500);
function load(p) {
  fetch('/tenants/seller-web/vendor-inventory/search', {method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({startTime: q.get('startTime') || '', page: p, countPerPage: per})})
  .then(r => r.json()).then(j => {
    const list = j.body.resultV2, total = j.body.totalCount;
    document.getElementById('count').textContent = total.toLocaleString('en-US');
    document.getElementById('rows').innerHTML = list.length ? list.map(x =>
      '<tr><td>' + x.vendorInventoryId + '</td><td>' + x.productName + '</td></tr>').join('')
      : '<tr><td class="no-result-cell">검색 결과가 없습니다.</td></tr>';
    const pages = Math.max(1, Math.ceil(total / per));
    let html = '';
    for (let i = 1; i <= pages; ++i)
      html += i === p ? '<a class="current">' + i + '</a>'
                      : '<a href="#" onclick="load(' + i + ');return false">' + i + '</a>';
    document.getElementById('pager').innerHTML = html;
  });
}
load(Number(q.get('page') || 1));
</script>)JS";

// ---- order and returns workbooks --------------------------------------------------------------

const char* kDeliveryPage = R"JS(<section id="wing-top-body"><div><div>
<div data-wuic-props="name:loading" style="display: none">불러오는 중</div>
<h2>배송관리</h2>
<span data-wuic-partial="datepk"><label onclick="openCal()">시작일</label><label>종료일</label></span>
<div id="cal" style="display:none"><div data-wuic-partial="calendar-header"><span id="calTitle"></span>
<span data-wuic-action="month-next" onclick="shift(1)">&gt;</span></div>
<table><tbody id="days"></tbody></table></div>
<input type="radio" id="radio-status-전체" name="st"><label for="radio-status-전체">전체</label>
<div class="search-box-buttons"><button onclick="search()"><span>검색</span></button></div>
<div id="result"></div>
<div id="modal" data-wuic-props="name:modal-view scrollable" class="wing-web-component modal-title"
 style="display:none"><textarea placeholder="상세사유를 기재해주세요"></textarea>
<button id="submitConfirm" onclick="confirmDownload()">확인</button></div>
</div></div></section>
<script>
let start = '', month = SIM_TODAY; month.setDate(1); month.setMonth(month.getMonth() - 1);
const pad = n => String(n).padStart(2, '0');
function openCal() { document.getElementById('cal').style.display = 'block'; draw(); }
function shift(n) { month.setMonth(month.getMonth() + n); draw(); }
function draw() {
  document.getElementById('calTitle').textContent = month.getFullYear() + '.' + pad(month.getMonth() + 1);
  const days = new Date(month.getFullYear(), month.getMonth() + 1, 0).getDate();
  let html = '<tr>';
  for (let d = 1; d <= days; ++d) {
    const iso = month.getFullYear() + '-' + pad(month.getMonth() + 1) + '-' + pad(d);
    html += '<td data-wuic-props="date:' + iso + '" onclick="pick(\'' + iso + '\')">' + d + '</td>';
    if (d % 7 === 0) html += '</tr><tr>';
  }
  document.getElementById('days').innerHTML = html + '</tr>';
}
function pick(d) { start = d; document.getElementById('cal').style.display = 'none'; }
function search() {
  const loading = document.querySelector('[data-wuic-props="name:loading"]');
  loading.style.display = 'block';
  fetch('/tenants/sfl-portal/delivery/search?from=' + start).then(r => r.json()).then(j => {
    setTimeout(() => {
      loading.style.display = 'none';
      document.getElementById('result').innerHTML = j.count ?
        '<table class="search-table"><tbody id="tableContext"><tr><td>' + j.count +
        '건</td></tr></tbody></table><div class="table-buttons"><button onclick="openModal()">' +
        '<span>엑셀 다운</span></button></div>' :
        '<div class="no-result-data"><span>검색 결과가 없습니다.</span></div>';
    }, 300);
  });
}
function openModal() { document.getElementById('modal').style.display = 'block'; }
function confirmDownload() {
  const reason = document.querySelector('#modal textarea').value;
  document.getElementById('modal').style.display = 'none';
  location.href = '/tenants/sfl-portal/delivery/excel?from=' + start + '&reason=' + encodeURIComponent(reason);
}
</script>)JS";

// The count element stays hidden until its request has answered, so its becoming visible is the
// sign that the number is there. The two-week entry merely marks itself when clicked; the period
// is fixed by the server. The reason typed in the dialog travels in the download address.
const char* kReturnsPage = R"JS(<h2>반품관리</h2>
<div class="return-status-dashboard"><ul>
<li><article data-wuic-attrs="active"><span>반품요청</span> <em id="count" style="display:none"></em></article></li>
<li><span>회수중</span></li><li onclick="this.classList.add('on')"><span>최근 2주</span></li></ul></div>
<div class="action-bar"><button onclick="openModal()">엑셀 다운로드</button></div>
<div id="modal" data-wuic-props="name:modal-view scrollable" class="wing-web-component modal-title"
 style="display:none"><dl><dt>다운로드 사유</dt><dd><textarea></textarea></dd></dl>
<button id="submitConfirm" onclick="confirmDownload()">확인</button></div>
<script>
fetch('/tenants/sfl-portal/return-delivery/count').then(r => r.json()).then(j => {
  const em = document.getElementById('count'); em.textContent = j.count.toLocaleString('en-US');
  em.style.display = 'inline';
});
function openModal() { document.getElementById('modal').style.display = 'block'; }
function confirmDownload() {
  const reason = document.querySelector('#modal textarea').value;
  document.getElementById('modal').style.display = 'none';
  location.href = '/tenants/sfl-portal/return-delivery/excel?reason=' + encodeURIComponent(reason);
}
</script>)JS";

// ---- jet settlements ----------------------------------------------------------------------------

struct Kind {
  // The key that ties the steps together: the menu button sends it, the request stores it, and the
  // download passes it to the workbook builder.
  const char* kind;
  const char* button;  // menu button text
  const char* label;   // list label
  // The part of the download's file name that tells the report kinds apart.
  const char* fragment;
};
// The order here is the order of the menu buttons. A new row gets a button and is accepted by the
// request handler without further change, but workbooks::jet_settlement receives its kind too and
// has to know it.
const Kind kKinds[] = {
    {"sellfee", "판매수수료 리포트", "리포트 :판매수수료 리포트", "CATEGORY_TR"},
    {"jetcost", "입출고/배송비 리포트", "리포트 :입출고/배송비 리포트", "WAREHOUSING_SHIPPING"},
    {"storagefee", "보관비 리포트", "리포트 :보관비 리포트", "STORAGE_FEE"},
    {"returnfee", "반품 회수/재입고 비용 리포트", "리포트 :반품 회수/재입고 비용 리포트",
     "CRETURN_PICKUP_RESTOCKING"},
    {"compensation", "재고 손실 보상 리포트", "리포트 :재고 손실 보상 리포트",
     "INVENTORY_COMPENSATION"},
};

// Looks a kind up by exact text and returns a pointer into the fixed table, so the result stays
// valid for the life of the process. An unknown or empty kind gives null, which the request
// handler turns into status 400.
const Kind* kind_of(const std::string& k) {
  for (const auto& x : kKinds)
    if (k == x.kind) return &x;
  return nullptr;
}

// The report buttons are generated from kKinds and spliced between the two halves of the page
// text, so the menu cannot offer a kind the request handler would refuse.
std::string settlement_page() {
  std::string menu;
  // The first literal is wrapped in std::string because two plain character pointers cannot be
  // joined with +.
  for (const auto& k : kKinds)
    menu += std::string("<button onclick=\"requestReport('") + k.kind + "')\">" + k.button +
            "</button> ";
  // The script searches once on load and again on each button press; the counter in the timestamp
  // changes every time, so a finished search shows even when the rows are the same. A period's
  // button opens the menu and remembers that period, but pressing one while the menu is open just
  // closes it and keeps the earlier period. After a report request the list opens at once and is
  // filled 200 ms later. Picking day 1 sends the word "first", not a date.
  return R"JS(<h2>정산현황</h2>
<div class="on-boarding-footer"><button onclick="this.parentNode.style.display='none'">닫기</button></div>
<select id="basis"><option value="PAYMENT">지급일</option><option value="SALES">매출인식일</option></select>
<div class="search-option-area"><span onclick="toggleCal()">시작일</span> ~ <span>종료일</span></div>
<div id="cal" style="display:none"><table><tr><td data-wuic-action="day-clicked" onclick="pickFirst()"><span>1</span></td>
<td data-wuic-action="day-clicked"><span>2</span></td></tr></table></div>
<div class="search-button-area"><button onclick="search()">검색</button> <button onclick="search()">새로 고침</button></div>
<p class="timestamp" id="stamp"></p>
<div class="status-table-container"><div><table><tbody id="periods"></tbody></table></div></div>
<div id="menu" style="display:none"><i title="closed" onclick="toggleMenu()">x</i> )JS" +
         menu + R"JS(</div>
<div id="reports" style="display:none"><i title="closed" onclick="closeReports()">x</i>
<button onclick="loadReports()">새로 고침</button>
<table><tbody id="reportRows"></tbody></table></div>
<button onclick="location.href='/tenants/rfm/settlements/excel-list'">정산관리 엑셀 다운로드 목록</button>
<script>
let from = '', openTerm = null, seq = 0;
function toggleCal() { const c = document.getElementById('cal'); c.style.display = c.style.display === 'none' ? 'block' : 'none'; }
function pickFirst() { from = 'first'; }
function search() {
  fetch('/tenants/rfm/settlements/periods?from=' + from + '&basis=' + document.getElementById('basis').value)
  .then(r => r.json()).then(list => {
    document.getElementById('periods').innerHTML = list.map((p, i) => '<tr><td>' + (i + 1) +
      '</td><td>' + p.type + '</td><td>정산완료</td><td>' + p.term + '</td><td>-</td><td><button onclick="toggleMenu(\'' +
      p.term + '\')">엑셀 다운로드</button></td></tr>').join('');
    document.getElementById('stamp').textContent = '조회 ' + new Date().toISOString() + ' #' + (++seq);
  });
}
function toggleMenu(term) {
  const m = document.getElementById('menu');
  if (m.style.display === 'none' && term) { openTerm = term; m.style.display = 'block'; }
  else { m.style.display = 'none'; }
}
function requestReport(kind) {
  fetch('/tenants/rfm/settlements/report-request', {method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({term: openTerm, kind: kind})}).then(() => {
      document.getElementById('reports').style.display = 'block'; setTimeout(loadReports, 200); });
}
function closeReports() { document.getElementById('reports').style.display = 'none'; }
function loadReports() {
  fetch('/tenants/rfm/settlements/report-requests').then(r => r.json()).then(list => {
    document.getElementById('reportRows').innerHTML = list.map(r => '<tr><td>' + r.at +
      '</td><td><p class="report-type">정산</p></td><td>' + r.label + '</td><td>' + r.term + '</td></tr>').join('');
  });
}
search();
</script>)JS";
}

// Both tables are filled with the same rows, so each report appears twice on the page and either
// button fetches the same file by id. Rows are loaded on opening and by the refresh buttons; a
// report requested meanwhile shows up after the next refresh.
const char* kExcelListPage = R"JS(<h2>정산관리 엑셀 다운로드 목록</h2>
<button onclick="load()">새로 고침</button> <button onclick="load()">새로 고침</button>
<table><tbody id="a"></tbody></table><table><tbody id="b"></tbody></table>
<script>
function load() {
  fetch('/tenants/rfm/settlements/report-requests').then(r => r.json()).then(list => {
    const rows = list.map(r => '<tr><td>' + r.at + '</td><td>' + r.label + '</td><td>' + r.term +
      '</td><td><button onclick="location.href=\'/tenants/rfm/settlements/report-file?id=' + r.id +
      '\'">다운로드</button></td></tr>').join('');
    document.getElementById('a').innerHTML = rows; document.getElementById('b').innerHTML = rows;
  });
}
load();
</script>)JS";

// ---- jet inventory ---------------------------------------------------------------------------

const char* kInventoryPage = R"JS(<h2>재고현황</h2>
<div class="blue" style="display:none"><i title="closed">x</i></div>
<div class="left"><div class="filter_dropdown"><button onclick="document.getElementById('f').style.display='block'">기간</button>
<div id="f" style="display:none"><button onclick="days=30">지난 30일</button></div></div></div>
<input type="checkbox" name="hideBySellerStatus" value="ALL" style="display:none">
<div data-wuic-partial="control"><button onclick="page=1;load()">검색</button></div>
<span id="count"></span>
<span><label>10개씩 보기</label> <select onchange="per=this.value.startsWith('100')?100:10;page=1;load()">
<option>10개씩 보기</option><option>100개씩 보기</option></select></span>
<div class="top"><i title="arrow-right" class="" id="next" onclick="if(!this.className.includes('disabled')){page++;load();}">&gt;</i></div>
<div id="inventory-management-main-container"><section><table><tbody id="rows"></tbody></table></section></div>
<script>
let page = 1, per = 10, days = 0;
function load() {
  const all = document.querySelector('input[name=hideBySellerStatus]').checked;
  fetch('/tenants/rfm-inventory/management/items?page=' + page + '&per=' + per + '&all=' + all)
  .then(r => r.json()).then(j => {
    document.getElementById('count').textContent = j.total + '개 상품중 ' + j.items.length + '개';
    document.getElementById('rows').innerHTML = j.items.map(x => '<tr class="visible_data"><td>' +
      '<div>' + x.title + '</div><div class="id">' + x.prdcode + '</div><div>' + x.optcode + '</div>' +
      '<div><a href="' + x.link + '"><img class="product-image" src="' + x.image + '" alt=""></a></div>' +
      '<div>판매가</div>' + (x.auto ? '<div>자동조정</div>' : '') + '<div>' + x.price + '원</div>' +
      '<div>입출고비·배송비</div><div>' + x.cost + '원</div></td></tr>').join('');
    document.getElementById('next').className = j.last ? 'disabled' : '';
  });
}
load();
</script>)JS";

}  // namespace

// Registers the routes behind the sign-in; install_wing calls it after adding its own. What must
// survive between requests, the two request histories and the advertising tickets, is kept as
// values of the world, so these handlers hold no state of their own beyond the counters. The world
// is captured by reference and must outlive the server.
void install_wing_portal(httplib::Server& server, World& world) {
  // -- price workbook --
  server.Get("/vendor-inventory/list",
             signed_in(world, [&world](const httplib::Request&, httplib::Response& res,
                                       const market::Account&, const market::World&) {
               // The scenario is read on each request, not at installation, so a test can switch
               // it while the server runs.
               res.set_content(price_page(world.scenario("wing") == "element_moved"), kHtml);
             }));
  server.Get("/tenants/seller-web/excel/request/list",
             signed_in(world, [&world](const httplib::Request&, httplib::Response& res,
                                       const market::Account& a, const market::World&) {
               // Looking at the history for the first time also creates its old entry, so this
               // list is never empty.
               json list = price_requests(world, a.login);
               // The history is stored in the order of the requests and turned round here, because
               // the page treats the first row as the latest.
               json newest_first = json::array();
               for (auto it = list.rbegin(); it != list.rend(); ++it) newest_first.push_back(*it);
               res.set_content(newest_first.dump(), "application/json");
             }));
  server.Post("/tenants/seller-web/excel/request",
              signed_in(world, [&world](const httplib::Request&, httplib::Response& res,
                                        const market::Account& a, const market::World&) {
                // Going through price_requests, not the raw value, puts the old entry in place
                // even when a request comes before the first look at the history. The list then
                // holds two entries, the old one followed by the new one.
                json list = price_requests(world, a.login);
                json r = {{"id", std::to_string(g_next_id++)}, {"at", clock::now_text()}};
                list.push_back(r);
                // The list is a copy, so the new entry exists for later requests only once the
                // whole list is stored again.
                world.set_value("wing.price_requests." + a.login, list);
                // The id is recorded so that a test can check that the file downloaded afterwards
                // belongs to this very request and not to the old one in the history.
                world.record("wing", {{"event", "price_request"}, {"id", r["id"]}});
                res.set_content(r.dump(), "application/json");
              }));
  server.Get("/tenants/seller-web/excel/request/download/file",
             signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                       const market::Account& a, const market::World& m) {
               // The id is looked up just in the signed-in account's own history, so an id issued
               // to another seller counts as unknown.
               std::string id = req.get_param_value("sellerRequestDownloadExcelId");
               bool known = false;
               for (const auto& r : price_requests(world, a.login))
                 if (r["id"] == id) known = true;
               if (!known || req.get_param_value("requestType") != "VENDOR_INVENTORY_ITEM") {
                 // No error status is set: the caller gets an ordinary HTML page where it expected
                 // a workbook, so the status alone does not reveal the failure.
                 res.set_content(portal_page("오류",
                                             "<div class=\"jumbotron\">요청하신 파일을 "
                                             "찾을 수 없습니다.</div>"),
                                 kHtml);
                 return;
               }
               // The broken file starts with the four bytes that open any zip archive, and thus
               // any xlsx. A check of the first bytes accepts it, and the fault shows only when
               // the content is opened. Otherwise the workbook is built now from the account,
               // whichever request the id names.
               std::string bytes = world.scenario("wing") == "corrupt_workbook"
                                       ? std::string("PK\x03\x04 this is not a workbook"sv)
                                       : workbooks::price_inventory(a);
               // The name holds the world's day and the request id: on 2025-03-05 request 51000001
               // gives price_inventory_20250305_51000001.xlsx.
               send_workbook(res, "price_inventory_" + compact(m.today) + "_" + id + ".xlsx",
                             bytes);
             }));

  // -- product list and its search request --
  server.Get("/vendor-inventory/list2-legacy",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               res.set_content(portal_page("상품 목록", kProductListPage), kHtml);
             }));
  server.Post("/tenants/seller-web/vendor-inventory/search",
              signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                                  const market::Account& a, const market::World&) {
                // With exceptions turned off, a malformed body yields a discarded value, which is
                // not an object and is replaced by an empty one. The defaults below then apply,
                // and the answer is the first page of all products.
                json q = json::parse(req.body, nullptr, false);
                if (!q.is_object()) q = json::object();
                // Days are compared as texts, which works because year, month and day have fixed
                // widths. The empty default sorts before every day, so a search without a start
                // time finds all products.
                std::string from = q.value("startTime", "");
                // Pages count from 1. Raising smaller numbers to 1 here, and the page size below,
                // keeps the first index from going negative: page 0 is served as page 1.
                int page = std::max(1, q.value("page", 1));
                int per = std::max(1, q.value("countPerPage", 500));
                // Holds pointers into the account's product list, which outlives the request, so
                // no product is copied just to be counted.
                std::vector<const market::Product*> hits;
                // Newest first, as the page asks (sorted by product ID, descending).
                for (auto it = a.products.rbegin(); it != a.products.rend(); ++it)
                  if (it->created_at.substr(0, 10) >= from) hits.push_back(&*it);
                json list = json::array();
                // Page 2 at 500 per page covers indexes 500 to 999. With 1001 hits page 3 holds
                // the single index 1000, and page 4 gives an empty list, not an error.
                for (size_t i = static_cast<size_t>((page - 1) * per);
                     i < hits.size() && i < static_cast<size_t>(page * per); ++i)
                  list.push_back(product_json(a, *hits[i]));
                // The total counts every hit, not the rows of this page, because the page's script
                // works out the number of pages from it.
                json body = {{"body", {{"resultV2", list}, {"totalCount", hits.size()}}}};
                res.set_content(body.dump(), "application/json");
              }));
  server.Get("/tenants/seller-web/vendor-inventory/modify",
             signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               res.set_content(
                   portal_page("상품 수정",
                               "<h2>상품 수정</h2><p>등록상품ID " +
                                   html::escape(req.get_param_value("vendorInventoryId")) + "</p>"),
                   kHtml);
             }));

  // -- orders --
  server.Get("/tenants/sfl-portal/delivery/management",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World& m) {
               // The page's calendar starts from SIM_TODAY, so it must follow the world's day, not
               // the computer's date. Its script sets day 1 before going back a month: from 31
               // March a direct step would ask for 31 February, which rolls over into March and
               // would show the wrong month.
               res.set_content(portal_page("배송관리", with_today(kDeliveryPage, m.today)), kHtml);
             }));
  server.Get("/tenants/sfl-portal/delivery/search",
             signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                                 const market::Account& a, const market::World&) {
               // Stays empty until the user picks a day in the calendar. Nothing is counted then,
               // so the page reports no result and offers no download button.
               std::string from = req.get_param_value("from");
               int64_t count = 0;
               // Counts order entries from the chosen day on, that day included, since just the
               // date part of ordered_at is compared. There is no upper limit.
               for (const auto& l : a.orders)
                 if (!from.empty() && l.ordered_at.substr(0, 10) >= from) ++count;
               res.set_content(json{{"count", count}}.dump(), "application/json");
             }));
  server.Get("/tenants/sfl-portal/delivery/excel",
             signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                       const market::Account& a, const market::World& m) {
               // Recorded before the scenario is looked at, so a test can see that the download
               // was asked for, and with which start day and reason, even when no file follows.
               world.record("wing", {{"event", "order_excel"},
                                     {"from", req.get_param_value("from")},
                                     {"reason", req.get_param_value("reason")}});
               // Status 204 makes a browser stay on its page and start no download, so the waiting
               // side sees neither a file nor an error and has to give up by its own time limit.
               if (world.scenario("wing") == "download_never_arrives") {
                 res.status = 204;
                 return;
               }
               // The start day is handed on from the page's address, so the workbook is asked for
               // the same start day as the search before it.
               send_workbook(res, "DeliveryList_" + compact(m.today) + ".xlsx",
                             workbooks::delivery_list(a, req.get_param_value("from")));
             }));

  // -- returns --
  server.Get("/tenants/sfl-portal/return-delivery/list",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               res.set_content(portal_page("반품관리", kReturnsPage), kHtml);
             }));
  server.Get("/tenants/sfl-portal/return-delivery/count",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account& a, const market::World& m) {
               // The same 14 days back as in the workbook request below; change both together or
               // the count on the page and the rows of the file will cover different periods. On
               // 2025-03-15 the first day counted is 2025-03-01.
               std::string from = clock::add_days(m.today, -14);
               int64_t count = 0;
               for (const auto& r : a.returns)
                 if (r.requested >= from) ++count;
               res.set_content(json{{"count", count}}.dump(), "application/json");
             }));
  server.Get("/tenants/sfl-portal/return-delivery/excel",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account& a, const market::World& m) {
               send_workbook(res, "returnDelivery_" + compact(m.today) + ".xlsx",
                             workbooks::return_list(a, clock::add_days(m.today, -14)));
             }));

  // -- jet settlements --
  server.Get("/tenants/rfm/settlements/status-new",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               // Built anew on each visit, unlike the constant pages, because its menu comes from
               // kKinds.
               res.set_content(portal_page("정산현황", settlement_page()), kHtml);
             }));
  server.Get("/tenants/rfm/settlements/periods",
             signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                                 const market::Account& a, const market::World& m) {
               // An account without jet items gets an empty list, which the page shows as a table
               // without rows.
               json list = json::array();
               if (a.has_jet()) {
                 // "first": the first day of the month the calendar shows (the month before).
                 std::string from = clock::add_days(m.today, -28);
                 // Without a picked day the periods start 28 days back. For "first", the day 31
                 // days back is cut to its year and month and given day 01: on 2025-03-15 that is
                 // 2025-02-12, cut to "2025-02-" and completed to 2025-02-01.
                 if (req.get_param_value("from") == "first")
                   from = clock::add_days(m.today, -31).substr(0, 8) + "01";
                 // The term text built here is the period's identity from now on: the page sends
                 // it back unchanged with a report request, and the download splits it into its
                 // two days again. Its form must stay in step with both.
                 for (const auto& p : market::settlement_periods(m, from))
                   list.push_back({{"term", p.start + "~" + p.end}, {"type", p.type}});
               }
               res.set_content(list.dump(), "application/json");
             }));
  server.Post("/tenants/rfm/settlements/report-request",
              signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                        const market::Account& a, const market::World&) {
                json q = json::parse(req.body, nullptr, false);
                // A body that is not a JSON object, one without a kind and one with an unknown
                // kind all end up as null, and so share the refusal below.
                const Kind* k = q.is_object() ? kind_of(q.value("kind", "")) : nullptr;
                std::string term = q.is_object() ? q.value("term", "") : "";
                // Two days of 10 characters and the "~" between them make 21, as in
                // "2025-02-03~2025-02-09". Only the length is checked, not the dates; it is what
                // lets the download cut the term at fixed places.
                if (!k || term.size() != 21) {
                  res.status = 400;
                  return;
                }
                json list = world.value("wing.jet_requests." + a.login);
                // Unlike the price history, this one starts empty, with no old entry made up.
                if (!list.is_array()) list = json::array();
                // The label is stored with the request so that the list pages can show it without
                // knowing the kinds, while the kind is kept for building the file later.
                json r = {{"id", std::to_string(g_next_id++)},
                          {"at", unique_moment()},
                          {"kind", k->kind},
                          {"label", k->label},
                          {"term", term}};
                list.push_back(r);
                // Stored per login and as a whole list, since the value read above is a copy. The
                // report itself is not built yet; it is made when it is downloaded.
                world.set_value("wing.jet_requests." + a.login, list);
                world.record("wing", {{"event", "jet_request"}, {"kind", k->kind}, {"term", term}});
                res.set_content(r.dump(), "application/json");
              }));
  server.Get("/tenants/rfm/settlements/report-requests",
             signed_in(world, [&world](const httplib::Request&, httplib::Response& res,
                                       const market::Account& a, const market::World&) {
               json list = world.value("wing.jet_requests." + a.login);
               // Starts as an array, so an account that has requested nothing gets [] and the
               // pages' list.map still works. Requests are stored oldest first and turned round
               // here, which puts the newest report in the top row.
               json out = json::array();
               if (list.is_array())
                 for (auto it = list.rbegin(); it != list.rend(); ++it) out.push_back(*it);
               res.set_content(out.dump(), "application/json");
             }));
  server.Get("/tenants/rfm/settlements/excel-list",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               res.set_content(portal_page("정산관리 엑셀 다운로드 목록", kExcelListPage), kHtml);
             }));
  server.Get("/tenants/rfm/settlements/report-file",
             signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                       const market::Account& a, const market::World& m) {
               // Only the signed-in account's own requests are searched, so another account's
               // report id ends in the 404 below.
               json list = world.value("wing.jet_requests." + a.login);
               std::string id = req.get_param_value("id");
               if (list.is_array())
                 for (const auto& r : list) {
                   if (r["id"] != id) continue;
                   // Not checked for null, because requests are stored only after kind_of has
                   // accepted their kind. Removing a row from kKinds, or storing requests in
                   // another way, would break this.
                   const Kind* k = kind_of(r["kind"].get<std::string>());
                   std::string term = r["term"];
                   // Characters 0 to 9 are the first day, character 10 is the "~" and the rest is
                   // the last day: "2025-02-03~2025-02-09" gives 2025-02-03 and 2025-02-09.
                   std::string start = term.substr(0, 10), end = term.substr(11);
                   // The file name alone identifies the report by vendor, kind, period and request
                   // id; a sellfee report of that week ends in "-CATEGORY_TR-20250203_20250209-"
                   // plus the id. The content is built from the market as it is at the download,
                   // with its present day, not as it was at the request.
                   send_workbook(res,
                                 a.vendor_id + "-" + k->fragment + "-" + compact(start) + "_" +
                                     compact(end) + "-" + id + ".xlsx",
                                 workbooks::jet_settlement(a, k->kind, start, end, m.today,
                                                           m.settling.periods));
                   return;
                 }
               // Reached when the account has no requests or none with this id. Here the answer is
               // a bare 404, while the price workbook's download answers with an error page.
               res.status = 404;
             }));

  // -- jet inventory --
  server.Get("/tenants/rfm-inventory/management/list",
             signed_in(world, [](const httplib::Request&, httplib::Response& res,
                                 const market::Account&, const market::World&) {
               // The script asks for 10 rows at a time until the size list is switched to 100. A
               // new size or a new search goes back to page 1, as the old page number could lie
               // past the end. The arrow does nothing while its class says "disabled", which is
               // how a routine can tell the last page.
               res.set_content(portal_page("재고현황", kInventoryPage), kHtml);
             }));
  server.Get(
      "/tenants/rfm-inventory/management/items",
      signed_in(world, [&world](const httplib::Request& req, httplib::Response& res,
                                const market::Account& a, const market::World& m) {
        // std::atoi gives 0 for a missing or non-numeric text, and the lower limit of 1 turns that
        // into the first page. A missing page size likewise means one item per page.
        size_t page = std::max(1, std::atoi(req.get_param_value("page").c_str()));
        size_t per = std::max(1, std::atoi(req.get_param_value("per").c_str()));
        // Filtered before paging, so page numbers and the total refer to jet options alone. The
        // pointers lead into the account's own option list.
        std::vector<const market::Option*> jet;
        for (const auto& o : a.options)
          if (o.jet) jet.push_back(&o);
        std::string store = world.address("storefront");
        std::string image = world.address("image");
        json items = json::array();
        // Here i is the position in the whole jet list, not on the page, so the value of "auto"
        // below belongs to the item and does not change with the page size.
        for (size_t i = (page - 1) * per; i < jet.size() && i < page * per; ++i) {
          const auto& o = *jet[i];
          // Found by product code among the account's products. If none matches, the name stays
          // empty and the title begins with the comma.
          std::string pname;
          for (const auto& p : a.products)
            if (p.prdcode == o.prdcode) pname = p.name;
          // Every second item, at positions 1, 3, 5 and so on, has "auto" set, and the page then
          // puts one more line before the price. A reader that counts lines to find the price is
          // thus tested with both layouts. Price and cost leave as formatted text, to which the
          // page adds the currency.
          items.push_back(
              {{"title", pname + ", " + o.name},
               {"prdcode", o.prdcode},
               {"optcode", o.optcode},
               {"link", store + "/vp/products/" + o.dispcode + "?vendorItemId=" + o.optcode},
               {"image", image + "/thumbnails/remote/230x230ex/image/" + o.prdcode + ".jpg"},
               {"auto", i % 2 == 1},
               {"price", numfmt::F(o.price)},
               {"cost", numfmt::F(market::page_cost(m, o))}});
        }
        // True once this page reaches the end: with 20 items at 10 per page that is page 2, not an
        // empty page 3. With no items page 1 is already the last. The page uses it to disable the
        // arrow.
        json out = {{"total", jet.size()}, {"items", items}, {"last", page * per >= jet.size()}};
        res.set_content(out.dump(), "application/json");
      }));

  // -- sales workbook by product --
  server.Get(
      "/tenants/rfm-ss/business-insight/sales-analysis",
      signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                          const market::Account&, const market::World&) {
        // The two dates are passed on to the download link as they came; this page does not
        // interpret them, the download request does.
        std::string q = "startDate=" + req.get_param_value("startDate") +
                        "&endDate=" + req.get_param_value("endDate");
        res.set_content(
            portal_page("판매분석",
                        "<h2>판매분석</h2><div onclick=\"document.getElementById('m')."
                        "style.display='block'\"><span>엑셀 다운로드</span></div>"
                        "<div id=\"m\" style=\"display:none\"><div onclick=\"location."
                        "href='/tenants/rfm-ss/business-insight/sales-analysis/excel?" +
                            html::escape(q) + "'\"><span>상품별 엑셀 다운로드</span></div></div>"),
            kHtml);
      }));
  server.Get("/tenants/rfm-ss/business-insight/sales-analysis/excel",
             signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                                 const market::Account& a, const market::World&) {
               // Turns a text of milliseconds since the epoch into a day in the clock's local
               // zone, so the sender must mean the same zone or the day can be off by one. The
               // text 1740787200000 is 2025-03-01 00:00 UTC and gives 2025-03-01 nine hours
               // further east. A missing or unreadable text counts as 0, the epoch itself.
               auto day = [](const std::string& ms) {
                 return clock::format_local(
                     clock::TimePoint(std::chrono::milliseconds(std::atoll(ms.c_str()))),
                     "%Y-%m-%d");
               };
               // The name is fixed and holds neither day nor account, so repeated downloads carry
               // the same name and cannot be told apart by it.
               send_workbook(res, "SELLER_INSIGHTS_VENDOR_ITEM_METRICS_(0).xlsx",
                             workbooks::sales_by_item(a, day(req.get_param_value("startDate")),
                                                      day(req.get_param_value("endDate"))));
             }));

  // -- coupons --
  server.Get(
      "/tenants/seller-promotion-platform/v2/seller-funding-coupon/application",
      signed_in(world, [](const httplib::Request&, httplib::Response& res, const market::Account&,
                          const market::World&) {
        // The search on this page asks the server nothing: it remembers the ids, shows the loading
        // mark for 300 ms and then reveals the download button. The ids are taken at that moment,
        // so changing the text afterwards has no effect until the next search.
        res.set_content(
            portal_page("쿠폰 적용 상품",
                        "<h2>쿠폰 적용 상품</h2><label><span>등록상품ID</span></label>"
                        "<div><textarea id=\"ids\"></textarea></div>"
                        "<div class=\"n-flex\"><button onclick=\"search()\">검색</button></div>"
                        "<div class=\"n-base-loading__container\" style=\"display:none\">로딩</div>"
                        "<div id=\"res\" style=\"display:none\"><button onclick=\"download()\">"
                        "<span class=\"n-button__content\">엑셀 다운로드</span></button></div>"
                        "<script>let ids='';function search(){ids=document.getElementById('ids')"
                        ".value;const l=document.querySelector('.n-base-loading__container');"
                        "l.style.display='block';setTimeout(()=>{l.style.display='none';"
                        "document.getElementById('res').style.display='block';},300);}"
                        "function download(){location.href='/tenants/seller-promotion-platform/v2/"
                        "excel?ids='+encodeURIComponent(ids);}</script>"),
            kHtml);
      }));
  server.Get("/tenants/seller-promotion-platform/v2/excel",
             signed_in(world, [](const httplib::Request& req, httplib::Response& res,
                                 const market::Account& a, const market::World& m) {
               std::vector<std::string> ids;
               std::stringstream in(req.get_param_value("ids"));
               // Splits at commas and drops empty pieces, so "11,,12," gives 11 and 12. Blanks and
               // line breaks are not removed: "11, 12" yields a second id with a leading blank.
               for (std::string id; std::getline(in, id, ',');)
                 if (!id.empty()) ids.push_back(id);
               send_workbook(res, "applied-product-list_" + compact(m.today) + ".xlsx",
                             workbooks::applied_coupons(a, ids, m.today));
             }));

  // -- the advertising portal's sign-in through the seller session --
  server.Get("/sso/ads", [&world](const httplib::Request& req, httplib::Response& res) {
    // Does not go through signed_in, since only the login is needed here and not the account's
    // data. So this visit writes no "page" event, and a session is enough even if the market has
    // no account for it.
    std::string login = wing_account(req, world);
    if (login.empty()) return to_sign_in(res);
    static std::atomic<int64_t> next{1};
    // The running number makes each ticket of the process different, and the seed ties it to the
    // world: the first ticket in a world with seed 7 is "t1x7".
    std::string ticket = "t" + std::to_string(next++) + "x" + std::to_string(world.seed());
    // The address carries just the ticket; the login is kept in the world under it, where the
    // advertising side can look it up. It must be stored before the redirect goes out, as the
    // browser follows that at once.
    world.set_value("ads.ticket." + ticket, login);
    // The page to open afterwards is itself an address and may contain "?" and "&". Encoding it
    // keeps it together as the one parameter "next" of the callback.
    res.set_redirect(world.address("ads") + "/user/wing/callback?ticket=" + ticket +
                     "&next=" + httplib::detail::encode_query_param(req.get_param_value("next")));
  });
}

}  // namespace plumaro::sim
