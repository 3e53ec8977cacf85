// The seller portal (Wing): its sign-in pages and the main page, with exactly the elements the
// sign-in relies on. Scenarios (party "wing"):
//   normal                  sign-in goes straight to the main page (Korean)
//   access_denied           the root page only says "access denied"
//   sms                     a verification code is sent by SMS; the code is kept as value
//                           "wing.sms_code" and recorded, a wrong code shows the error label
//   wrong_password          the login form comes back with the login error
//   password_change         after sign-in the password-change request page is shown
//   customer_verification   after sign-in the customer-verification page is shown
//   english, chinese        the main page opens in that language until the user switches
//   slow_main               the main page's menu appears only after 30 s
// Value "wing.submit_delay_ms" (a number) makes the login and code forms' script send the form
// that long after the click, as a busy portal's does, whatever the scenario.
#include <httplib.h>

#include <random>
#include <string>

#include "sim/parties.h"
#include "sim/portal_common.h"

namespace plumaro::sim {
namespace {

const char* kParty = "wing";

std::string page(const std::string& title, const std::string& body) {
  return portal_page(title, body);
}

std::string cookie(const httplib::Request& req, const std::string& name) {
  return request_cookie(req, name);
}

std::string session_cookie(World& world, const std::string& login) {
  return "wing_session=" + open_wing_session(world, login) + "; Path=/; HttpOnly";
}

// The form's opening tag; with a submit delay its script sends it that long after the click.
std::string form_tag(const World& world, const std::string& attributes) {
  auto delay = world.value("wing.submit_delay_ms");
  if (!delay.is_number()) return "<form " + attributes + ">";
  return "<form " + attributes +
         " onsubmit=\"event.preventDefault();const f=this;setTimeout(function(){f.submit();}," +
         std::to_string(delay.get<long>()) + ");\">";
}

std::string login_form(const World& world, const std::string& error) {
  return page(
      "쿠팡 Wing 로그인",
      "<h2>쿠팡 Wing</h2>" +
          form_tag(world, "id=\"kc-form-login\" method=\"post\" action=\"/login\"") +
          "<input id=\"username\" name=\"username\" type=\"text\" placeholder=\"아이디\"><br>"
          "<input id=\"password\" name=\"password\" type=\"password\" placeholder=\"비밀번호\">"
          "<br>" +
          error + "<input id=\"kc-login\" type=\"submit\" value=\"로그인\"></form>");
}

std::string code_form(const World& world, const std::string& error) {
  return page("인증번호 입력",
              form_tag(world, "method=\"post\" action=\"/mfa/verify\"") +
                  "<input id=\"auth-mfa-code\" name=\"code\" type=\"text\" "
                  "autocomplete=\"off\">" +
                  error + "<input id=\"mfa-submit\" type=\"submit\" value=\"확인\"></form>");
}

// Menu label per language, each with the trailing blank of the real portal.
std::string menu_label(const std::string& locale) {
  if (locale == "en") return "Manage Products ";
  if (locale == "zh") return "商品管理 ";
  return "상품관리 ";
}

std::string locale_selector() {
  return "<select class=\"wing-top-main-footer-locale-selector\" "
         "onchange=\"switchLocale(this.value)\">"
         "<option value=\"ko\">한국어</option><option value=\"en\">English</option>"
         "<option value=\"zh\">中文</option></select>";
}

std::string main_page(const std::string& locale, bool changed, bool slow) {
  std::string label = menu_label(locale);
  std::string menu = slow ? "<nav id=\"menu\"></nav><script>setTimeout(function(){"
                            "document.getElementById('menu').innerHTML='<span>" +
                                label + "</span>';},30000);</script>"
                          : "<nav id=\"menu\"><span>" + label + "</span></nav>";
  std::string layer =
      std::string("<aside id=\"wing-top-global-modal-layer\"") +
      (changed ? "" : " class=\"hidden\"") +
      "><div class=\"layer-content\"><p>언어가 변경되었습니다.</p><footer>"
      "<button onclick=\"closeLayer()\">닫기</button><button onclick=\"closeLayer()\">확인</button>"
      "</footer></div></aside>";
  return page("쿠팡 Wing",
              "<div id=\"top-header-menu\">" + locale_selector() + "</div>" + menu + layer +
                  "<footer id=\"main-footer\">" + locale_selector() +
                  "</footer>"
                  "<script>"
                  "for (const s of document.querySelectorAll('select')) s.value='" +
                  locale +
                  "';"
                  "function switchLocale(v){document.cookie='wing_locale='+v+'; path=/';"
                  "location.href='/?changed=1';}"
                  "function closeLayer(){document.getElementById('wing-top-global-modal-layer')"
                  ".classList.add('hidden');}"
                  "</script>");
}

}  // namespace

void install_wing(httplib::Server& server, World& world) {
  server.Get("/", [&world](const httplib::Request& req, httplib::Response& res) {
    std::string scenario = world.scenario(kParty);
    if (scenario == "access_denied") {
      res.status = 403;
      res.set_content(page("Access Denied", "<h1>access denied</h1><p>Reference #18.5f</p>"),
                      "text/html; charset=utf-8");
      return;
    }
    if (wing_account(req, world).empty()) {
      res.set_redirect("/login");
      return;
    }
    std::string locale = cookie(req, "wing_locale");
    if (locale.empty()) locale = scenario == "english" ? "en" : scenario == "chinese" ? "zh" : "ko";
    world.record(kParty, {{"event", "main"}, {"locale", locale}});
    res.set_content(main_page(locale, req.has_param("changed"), scenario == "slow_main"),
                    "text/html; charset=utf-8");
  });

  server.Get("/login", [&world](const httplib::Request&, httplib::Response& res) {
    res.set_content(login_form(world, ""), "text/html; charset=utf-8");
  });

  server.Post("/login", [&world](const httplib::Request& req, httplib::Response& res) {
    std::string scenario = world.scenario(kParty);
    std::string user = req.get_param_value("username");
    // The password itself is never recorded: tests only learn whether one was given.
    world.record(kParty, {{"event", "login"},
                          {"username", user},
                          {"password_given", !req.get_param_value("password").empty()}});
    if (scenario == "wrong_password" || user.empty()) {
      res.set_content(
          login_form(
              world,
              "<span id=\"input-error\">아이디 또는 비밀번호가 올바르지 않습니다.</span><br>"),
          "text/html; charset=utf-8");
      return;
    }
    if (scenario == "sms") {
      world.set_value("wing.mfa_user", user);
      res.set_redirect("/mfa");
      return;
    }
    res.set_header("Set-Cookie", session_cookie(world, user));
    if (scenario == "password_change") {
      res.set_content(page("비밀번호 변경",
                           "<div id=\"main-container\"><div class=\"password-change-page\">"
                           "<p>비밀번호를 변경해 주세요.</p><a href=\"/\">다음에 변경하기</a>"
                           "</div></div>"),
                      "text/html; charset=utf-8");
      return;
    }
    if (scenario == "customer_verification") {
      res.set_content(page("고객확인제도",
                           "<div class=\"icon-aml\">고객확인제도 안내</div>"
                           "<p>고객 확인이 필요합니다.</p>"),
                      "text/html; charset=utf-8");
      return;
    }
    res.set_redirect("/");
  });

  server.Get("/mfa", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        page("본인 인증",
             "<p>인증 방법을 선택하세요.</p>"
             "<div id=\"mfa-method-form-sms-button\"><div class=\"cp-mfa-container\">"
             "<div class=\"cp-mfa-box2\" onclick=\"location.href='/mfa/sms'\">SMS 인증"
             "<button id=\"btnSms\" type=\"button\" value=\"010-****-5678\">010-****-5678"
             "</button></div></div></div>"),
        "text/html; charset=utf-8");
  });

  server.Get("/mfa/sms", [&world](const httplib::Request&, httplib::Response& res) {
    static std::mt19937 gen(std::random_device{}());
    std::string code = std::to_string(100000 + gen() % 900000);
    world.set_value("wing.sms_code", code);
    world.record(kParty, {{"event", "sms"}, {"phone", "010-****-5678"}, {"code", code}});
    res.set_content(code_form(world, ""), "text/html; charset=utf-8");
  });

  server.Post("/mfa/verify", [&world](const httplib::Request& req, httplib::Response& res) {
    std::string code = req.get_param_value("code");
    bool ok = world.value("wing.sms_code") == code;
    world.record(kParty, {{"event", "verify"}, {"code", code}, {"ok", ok}});
    if (!ok) {
      res.set_content(
          code_form(
              world,
              "<label for=\"code\" class=\"cp-mfa-label\">인증번호가 일치하지 않습니다.</label>"),
          "text/html; charset=utf-8");
      return;
    }
    res.set_header("Set-Cookie",
                   session_cookie(world, world.value("wing.mfa_user").get<std::string>()));
    res.set_redirect("/");
  });
  install_wing_portal(server, world);
}

}  // namespace plumaro::sim
