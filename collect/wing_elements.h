// The seller portal's page structure as the routines match it: every XPath expression and page
// text of the portal lives here, so that a maintainer can follow a change of the portal in one
// place. Routines of later collection steps add their own tables below.
#pragma once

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

}  // namespace plumaro::collect::wing
