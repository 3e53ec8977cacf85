// The advertising portal's page structure as the collection run and the ad change applier match
// it: every XPath expression and page text of the portal lives here, one table per page, so that
// a maintainer can follow a change of the portal in one place. Expressions that carry a text from
// outside (a report name, a keyword) are built by the functions beside their page's table, the
// text going in only through xpath_literal.
#pragma once

#include <string>

#include "collect/xpath.h"

namespace plumaro::collect::ads {

// What every page of the portal may show: the way in, the language switch, the notices over it.
struct PortalElements {
  const char* unavailable;        // shown instead of a page when the portal is down
  const char* sign_in_link;       // the sign-in link through the seller session
  const char* language_selector;  // the footer's language switch, showing the language
  const char* korean;             // the switch's Korean entry
  const char* korean_text;        // what the switch shows once the page is in Korean
  const char* close_second;       // the second of two notices' close buttons
  const char* close_first;        // the first of them
  const char* unpaid_ok;          // confirms the notice of unpaid charges
  const char* consent_close;      // closes the request to consent to automatic images
};

inline constexpr PortalElements kPortal{
    .unavailable = "//*[text()='503 Service Temporarily Unavailable']",
    .sign_in_link = "//a[@href='/user/wing/authorization']",
    .language_selector = "//div[@class='cap-footer-actions']//div[@class='ant-select-selector']",
    .korean = "//*[text() = '한국어']",
    .korean_text = "한국어",
    .close_second = "(//span[text()='닫기']/parent::button)[2]",
    .close_first = "(//span[text()='닫기']/parent::button)[1]",
    .unpaid_ok = "//span[text()='확인' or text()='OK']/parent::button",
    .consent_close = "//span[@class='ant-modal-close-x']/parent::button",
};

// The ad report page: the list of reports made and the form that makes one.
struct ReportElements {
  const char* empty_list;       // text of a list without reports
  const char* list_rows;        // rows of the list
  const char* period_column;    // the list's period cells
  const char* campaign_column;  // the list's campaign cells
  const char* newest_period;    // period of the list's first row
  const char* newest_name;      // name of the list's first row
  const char* list_refresh;     // refreshes the list
  const char* period_setting;   // opens the period setting
  const char* start_date;       // the period's start date field
  const char* picker_prev;      // the date picker's previous month
  const char* daily;            // the report by day
  const char* campaign_picker;  // opens the campaign choice
  const char* all_campaigns;    // every campaign
  const char* confirm;          // confirms the campaign choice
  const char* structure;        // campaign > group > product > keyword
  const char* create;           // makes the report
};

inline constexpr ReportElements kReport{
    .empty_list = "//p[@class='empty-description']",
    .list_rows = "//div[@class='ag-center-cols-viewport']//div[@role='row']",
    .period_column = "//div[@class='ag-center-cols-container']//div[@role='row']/div[2]",
    .campaign_column = "//div[@class='ag-center-cols-container']//div[@role='row']/div[4]",
    .newest_period = "(//div[@class='ag-center-cols-container']/div/div[@aria-colindex='2'])[1]",
    .newest_name = "(//div[@class='ag-center-cols-container']/div/div[@aria-colindex='4'])[1]",
    .list_refresh = "//span[text()='목록 새로 고침']/parent::button",
    .period_setting = "//span[text()='기간 설정']",
    .start_date = "//input[@placeholder='시작일']",
    .picker_prev = "//div[@class='ant-picker-panel']//button[@class='ant-picker-header-prev-btn']",
    .daily = "//div[@class='select-date-group']//label[2]",
    .campaign_picker =
        "//span[text()='캠페인을 선택하세요' or text()='Select a campaign' or "
        "text()='请选择广告活动']/parent::button",
    .all_campaigns = "//*[@class = 'campaign-picker-menu-list-buttons']/label",
    .confirm = "//*[@type = 'button']/span[text() = '확인']",
    .structure = "//span[text()='캠페인 > 광고그룹 > 상품 > 키워드']/parent::label",
    .create = "//span[text()='보고서 만들기']/parent::button",
};

// The row of a report in the list, by its period and name.
inline std::string report_row(const std::string& term, const std::string& name) {
  return "//div[text()=" + xpath_literal(term) + "]/parent::div/div[text()=" + xpath_literal(name) +
         "]";
}

// The download button of the report whose row `report_row` gave.
inline std::string report_download_button(const std::string& row) {
  return "(" + row + "/parent::div//button/span[text()='다운로드']/parent::button)[1]";
}

// A day of the date picker ("YYYY-MM-DD").
inline std::string picker_day(const std::string& day) {
  return "//div[@class='ant-picker-panels']//td[@title=" + xpath_literal(day) + "]";
}

// The campaign list.
struct CampaignListElements {
  const char* loaded;         // the loading mark once the list has loaded
  const char* total_pages;    // number of pages of the list
  const char* rows_per_page;  // the page size: the list has drawn
  const char* next;           // next page
};

inline constexpr CampaignListElements kCampaignList{
    .loaded = "//div[@class='-loading-inner']/div[@aria-busy='false']",
    .total_pages = "//span[@class='-totalPages']",
    .rows_per_page = "//select[@aria-label='rows per page']",
    .next = "//div[@class='-pagination']/div[@class='-next']/button",
};

// A campaign's and an ad group's edit pages.
struct EditElements {
  const char* campaign_name;    // the campaign's name field
  const char* campaign_budget;  // its budget field
  const char* group_name;       // the group's name field
  const char* roas;             // its target return on ad spend
  const char* non_search_bid;   // its bid outside search results
  const char* smart_switch;     // smart targeting's switch, showing ON or OFF
  const char* smart_bid;        // smart targeting's bid
  const char* save;             // saves the page
  const char* campaign_saved;   // what a saved campaign shows
  const char* done;             // closes the answer to a save
  const char* dialog;           // a refusal's dialog
  const char* dialog_button;    // closes it
  const char* confirm;          // confirms a question of the page
  const char* hundred;          // a hundred keywords a page
  const char* negative_input;   // the area that takes negative keywords
  const char* search_input;     // the area that takes search keywords
  const char* delete_ticked;    // removes the search keywords ticked
  const char* switched_on;      // the switch's text when on
  const char* switched_off;     // and when off
};

inline constexpr EditElements kEdit{
    .campaign_name = "//span[@class='ant-input-affix-wrapper campaign-name-input']/input",
    .campaign_budget = "//input[@class='ant-input ant-input-lg']",
    .group_name = "//input[@id='reg_ad_group_name']",
    .roas = "//span[@class='ant-input-wrapper ant-input-group']/input",
    .non_search_bid =
        "//h5[contains(text(),'비검색 영역 입찰가') or contains(text(),'Additional "
        "keyword')]/parent::div//input",
    .smart_switch = "//span[@class='ant-switch-inner']",
    .smart_bid = "//h5[text() = '스마트 타겟팅 입찰가']/parent::div//input",
    .save =
        "//div[@class='campaign-page-body']//footer/button[contains(@class, 'ant-btn-primary')]",
    .campaign_saved = "//*[contains(text(), '캠페인 수정 완료!')]",
    .done = "//button[text()='완료' or text()='Done' or span[text()='완료' or text()='Done']]",
    .dialog = "//div[@class='ant-modal-content']",
    .dialog_button = "//div[@class='ant-modal-content']//button",
    .confirm = "//div[@class='ant-modal-confirm-btns']/button",
    .hundred = "//*[contains(text(), '100 / page') or contains(text(), '100 / 페이지')]",
    .negative_input =
        "//h4[text()='제외 키워드 입력' or text()='Enter keywords to be excluded']/parent::div/"
        "parent::div[@class='keywords-input-area']",
    .search_input =
        "//h4[text()='키워드 직접 입력' or text() = 'Enter keyword']/parent::div/"
        "parent::div[@class='keywords-input-area']",
    .delete_ticked =
        "//h4[contains(text(),'추가 키워드') or contains(text(),'Additional keyword')]/"
        "following-sibling::div[1]/button[2]",
    .switched_on = "ON",
    .switched_off = "OFF",
};

// The button around the smart targeting switch.
inline std::string smart_button() { return std::string(kEdit.smart_switch) + "/parent::button"; }
// The text field of a keyword input area (negative_input, search_input).
inline std::string input_text(const char* input_area) {
  return std::string(input_area) + "//textarea";
}
// Adds the negative keywords the field holds.
inline std::string negative_add() {
  return std::string(kEdit.negative_input) + "/following-sibling::button[1]";
}
// Adds the search keyword the field holds.
inline std::string search_add() {
  return std::string(kEdit.search_input) + "//button[@class='ant-btn ant-btn-primary']";
}

// One of a group's two keyword lists: its tab and its area; the functions below find the list's
// parts inside the area.
struct KeywordListElements {
  const char* tab;
  const char* area;       // the list's container
  const char* page_size;  // the page size menu, relative to the area
};

inline constexpr KeywordListElements kSearchKeywords{
    .tab = "//span[text()='키워드 추가' or text()='Add Keywords']",
    .area =
        "//h4[contains(text(),'추가 키워드') or contains(text(),'Additional keyword')]/parent::div/"
        "parent::div[@class='keywords-list-area']",
    .page_size = "//*[contains(@id, 'rc_select_')]/parent::span/parent::div/parent::div",
};

inline constexpr KeywordListElements kNegativeKeywords{
    .tab = "//span[text()='키워드 제외' or text()='Excluded Keywords']",
    .area = "//h4[text()='제외 키워드 입력']/parent::div/parent::div[@class='keywords-list-area']",
    .page_size = "//*[contains(@id,'rc_select_2')]/parent::span/parent::div/parent::div",
};

inline std::string page_size_menu(const KeywordListElements& list) {
  return std::string(list.area) + list.page_size;
}
// The number of keywords the list holds.
inline std::string keyword_count(const KeywordListElements& list) {
  return std::string(list.area) + "//span[@class='keyword-count']/em";
}
// The number of the list's last page.
inline std::string last_page(const KeywordListElements& list) {
  return std::string(list.area) +
         "//li[contains(@class,'ant-pagination-next')]/preceding-sibling::li[1]";
}
// The link to a page of the list.
inline std::string page_link(const KeywordListElements& list, int page) {
  return std::string(list.area) + "//li/a[text()='" + std::to_string(page) + "']";
}
// The rows of the page shown.
inline std::string keyword_rows(const KeywordListElements& list) {
  return std::string(list.area) + "//table/tbody//tr";
}

// A keyword's row, by the portal's spelling of the keyword, and its parts.
inline std::string keyword_row(const std::string& portal_keyword) {
  return "//tr[@data-row-key=" + xpath_literal(portal_keyword) + "]";
}
inline std::string keyword_remove(const std::string& portal_keyword) {  // a negative keyword's
  return keyword_row(portal_keyword) + "/td[4]/button";
}
inline std::string keyword_tick(const std::string& portal_keyword) {  // a search keyword's
  return keyword_row(portal_keyword) + "/td[1]/label";
}
inline std::string keyword_bid(const std::string& portal_keyword) {
  return keyword_row(portal_keyword) + "/td[4]//input";
}

}  // namespace plumaro::collect::ads
