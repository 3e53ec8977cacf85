// The seller portal's page structure as the routines match it: every XPath expression and page
// text of the portal lives here, one table per page, so that a maintainer can follow a change of
// the portal in one place. Expressions that carry a text from outside (a name, a date) are built
// by the functions beside their page's table, the text going in only through xpath_literal.
#pragma once

#include <string>

#include "collect/xpath.h"

namespace plumaro::collect::wing {

// Sign-in pages.
struct SignInElements {
  const char* access_denied;          // text of the page that turns the program away
  const char* username;               // login name field
  const char* password;               // password field
  const char* login_button;           // submits the login form
  const char* sms_method_box;         // choice of SMS as the second factor
  const char* sms_phone;              // element whose value is the masked phone number
  const char* sms_send_box;           // box that has the code sent
  const char* code_field;             // field for the received code
  const char* code_submit;            // submits the code
  const char* wrong_code_label;       // shown after a wrong code
  const char* login_error;            // shown after a wrong login name or password
  const char* password_change_page;   // request to change the password
  const char* customer_verification;  // customer-verification notice
  const char* main_menu_label;        // product-management menu label: the main page has loaded
};

inline constexpr SignInElements kSignIn{
    // Matched in any letter case, so that a capitalised "Access Denied" counts as well, and only in
    // the body: the look is at the first match, and the page title is never visible.
    .access_denied =
        "//body//*[contains(translate(text(), 'ACDENIS', 'acdenis'), 'access denied')]",
    .username = "//*[@id='username']",
    .password = "//*[@id='password']",
    .login_button = "//*[@id='kc-login']",
    .sms_method_box = "//div[@id='mfa-method-form-sms-button']",
    .sms_phone = "//*[@id='btnSms']",
    .sms_send_box =
        "//div[@id='mfa-method-form-sms-button']/div[@class='cp-mfa-container']/"
        "div[@class='cp-mfa-box2']",
    .code_field = "//input[@id='auth-mfa-code']",
    .code_submit = "//input[@id='mfa-submit']",
    .wrong_code_label = "//label[@for='code' and @class='cp-mfa-label']",
    .login_error = "//span[@id='input-error']",
    .password_change_page = "//div[@id='main-container']/div[@class='password-change-page']",
    .customer_verification = "//div[@class='icon-aml']",
    // The portal may open in Chinese, Korean or English before the language switch; each label
    // carries a trailing blank.
    .main_menu_label =
        "//span[text()= '商品管理 ' or text()= '상품관리 ' or text()= 'Manage Products ']",
};

// The language switch differs between the collection run and the ad change applier.
struct LanguageSwitch {
  const char* selector;       // the <select> of languages
  const char* option;         // value (collection) or visible text (applier) of Korean
  bool option_by_text;        // choose the option by its text rather than its value
  double pause_seconds;       // pause after choosing
  const char* layer_visible;  // confirmation layer button that shows the layer is open
  const char* layer_button;   // the button that closes it
  bool slow_click_layer;      // close with a slow click (and a longer wait)
};

inline constexpr LanguageSwitch kLanguageCollection{
    .selector = "(//select[@class='wing-top-main-footer-locale-selector'])[1]",
    .option = "ko",
    .option_by_text = false,
    .pause_seconds = 1.0,
    .layer_visible = "(//div[@class='layer-content']//button)[2]",
    .layer_button = "(//div[@class='layer-content']//button)[2]",
    .slow_click_layer = false,
};

inline constexpr LanguageSwitch kLanguageApplier{
    .selector =
        "//div[@id='top-header-menu']//select[@class='wing-top-main-footer-locale-selector']",
    .option = "한국어",
    .option_by_text = true,
    .pause_seconds = 0.5,
    .layer_visible =
        "//aside[@id='wing-top-global-modal-layer']//div[@class='layer-content']/footer/button[2]",
    .layer_button = "//div[@class='layer-content']/footer/button[2]",
    .slow_click_layer = true,
};

// The confirmation of the reason a workbook download asks for (orders and returns alike).
inline constexpr const char* kReasonConfirm =
    "//*[@data-wuic-props='name:modal-view scrollable' and @class='wing-web-component "
    "modal-title']//descendant::button[@id='submitConfirm']";

// The product list with its bulk edit: the price and inventory workbook is requested in the bulk
// edit's request tab and downloaded from its history.
struct PriceWorkbookElements {
  const char* bulk_edit;        // bulk edit button: the list has loaded
  const char* notice_dismiss;   // a notice over the list
  const char* message_close;    // a message over the list
  const char* history_tab;      // the bulk edit's download history
  const char* alert;            // an alert over the history
  const char* history_refresh;  // refreshes the history
  const char* newest_id;        // request ID of the history's newest row
  const char* request_tab;      // the bulk edit's request tab
  const char* request_button;   // requests the workbook
  const char* no_file;          // what the download address shows when it has no workbook
};

inline constexpr PriceWorkbookElements kPriceWorkbook{
    .bulk_edit = "//span[text()='엑셀 대량 수정']/parent::button",
    .notice_dismiss = "//div[@data-wuic-partial='head']/button[@data-wuic-action='dismiss']",
    .message_close = "//span[@data-wuic-partial='message']/i",
    .history_tab = "//span[text()='다운로드 내역']",
    .alert = "//button[contains(@class,'alert-action-button')]",
    .history_refresh = "//div[@class='bulk-excel-list-condition-right']/button",
    .newest_id = "//table[@class='w-ui-table']/tbody/tr[1]/td[2]",
    .request_tab = "//span[text()='다운로드 요청']/parent::a",
    .request_button = "//button[text()='요청']",
    .no_file = "//div[@class='jumbotron']",
};

// The download link of a workbook in the history, by its request ID.
inline std::string price_history_link(const std::string& name) {
  return "//td[text()=" + xpath_literal(name) + "]/parent::tr/td[6]/a[contains(text(),'다운로드')]";
}

// The seller's delivery management: the order search and its workbook.
struct OrderWorkbookElements {
  const char* from_field;       // the search's start date
  const char* calendar_header;  // the calendar has opened
  const char* month_next;       // the calendar's next month
  const char* all_statuses;     // every order status
  const char* search;           // search button
  const char* loading;          // the loading mark while the search runs
  const char* table;            // the result table
  const char* no_result;        // the text of a search that found nothing
  const char* search_table;     // the table around the result
  const char* table_loaded;     // the result table once more, as the second loading check finds it
  const char* excel_download;   // asks for the workbook
  const char* reason;           // the reason the download asks for
  const char* confirm;          // confirms the reason
};

inline constexpr OrderWorkbookElements kOrderWorkbook{
    .from_field = "(//span[@data-wuic-partial='datepk']/label)[1]",
    .calendar_header = "//div[@data-wuic-partial='calendar-header']/span",
    .month_next = "//span[@data-wuic-action='month-next']",
    .all_statuses = "//label[@for='radio-status-전체']",
    .search =
        "//div[@class='search-box-buttons']//descendant::span[text() = '검색' or text() = "
        "'Search']",
    .loading =
        "//section[@id='wing-top-body']/div/div/div[@data-wuic-props='name:loading' and "
        "not(contains(@style, 'display: none'))]",
    .table = "//tbody[@id='tableContext']",
    .no_result = "//div[@class='no-result-data']//span[text()='검색 결과가 없습니다.']",
    .search_table = "//table[@class='search-table']",
    .table_loaded = "//tbody[@id = 'tableContext']",
    .excel_download =
        "//div[@class='table-buttons']//descendant::span[text() = '엑셀 다운' or text() = 'Excel "
        "download']",
    .reason =
        "//textarea[@placeholder = '상세사유를 기재해주세요' or @placeholder='Enter reason in "
        "detail']",
    .confirm = kReasonConfirm,
};

// A day of the search's calendar, by the date ("YYYY-MM-DD") in its properties.
inline std::string order_calendar_day(const std::string& day) {
  return "//td[contains(@data-wuic-props," + xpath_literal(day) + ")]";
}

// The returns list and its workbook.
struct ReturnsWorkbookElements {
  const char* count;           // number of returns in the active tab
  const char* two_weeks;       // the dashboard's two-week returns
  const char* excel_download;  // asks for the workbook
  const char* reason;          // the reason the download asks for
  const char* confirm;         // confirms the reason
};

inline constexpr ReturnsWorkbookElements kReturnsWorkbook{
    .count = "//article[@data-wuic-attrs='active']//em",
    .two_weeks = "//div[@class='return-status-dashboard']//ul/li[3]",
    .excel_download = "//div[@class='action-bar']//button[contains(text(), '엑셀 다운로드')]",
    .reason = "//dd//textarea",
    .confirm = kReasonConfirm,
};

// The sales analysis, whose workbook by product lists the products sold.
struct SalesAnalysisElements {
  const char* excel_menu;  // the workbook menu
  const char* by_product;  // the workbook by product
};

inline constexpr SalesAnalysisElements kSalesAnalysis{
    .excel_menu = "//span[text()= '엑셀 다운로드']/parent::div",
    .by_product = "//span[text() = '상품별 엑셀 다운로드']/parent::div",
};

// The coupon page: its search by product IDs and the workbook of the products found.
struct CouponElements {
  const char* product_ids;     // field for the product ID list
  const char* search;          // search button
  const char* loading;         // the loading mark while the list draws
  const char* excel_download;  // downloads the workbook
};

inline constexpr CouponElements kCoupons{
    .product_ids = "//span[text()='등록상품ID']/parent::label/following-sibling::div[1]//textarea",
    .search = "//div[@class='n-flex']/button[text()='검색']",
    .loading = "//div[@class='n-base-loading__container']",
    .excel_download =
        "//span[@class='n-button__content' and text()='엑셀 다운로드']/parent::button",
};

// The jet settlement page: the settlement periods and the list of requested reports.
struct JetSettlementElements {
  const char* rows;              // rows of the settlement periods
  const char* period_type;       // in a row: the period's type (week, month)
  const char* period_term;       // in a row: its term ("YYYY-MM-DD~YYYY-MM-DD")
  const char* stamp;             // time stamp of the table, new with every search
  const char* onboarding_close;  // closes the onboarding notice
  const char* sales_basis;       // periods by the day of sale
  const char* start_calendar;    // opens and closes the start date's calendar
  const char* first_day;         // the first of the month in the calendar
  const char* search;            // search button
  const char* newest_label;      // label of the newest requested report
  const char* newest_requested;  // request time of the newest requested report
  const char* close_list;        // closes the list of requested reports
  const char* list_page;         // goes to the page of the requested workbooks
  const char* list_refresh;      // refreshes the list of requested reports
  const char* download_ready;    // text of a requested report's button once it can download
};

inline constexpr JetSettlementElements kJetSettlement{
    .rows = "//div[@class='status-table-container']/div/table/tbody/tr",
    .period_type = "./td[2]",
    .period_term = "./td[4]",
    .stamp = "//p[@class='timestamp']",
    .onboarding_close = "//div[@class='on-boarding-footer']/button[text()='닫기']",
    .sales_basis = "//option[@value='SALES']",
    .start_calendar = "//div[@class='search-option-area']/span[1]",
    .first_day = "//td[@data-wuic-action='day-clicked']/span[text()='1']",
    .search = "//div[@class='search-button-area']/button[text()='검색']",
    .newest_label = "(//p[@class='report-type']/parent::td/parent::tr/td[3])[1]",
    .newest_requested = "(//p[@class='report-type']/parent::td/parent::tr/td[1])[1]",
    .close_list = "(//i[@title='closed'])[2]",
    .list_page = "//button[text()='정산관리 엑셀 다운로드 목록']",
    .list_refresh = "(//button[text()='새로 고침'])[2]",
    .download_ready = "다운로드",
};

// One kind of jet settlement report: its button in a period's download menu and the label of its
// row in the list of requested reports.
struct JetReportElements {
  const char* button;
  const char* list_label;
};

inline constexpr JetReportElements kSellFeeReport{
    .button = "//button[text() ='판매수수료 리포트' or contains(text(), '판매수수료')]",
    .list_label = "리포트 :판매수수료 리포트",
};
inline constexpr JetReportElements kJetCostReport{
    .button = "//button[text() ='입출고/배송비 리포트' or contains(text(), '입출고/배송비')]",
    .list_label = "리포트 :입출고/배송비 리포트",
};
inline constexpr JetReportElements kStorageFeeReport{
    .button = "//button[text() ='보관비 리포트' or contains(text(), '보관비')]",
    .list_label = "리포트 :보관비 리포트",
};
inline constexpr JetReportElements kReturnFeeReport{
    .button = "//button[text() ='반품 회수/재입고 비용 리포트' or contains(text(), '회수/재입고')]",
    .list_label = "리포트 :반품 회수/재입고 비용 리포트",
};
inline constexpr JetReportElements kCompensationReport{
    .button = "//button[text() ='재고 손실 보상 리포트' or contains(text(), '재고 손실')]",
    .list_label = "리포트 :재고 손실 보상 리포트",
};

// The download menu button of a settlement period's row, by its term.
inline std::string jet_download_menu(const std::string& term) {
  return "(//td[text()=" + xpath_literal(term) + "]/parent::tr//td[6]//button)[1]";
}

// The download button of a requested report in the list, by its request time.
inline std::string jet_download_button(const std::string& requested_at) {
  return "(//td[text()=" + xpath_literal(requested_at) + "]/parent::tr/td[4])[2]/button";
}

// The jet inventory page, read for the jet items' costs, prices and pictures.
struct JetInventoryElements {
  const char* table_rows;        // rows of the table: the page has loaded
  const char* rows;              // the item rows read
  const char* next;              // next page
  const char* notice_close;      // closes the blue notice
  const char* tooltip_close;     // closes the tooltip
  const char* beta_notice;       // notice of the beta service
  const char* dont_show_again;   // closes it for good
  const char* filter;            // opens the search filter
  const char* last_30_days;      // the filter's last 30 days
  const char* hidden_all;        // hidden and shown items alike
  const char* search;            // search button
  const char* count_text;        // "N개 상품중 ...": the number of items found
  const char* ten_per_page;      // the page size menu as it starts
  const char* hundred_per_page;  // a hundred rows a page
};

inline constexpr JetInventoryElements kJetInventory{
    .table_rows = "//div[@id='inventory-management-main-container']/section/table/tbody/tr",
    .rows = "//tr[@class='visible_data']",
    .next = "//div[@class='top']//i[@title='arrow-right']",
    .notice_close = "//div[@class='blue']//i[@title='closed']",
    .tooltip_close = "//div[@class='tooltip']//i[@title='closed']",
    .beta_notice = "//*[text()='베타 서비스 오픈']",
    .dont_show_again = "//button[text()='다시 보지 않기']",
    .filter = "//div[@class='left']//div[@class='filter_dropdown']/button",
    .last_30_days = "//button[text()='지난 30일']",
    .hidden_all = "//input[@name='hideBySellerStatus' and @value='ALL']",
    .search = "//div[@data-wuic-partial='control']//button[text()='검색']",
    .count_text = "//span[contains(text(), '개 상품중')]",
    .ten_per_page = "//label[text()= '10개씩 보기']//parent::span",
    .hundred_per_page = "//option[text()= '100개씩 보기']",
};

// The product list whose answers the product capture reads, page by page.
struct ProductListElements {
  const char* no_result;  // the cell of an empty list
  const char* total;      // number of products found
  const char* rows;       // rows of the page shown
  const char* next;       // the page after the current one
  const char* next_rows;  // rows of the next page once it has drawn
};

inline constexpr ProductListElements kProductList{
    .no_result = "//td[@class='no-result-cell']",
    .total = "//span[@class='accent']",
    .rows = "//div[@class='table-wrapper-container']//table/tbody/tr",
    .next = "(//a[@class='current']/following-sibling::a)[1]",
    .next_rows = "//div[@class='table-wrapper-container']/div/table/tbody/tr",
};

}  // namespace plumaro::collect::wing
