// Seller portal sign-in: the steps, their names, the messages and failure entries. The
// page structure comes from wing_elements.h.
#include "collect/wing_sign_in.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "collect/error_capture.h"
#include "collect/run_log.h"
#include "collect/wing_elements.h"
#include "common/settings.h"

namespace plumaro::collect {
namespace {

const auto& E = wing::kSignIn;

constexpr double kMainPageSeconds = 15;
constexpr const char* kCodeError = "인증번호를 잘못 입력했습니다. 다시 시도해주세요.";

class SignIn {
 public:
  SignIn(Browser& b, const std::string& account, const SignInContext& ctx)
      : b_(b), account_(account), ctx_(ctx) {
    base_ = ctx.base_url.empty() ? settings().wing_base_url : ctx.base_url;
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
  }

  bool run(const std::string& password) {
    const bool named = ctx_.variant == SignInVariant::collection;
    try {
      step("윙 페이지 이동");
      if (base_.empty())
        throw SettingMissing("the seller portal's address ([portals] wing_base_url) is not set");
      b_.open(base_ + "/");

      step("access denied 확인");
      if (b_.if_visible(E.access_denied)) {
        flash(ctx_.flash,
              account_ + " : 윙페이지를 열지 못했습니다. 최소 5분 이후 다시 시도해 주세요.",
              "alert-danger far fa-bell");
        return fail("Access_denided");
      }

      step("로그인 정보 입력 및 버튼 클릭");
      b_.type(E.username, account_);
      b_.type(E.password, password);
      b_.slow_click(E.login_button);
      // The checks below look once each, so first wait for the portal's answer to the click: the
      // login form gone, or back with its error. A portal that does not answer within the
      // main-page limit is as slow as one whose main page never loads.
      if (!left_form(E.login_button, E.login_error)) return too_slow();

      step("SMS 인증 번호 입력 절차 확인");
      if (b_.if_visible(E.sms_method_box)) {
        if (!sms_verification()) {
          flash(ctx_.flash, kCodeError);
          return fail("인증번호 오류");
        }
      }

      step("비밀번호 에러 페이지 확인");
      if (b_.if_visible(E.login_error)) {
        flash(ctx_.flash,
              account_ +
                  " : 로그인에 실패했습니다. 비밀번호가 변경되었나요? "
                  "계정관리에서 비밀번호를 업데이트해 주세요.",
              "alert-danger far fa-bell");
        return fail("비밀번호_아이디_오류");
      }

      step("비밀번호 변경요청 페이지 넘기기");
      if (b_.if_visible(E.password_change_page)) b_.open(base_ + "/");

      step("고객 확인제도  페이지 넘기기");
      if (b_.if_visible(E.customer_verification)) b_.open(base_ + "/");

      pause(2);

      step("메인화면 로딩 대기");
      if (named) step("메인화면 대기하기");
      if (!main_page_loaded()) return false;

      step("한국어로  언어변경");
      switch_to_korean();

      step("메인화면 로딩 대기");
      if (!main_page_loaded()) return false;
      return true;
    } catch (const std::exception&) {
      // Messages of driver errors may quote typed text; none of it is passed on.
      if (named) upload_err_captuer(b_, "로그인 - " + current_, account_);
      log_failure(account_, "로그인 - " + current_);
      return false;
    }
  }

 private:
  // A fixed pause, counted whole as the routines count theirs and slept at the wait scale.
  void pause(double seconds) {
    b_.count_pause(seconds);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<long>(seconds * ctx_.wait_scale * 1000)));
  }

  void step(const std::string& name) {
    current_ = name;
    if (ctx_.variant != SignInVariant::collection) return;
    std::string line = "로그인 - " + name;
    if (ctx_.progress)
      ctx_.progress(line);
    else
      std::printf("%s\n", line.c_str());
  }

  bool fail(const std::string& context) {
    log_failure(account_, context);
    return false;
  }

  // True when the code was accepted or no code was asked for; false when the user gave none or
  // the portal rejected it.
  bool sms_verification() {
    std::string phone = b_.value(E.sms_phone);
    b_.slow_click(E.sms_send_box);
    // The box leads to the code page; give it the short wait to arrive.
    bool field =
        b_.wait_up_to(kShortWait.count() / 1000.0, [&] { return b_.if_visible(E.code_field); });
    if (!field) return true;
    platform::CodeEntryResult answer;
    if (ctx_.code_entry) answer = ctx_.code_entry->authorize_sms(phone);
    if (answer.outcome != platform::CodeEntryResult::Outcome::entered || answer.code.empty())
      return false;
    b_.type(E.code_field, answer.code);
    b_.slow_click(E.code_submit);
    // A code page still on show after the limit took the code neither way: not accepted.
    if (!left_form(E.code_submit, E.wrong_code_label)) return false;
    return !b_.if_visible(E.wrong_code_label);
  }

  bool main_page_loaded() {
    try {
      b_.assert_visible(E.main_menu_label, kMainPageSeconds);
      return true;
    } catch (const StepError&) {
      return too_slow();
    }
  }

  bool too_slow() {
    log_failure(account_, "로딩속도_오류");
    flash(ctx_.flash, "윙페이지 응답속도가 매우 늦습니다. 잠시 후 다시 시도해 주세요.",
          "alert-danger");
    return false;
  }

  // Waits, up to the main-page limit, until the form whose submit button is `submit` has been
  // replaced by the next page or shows `error`. A page between two documents answers the look
  // with a driver error; that counts as not answered yet.
  bool left_form(const char* submit, const char* error) {
    return b_.wait_up_to(
        kMainPageSeconds,
        [&] {
          try {
            return b_.if_visible(error) || !b_.if_present(submit);
          } catch (const WebDriverError&) {
            return false;
          }
        },
        std::chrono::milliseconds(200));
  }

  void switch_to_korean() {
    const auto& L = ctx_.variant == SignInVariant::collection ? wing::kLanguageCollection
                                                              : wing::kLanguageApplier;
    if (L.option_by_text)
      b_.select_by_text(L.selector, L.option);
    else
      b_.select_by_value(L.selector, L.option);
    // The portal's confirmation layer comes within this time: a wait for the page, not a pause
    // to scale.
    b_.pause(L.pause_seconds);
    if (b_.if_visible(L.layer_visible)) {
      if (L.slow_click_layer)
        b_.slow_click(L.layer_button, std::chrono::seconds(2));
      else
        b_.click(L.layer_button);
    }
  }

  Browser& b_;
  const std::string& account_;
  const SignInContext& ctx_;
  std::string base_;
  std::string current_;
};

}  // namespace

bool sign_in(Browser& browser, const std::string& account, const std::string& password,
             const SignInContext& context) {
  return SignIn(browser, account, context).run(password);
}

}  // namespace plumaro::collect
