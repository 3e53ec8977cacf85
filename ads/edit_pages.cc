// Steps on the advertising portal's edit pages.
#include "ads/edit_pages.h"

#include <chrono>
#include <set>
#include <thread>

#include "ads/change_kinds.h"
#include "collect/ads_elements.h"
#include "collect/ads_portal.h"
#include "collect/wait.h"
#include "common/parse.h"
#include "store/dates.h"

namespace plumaro::ads {
namespace {

using collect::StepError;
namespace page = collect::ads;
using json = nlohmann::json;

const auto& E = page::kEdit;

const page::KeywordListElements& elements(KeywordList list) {
  return list == KeywordList::search ? page::kSearchKeywords : page::kNegativeKeywords;
}

namespace waits = collect::waits;

// Looks at `condition` every tenth of a second for up to `seconds` (a waits:: limit).
bool until(double seconds, const std::function<bool()>& condition) {
  return collect::wait_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                           std::chrono::milliseconds(100), condition);
}

}  // namespace

void EditPages::enter_portal() {
  // Straight to the campaign list: the seller session vouches for us through the portal's
  // sign-in link, as in the collection run.
  r_.step("광고센터 진입");
  open(page::kCampaignPage);
  r_.b().assert_visible(page::kCampaignList.rows_per_page, waits::kAdsPageSeconds);
  r_.step("페이지 언어 확인 및 변경");
  page::korean(r_, waits::kFooterSeconds, 2);
}

// Opens a page by its path and gets past the sign-in link if the portal shows one. The address
// must equal the wanted one exactly for the page to count as reached.
void EditPages::open(const std::string& path) {
  auto& b = r_.b();
  const std::string url = r_.portals().ads + path;
  b.open(url);
  if (b.if_present(page::kPortal.sign_in_link)) {
    // A session that expired: the portal's sign-in link brings us back here.
    b.slow_click(page::kPortal.sign_in_link);
    until(waits::kAdsPageSeconds, [&] { return r_.current_url() == url; });
  }
  // The wait above may run out or end on another page; asking for the address once more covers
  // both.
  if (r_.current_url() != url) b.open(url);
}

void EditPages::open_campaign(const std::string& campaigncode) {
  r_.step("캠페인 수정 페이지");
  open("/marketing/campaign/" + campaigncode);
  r_.pause(2);
  r_.b().assert_visible(E.campaign_name, waits::kEditFormSeconds);
}

void EditPages::type_campaign_name(const std::string& name) {
  r_.b().assert_visible(E.campaign_name, waits::kEditFormSeconds);
  r_.b().type(E.campaign_name, name);
}

void EditPages::type_campaign_budget(const std::string& budget) {
  r_.b().assert_visible(E.campaign_budget, waits::kEditFormSeconds);
  r_.b().type(E.campaign_budget, budget);
}

void EditPages::open_group(const std::string& campaigncode, const std::string& groupcode) {
  r_.step("광고그룹 수정 페이지");
  open("/marketing/campaign/" + campaigncode + "/ad-group/" + groupcode);
  r_.pause(1.5);
  // The form draws after the page: its save button is the last thing a step may need.
  r_.b().assert_visible(E.save, waits::kEditFormSeconds);
  // smart_targeting decides by this switch's text, so the form is not ready until it shows.
  r_.b().assert_visible(E.smart_switch, waits::kEditFormSeconds);
}

void EditPages::open_list(KeywordList list) {
  const auto& e = elements(list);
  if (!r_.b().if_visible(e.tab))
    throw StepError("the keyword tab is not shown: " + std::string(e.tab));
  r_.b().slow_click(e.tab);
  r_.pause(1);
  // Larger pages mean fewer page turns: 230 keywords take 3 pages at a hundred each. Lists of up
  // to 50 keep their page size.
  if (count(list) > 50) {
    r_.b().click(page::page_size_menu(e));
    r_.b().slow_click(E.hundred);
    r_.pause(2);
  }
}

int EditPages::count(KeywordList list) {
  auto n = parse::whole(r_.b().text(page::keyword_count(elements(list))));
  if (!n) throw StepError("the keyword counter shows no number");
  return static_cast<int>(*n);
}

int EditPages::last_page(KeywordList list) {
  if (count(list) == 0) return 1;
  auto n = parse::whole(r_.b().text(page::last_page(elements(list))));
  if (!n || *n < 1) throw StepError("the keyword list shows no last page");
  return static_cast<int>(*n);
}

void EditPages::show_page(KeywordList list, int number, double pause) {
  const std::string link = page::page_link(elements(list), number);
  r_.pause(pause);
  if (r_.b().if_clickable(link)) r_.b().click(link);
}

std::vector<std::string> EditPages::row_keys(KeywordList list) {
  std::vector<std::string> keys;
  auto& d = r_.b().driver();
  for (const auto& e : d.find_all(page::keyword_rows(elements(list)))) {
    // Rows without the attribute give null and are skipped, so the result can be shorter than the
    // rows found.
    json key =
        d.execute("return arguments[0].getAttribute('data-row-key');", json::array({e.ref()}));
    if (key.is_string()) keys.push_back(key.get<std::string>());
  }
  return keys;
}

void EditPages::type_group_name(const std::string& name) {
  r_.b().type(E.group_name, name);
  r_.pause(1);
}

void EditPages::type_roas(const std::string& roas) {
  r_.b().type(E.roas, roas);
  r_.pause(1);
}

void EditPages::type_non_search_bid(const std::string& bid) {
  // Never below the portal's least bid: such a row is refused before the page opens.
  auto n = parse::whole(bid);
  if (!n || *n < kMinNonSearchBid) throw StepError("a non-search bid below 100");
  r_.b().type(E.non_search_bid, bid);
}

void EditPages::type_smart_bid(const std::string& bid) {
  r_.b().type(E.smart_bid, bid);
  r_.pause(1);
}

void EditPages::smart_targeting(bool on) {
  const std::string shown = r_.b().text(E.smart_switch);
  // The switch is clicked only when its text names the opposite state. Asking for on while it is
  // on, or reading an unknown text, clicks nothing and leaves the bid alone.
  const bool off = shown == E.switched_off;
  if ((on && off) || (!on && shown == E.switched_on)) r_.b().slow_click(page::smart_button());
  // Switched on, it needs a bid: 100 unless the group has one.
  if (on && off) {
    auto current = parse::whole(r_.b().value(E.smart_bid));
    if (!current || *current <= 0) r_.b().type(E.smart_bid, "100");
  }
}

// Walks the pages from the last to the first. Removing a row pulls later rows forward, so going
// backwards leaves the pages still to be visited unchanged; going forwards could move a wanted row
// onto a page already passed. Keywords never found stay in `left` and are dropped without an
// error.
void EditPages::remove_keywords(KeywordList list, const std::vector<std::string>& keywords) {
  std::set<std::string> left;
  for (const auto& k : keywords) left.insert(store::transform_string(k));
  const int last = last_page(list);
  int page = last;
  for (; page >= 1 && !left.empty(); --page) {
    if (last > 1) show_page(list, page, list == KeywordList::search ? 1 : 0.5);
    bool ticked = false;
    // The keys are read before the first removal and rows are addressed by key, so removals during
    // the loop do not disturb it.
    for (const auto& key : row_keys(list)) {
      if (!left.erase(store::transform_string(key))) continue;
      if (list == KeywordList::negative) {
        // Negative keywords go one by one; search keywords are only ticked here and deleted
        // together once the page is done.
        r_.b().slow_click(page::keyword_remove(key));
      } else {
        r_.b().click(page::keyword_tick(key));
        ticked = true;
      }
      r_.pause(0.3);
    }
    if (ticked) r_.b().click(E.delete_ticked);
  }
  // page has already been lowered once after the last page shown, so page + 1 is the page on
  // screen. With 3 pages and everything found on page 3, page ends at 2 and the list is turned
  // back to page 1; after a full walk page is 0 and nothing is clicked.
  if (list == KeywordList::search && last > 1 && page + 1 != 1) show_page(list, 1, 0);
}

std::map<std::string, std::string> EditPages::add_negatives(
    const std::vector<std::string>& keywords) {
  std::map<std::string, std::string> left;
  // With 498 negative keywords in the group, room is 2: of three new ones the first two are sent
  // and the third is answered with the reason. A room of zero or less sends none.
  const int room = kKeywordLimit - count(KeywordList::negative);
  std::string text;
  int taken = 0;
  for (const auto& k : keywords) {
    if (taken >= room) {
      left[k] = "the group holds " + std::to_string(kKeywordLimit) +
                " negative keywords, the most the portal takes";
      continue;
    }
    text += "," + k;
    ++taken;
  }
  if (text.empty()) return left;
  r_.b().type(page::input_text(E.negative_input), text);
  r_.pause(1);
  r_.b().slow_click(page::negative_add());
  r_.pause(1);
  if (r_.b().if_visible(E.confirm)) r_.b().slow_click(E.confirm);
  return left;
}

// A refused keyword uses up no room, since taken grows only after the dialog check. Its bid also
// stays in `bids`, while a bid typed here is erased so that the caller can pass the rest to
// type_bids.
std::map<std::string, std::string> EditPages::add_searches(
    const std::vector<std::string>& keywords, std::map<std::string, std::string>& bids) {
  std::map<std::string, std::string> left;
  const int room = kKeywordLimit - count(KeywordList::search);
  int taken = 0;
  for (const auto& k : keywords) {
    if (taken >= room) {
      left[k] = "the group holds " + std::to_string(kKeywordLimit) +
                " search keywords, the most the portal takes";
      continue;
    }
    r_.b().type(page::input_text(E.search_input), k);
    r_.b().slow_click(page::search_add());
    r_.pause(1);
    if (r_.b().if_visible(E.dialog_button)) {
      left[k] = "the portal refused the keyword: " + r_.b().text(E.dialog);
      r_.b().slow_click(E.dialog_button);
      r_.pause(1);
      continue;
    }
    ++taken;
    const std::string key = store::transform_string(k);
    auto bid = bids.find(key);
    r_.b().type(page::keyword_bid(k), bid == bids.end() ? "100" : bid->second);
    // Erased only after typing: erasing first would leave `bid->second` dangling.
    if (bid != bids.end()) bids.erase(bid);
  }
  return left;
}

// Works on its own copy of the bids, so erasing typed ones does not touch the caller's map. The
// walk ends as soon as none is left; a bid whose keyword has no row is dropped silently.
void EditPages::type_bids(std::map<std::string, std::string> bids) {
  if (bids.empty()) return;
  const int last = last_page(KeywordList::search);
  for (int page = last; page >= 1 && !bids.empty(); --page) {
    if (last > 1) show_page(KeywordList::search, page, 0.4);
    for (const auto& key : row_keys(KeywordList::search)) {
      auto bid = bids.find(store::transform_string(key));
      if (bid == bids.end()) continue;
      r_.b().type(page::keyword_bid(key), bid->second);
      bids.erase(bid);
      r_.pause(0.3);
    }
  }
}

std::string EditPages::save() {
  r_.step("저장");
  auto& b = r_.b();
  b.slow_click(E.save);
  r_.pause(3);
  // The portal answers the save in the page; wait for its answer rather than a fixed time. The
  // answer counts only once shown: the page may carry its words before (in its script).
  until(waits::kAdsPageSeconds, [&] {
    return b.if_visible(E.campaign_saved) || b.if_visible(E.done) || b.if_visible(E.dialog_button);
  });
  // The result of the wait is not used: the three answers are looked at again in order, and when
  // none shows the save counts as refused.
  std::string refused;
  if (!b.if_visible(E.campaign_saved)) {
    if (b.if_visible(E.done)) {
      b.slow_click(E.done);
    } else if (b.if_visible(E.dialog_button)) {
      // The text must be read before the click, which may close the dialog.
      refused = b.text(E.dialog);
      b.slow_click(E.dialog_button);
    } else {
      refused = "no answer to the save";
    }
  }
  r_.pause(1);
  return refused;
}

// Asks the portal's API for the group, so the answer does not come from the fields typed into the
// form.
json EditPages::group_detail(const std::string& campaigncode, const std::string& groupcode) {
  r_.step("광고그룹 정보 확인");
  r_.pause(2);
  auto got = r_.b().direct_json(r_.portals().ads + "/marketing/tetris-api/campaign/" +
                                    campaigncode + "/ad-group/" + groupcode,
                                std::chrono::milliseconds(0));
  if (!got) throw StepError("the group detail is not JSON");
  return *got;
}

}  // namespace plumaro::ads
