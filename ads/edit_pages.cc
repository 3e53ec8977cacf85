// Steps on the advertising portal's edit pages.
#include "ads/edit_pages.h"

#include <chrono>
#include <set>
#include <thread>

#include "ads/change_kinds.h"
#include "collect/ads_portal.h"
#include "collect/wait.h"
#include "common/parse.h"
#include "store/dates.h"

namespace plumaro::ads {
namespace {

using collect::StepError;
using json = nlohmann::json;

const char* kListRowsSelect = "//select[@aria-label='rows per page']";
const char* kCampaignName = "//span[@class='ant-input-affix-wrapper campaign-name-input']/input";
const char* kCampaignBudget = "//input[@class='ant-input ant-input-lg']";
const char* kGroupName = "//input[@id='reg_ad_group_name']";
const char* kRoas = "//span[@class='ant-input-wrapper ant-input-group']/input";
const char* kNonSearchBid =
    "//h5[contains(text(),'비검색 영역 입찰가') or contains(text(),'Additional "
    "keyword')]/parent::div//"
    "input";
const char* kSmartSwitch = "//span[@class='ant-switch-inner']";
const char* kSmartBid = "//h5[text() = '스마트 타겟팅 입찰가']/parent::div//input";
const char* kSave =
    "//div[@class='campaign-page-body']//footer/button[contains(@class, 'ant-btn-primary')]";
const char* kCampaignSaved = "//*[contains(text(), '캠페인 수정 완료!')]";
const char* kDone =
    "//button[text()='완료' or text()='Done' or span[text()='완료' or text()='Done']]";
const char* kDialog = "//div[@class='ant-modal-content']";
const char* kDialogButton = "//div[@class='ant-modal-content']//button";
const char* kConfirm = "//div[@class='ant-modal-confirm-btns']/button";
const char* kHundred = "//*[contains(text(), '100 / page') or contains(text(), '100 / 페이지')]";
const char* kNegativeInput =
    "//h4[text()='제외 키워드 입력' or text()='Enter keywords to be excluded']/parent::div/"
    "parent::div[@class='keywords-input-area']";
const char* kSearchInput =
    "//h4[text()='키워드 직접 입력' or text() = 'Enter keyword']/parent::div/"
    "parent::div[@class='keywords-input-area']";
const char* kDeleteTicked =
    "//h4[contains(text(),'추가 키워드') or contains(text(),'Additional keyword')]/"
    "following-sibling::div[1]/button[2]";

struct ListElements {
  const char* tab;
  const char* area;       // the list's container
  const char* page_size;  // relative to the area
};

const ListElements& elements(KeywordList list) {
  static const ListElements search{
      "//span[text()='키워드 추가' or text()='Add Keywords']",
      "//h4[contains(text(),'추가 키워드') or contains(text(),'Additional keyword')]/parent::div/"
      "parent::div[@class='keywords-list-area']",
      "//*[contains(@id, 'rc_select_')]/parent::span/parent::div/parent::div"};
  static const ListElements negative{
      "//span[text()='키워드 제외' or text()='Excluded Keywords']",
      "//h4[text()='제외 키워드 입력']/parent::div/parent::div[@class='keywords-list-area']",
      "//*[contains(@id,'rc_select_2')]/parent::span/parent::div/parent::div"};
  return list == KeywordList::search ? search : negative;
}

std::string row(const std::string& portal_keyword) {
  return "//tr[@data-row-key=" + xpath_literal(portal_keyword) + "]";
}

// Looks at `condition` every tenth of a second for up to `seconds`.
bool until(double seconds, const std::function<bool()>& condition) {
  return collect::wait_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                           std::chrono::milliseconds(100), condition);
}

}  // namespace

void EditPages::enter_portal() {
  // Straight to the campaign list: the seller session vouches for us through the portal's
  // sign-in link, as in the collection run.
  r_.step("광고센터 진입");
  open(collect::ads::kCampaignPage);
  r_.b().assert_visible(kListRowsSelect, 15);
  r_.step("페이지 언어 확인 및 변경");
  collect::ads::korean(r_, 5, 2);
}

void EditPages::open(const std::string& path) {
  auto& b = r_.b();
  const std::string url = r_.portals().ads + path;
  b.open(url);
  const char* link = "//a[@href='/user/wing/authorization']";
  if (b.if_present(link)) {
    // A session that expired: the portal's sign-in link brings us back here.
    b.slow_click(link);
    until(15, [&] { return r_.current_url() == url; });
  }
  if (r_.current_url() != url) b.open(url);
}

void EditPages::open_campaign(const std::string& campaigncode) {
  r_.step("캠페인 수정 페이지");
  open("/marketing/campaign/" + campaigncode);
  r_.pause(2);
  r_.b().assert_visible(kCampaignName, 20);
}

void EditPages::type_campaign_name(const std::string& name) {
  r_.b().assert_visible(kCampaignName, 20);
  r_.b().type(kCampaignName, name);
}

void EditPages::type_campaign_budget(const std::string& budget) {
  r_.b().assert_visible(kCampaignBudget, 20);
  r_.b().type(kCampaignBudget, budget);
}

void EditPages::open_group(const std::string& campaigncode, const std::string& groupcode) {
  r_.step("광고그룹 수정 페이지");
  open("/marketing/campaign/" + campaigncode + "/ad-group/" + groupcode);
  r_.pause(1.5);
  // The form draws after the page: its save button is the last thing a step may need.
  r_.b().assert_visible(kSave, 20);
  r_.b().assert_visible(kSmartSwitch, 20);
}

void EditPages::open_list(KeywordList list) {
  const auto& e = elements(list);
  if (!r_.b().if_visible(e.tab))
    throw StepError("the keyword tab is not shown: " + std::string(e.tab));
  r_.b().slow_click(e.tab);
  r_.pause(1);
  if (count(list) > 50) {
    r_.b().click(std::string(e.area) + e.page_size);
    r_.b().slow_click(kHundred);
    r_.pause(2);
  }
}

int EditPages::count(KeywordList list) {
  const std::string counter =
      std::string(elements(list).area) + "//span[@class='keyword-count']/em";
  auto n = parse::whole(r_.b().text(counter));
  if (!n) throw StepError("the keyword counter shows no number");
  return static_cast<int>(*n);
}

int EditPages::last_page(KeywordList list) {
  if (count(list) == 0) return 1;
  auto n = parse::whole(
      r_.b().text(std::string(elements(list).area) +
                  "//li[contains(@class,'ant-pagination-next')]/preceding-sibling::li[1]"));
  if (!n || *n < 1) throw StepError("the keyword list shows no last page");
  return static_cast<int>(*n);
}

void EditPages::show_page(KeywordList list, int page, double pause) {
  const std::string link =
      std::string(elements(list).area) + "//li/a[text()='" + std::to_string(page) + "']";
  r_.pause(pause);
  if (r_.b().if_clickable(link)) r_.b().click(link);
}

std::vector<std::string> EditPages::row_keys(KeywordList list) {
  std::vector<std::string> keys;
  auto& d = r_.b().driver();
  for (const auto& e : d.find_all(std::string(elements(list).area) + "//table/tbody//tr")) {
    json key =
        d.execute("return arguments[0].getAttribute('data-row-key');", json::array({e.ref()}));
    if (key.is_string()) keys.push_back(key.get<std::string>());
  }
  return keys;
}

void EditPages::type_group_name(const std::string& name) {
  r_.b().type(kGroupName, name);
  r_.pause(1);
}

void EditPages::type_roas(const std::string& roas) {
  r_.b().type(kRoas, roas);
  r_.pause(1);
}

void EditPages::type_non_search_bid(const std::string& bid) {
  // Never below the portal's least bid: such a row is refused before the page opens.
  auto n = parse::whole(bid);
  if (!n || *n < kMinNonSearchBid) throw StepError("a non-search bid below 100");
  r_.b().type(kNonSearchBid, bid);
}

void EditPages::type_smart_bid(const std::string& bid) {
  r_.b().type(kSmartBid, bid);
  r_.pause(1);
}

void EditPages::smart_targeting(bool on) {
  const std::string shown = r_.b().text(kSmartSwitch);
  if ((on && shown == "OFF") || (!on && shown == "ON"))
    r_.b().slow_click(std::string(kSmartSwitch) + "/parent::button");
  // Switched on, it needs a bid: 100 unless the group has one.
  if (on && shown == "OFF") {
    auto current = parse::whole(r_.b().value(kSmartBid));
    if (!current || *current <= 0) r_.b().type(kSmartBid, "100");
  }
}

void EditPages::remove_keywords(KeywordList list, const std::vector<std::string>& keywords) {
  std::set<std::string> left;
  for (const auto& k : keywords) left.insert(store::transform_string(k));
  const int last = last_page(list);
  int page = last;
  for (; page >= 1 && !left.empty(); --page) {
    if (last > 1) show_page(list, page, list == KeywordList::search ? 1 : 0.5);
    bool ticked = false;
    for (const auto& key : row_keys(list)) {
      if (!left.erase(store::transform_string(key))) continue;
      if (list == KeywordList::negative) {
        r_.b().slow_click(row(key) + "/td[4]/button");
      } else {
        r_.b().click(row(key) + "/td[1]/label");
        ticked = true;
      }
      r_.pause(0.3);
    }
    if (ticked) r_.b().click(kDeleteTicked);
  }
  if (list == KeywordList::search && last > 1 && page + 1 != 1) show_page(list, 1, 0);
}

std::map<std::string, std::string> EditPages::add_negatives(
    const std::vector<std::string>& keywords) {
  std::map<std::string, std::string> left;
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
  r_.b().type(std::string(kNegativeInput) + "//textarea", text);
  r_.pause(1);
  r_.b().slow_click(std::string(kNegativeInput) + "/following-sibling::button[1]");
  r_.pause(1);
  if (r_.b().if_visible(kConfirm)) r_.b().slow_click(kConfirm);
  return left;
}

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
    r_.b().type(std::string(kSearchInput) + "//textarea", k);
    r_.b().slow_click(std::string(kSearchInput) + "//button[@class='ant-btn ant-btn-primary']");
    r_.pause(1);
    if (r_.b().if_visible(kDialogButton)) {
      left[k] = "the portal refused the keyword: " + r_.b().text(kDialog);
      r_.b().slow_click(kDialogButton);
      r_.pause(1);
      continue;
    }
    ++taken;
    const std::string key = store::transform_string(k);
    auto bid = bids.find(key);
    r_.b().type(row(k) + "/td[4]//input", bid == bids.end() ? "100" : bid->second);
    if (bid != bids.end()) bids.erase(bid);
  }
  return left;
}

void EditPages::type_bids(std::map<std::string, std::string> bids) {
  if (bids.empty()) return;
  const int last = last_page(KeywordList::search);
  for (int page = last; page >= 1 && !bids.empty(); --page) {
    if (last > 1) show_page(KeywordList::search, page, 0.4);
    for (const auto& key : row_keys(KeywordList::search)) {
      auto bid = bids.find(store::transform_string(key));
      if (bid == bids.end()) continue;
      r_.b().type(row(key) + "/td[4]//input", bid->second);
      bids.erase(bid);
      r_.pause(0.3);
    }
  }
}

std::string EditPages::save() {
  r_.step("저장");
  auto& b = r_.b();
  b.slow_click(kSave);
  r_.pause(3);
  // The portal answers the save in the page; wait for its answer rather than a fixed time.
  until(15, [&] {
    return b.if_present(kCampaignSaved) || b.if_visible(kDone) || b.if_visible(kDialogButton);
  });
  std::string refused;
  if (!b.if_present(kCampaignSaved)) {
    if (b.if_visible(kDone)) {
      b.slow_click(kDone);
    } else if (b.if_visible(kDialogButton)) {
      refused = b.text(kDialog);
      b.slow_click(kDialogButton);
    } else {
      refused = "no answer to the save";
    }
  }
  r_.pause(1);
  return refused;
}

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
