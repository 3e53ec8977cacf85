// Sign-in to the maker's service, the forgotten-password mail, the seller-account switcher and
// the management of the seller-portal accounts that Plumaro collects from.
#include "app/route_rows.h"
#include "app/routes.h"

namespace plumaro::app {
using nlohmann::ordered_json;

namespace {

constexpr const char* kLoginFailed = "비밀번호 또는 이메일 주소를 확인해주세요.";
constexpr const char* kAddInvalid =
    "계정 추가에 실패했습니다. 아이디와 비밀번호를 다시 확인해주세요.";
constexpr const char* kAddFailed = "계정 추가에 실패했습니다. 다시 시도해주세요.";
constexpr const char* kAddToast = "계정추가 프로세스가 완료되었습니다. 확인해주세요.";
constexpr const char* kEditEqual = "기존 비밀번호와 동일합니다. 다시 확인해주세요.";
constexpr const char* kEditFailed = "비밀번호가 변경되지 않았습니다. 다시 확인해주세요.";

// Pending secrets: a password typed on a form, used by the request that the loading page makes.
constexpr const char* kPendingAdd = "add_account";
constexpr const char* kPendingEdit = "edit_password";

// Characters, not bytes: login names and passwords may hold any text.
size_t char_count(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string replace(std::string text, const std::string& what, const std::string& with) {
  auto pos = text.find(what);
  if (pos != std::string::npos) text.replace(pos, what.size(), with);
  return text;
}

nlohmann::json account_info_or_empty(const Services& s) {
  auto fetched = call_service("the account list", s.account_info);
  nlohmann::json info = ok_or_log(fetched, "account switcher") ? *fetched : nlohmann::json();
  if (!info.is_object()) info = {{"account_number", 0}, {"account_list", nlohmann::json::array()}};
  return info;
}

// The dashboard loading page; a build without the dashboard leads to the account page.
// The switcher's summary is refreshed here too, so that no page shows the accounts of the
// previous user or none at all before the dashboard ran.
void dashboard_loading(Page& p, const Services& s) {
  p.session().set(session_key::account_inform, account_info_or_empty(s));
  p.render("dashboard/dashboard_load.html",
           {{"next", p.app().has_route("/dashboard") ? "/dashboard" : "/selleraccounts"}});
}

void login_failed(Page& p) {
  flash(p, kLoginFailed, FlashStyle::danger);
  p.render("login.html", {{"login_result", "PASSWORD_ERR"}, {"password_error", true}});
}

// ---- Sign-in -----------------------------------------------------------------------------------

// The sign-in page signs in by itself with the user the service remembers; the form signs in
// with what was typed. A user without seller accounts goes to add one (from the form: to the
// guide first).
void login(Page& p, const Services& s) {
  p.session().set(session_key::account, "all");
  p.sign_out();  // signed in again only by this call's success
  std::string email = p.form("email"), password = p.form("password");
  if (!p.is_post()) {
    auto users = call_service("the stored user", s.return_user);
    if (!ok_or_log(users, "automatic sign-in") || users->empty())
      return p.render("login.html", {{"login_result", ""}});
    email = users->front().email;
    password = users->front().password;
  }
  auto r = call_service("the sign-in", s.rest_api_Login, email, password);
  if (!ok_or_log(r, p.is_post() ? "sign-in" : "automatic sign-in")) return login_failed(p);
  p.sign_in();
  if (*r == 0) {
    p.session().set(session_key::account_inform, account_info_or_empty(s));
    return p.redirect(p.is_post() ? "/howtouse" : "/selleraccounts");
  }
  dashboard_loading(p, s);
}

void change_account(Page& p, const Services&) {
  p.session().set(session_key::account, p.form("account"));
  p.redirect("/dashboard");
}

void forgot_password(Page& p, const Services&) { p.render("forgot_password.html"); }

void send_password(Page& p, const Services& s) {
  const std::string email = p.query("email");
  if (!email.empty() &&
      ok_or_log(call_service("the password mail", s.send_password_via_email, email),
                "password-change mail")) {
    flash(p,
          replace("이메일({email})로 비밀번호 변경링크를 보냈습니다. 이메일을 확인해주세요.",
                  "{email}", email),
          FlashStyle::info);
    p.render("login.html", {{"login_result", ""}});
  } else {
    flash(p, "비밀번호 변경링크 발송에 실패했습니다. 다시 시도해 주세요.", FlashStyle::danger);
    p.render("forgot_password.html");
  }
}

// ---- Seller accounts -------------------------------------------------------------------------

void seller_accounts(Page& p, const Services& s) {
  auto fetched = call_service("the seller accounts", s.rest_api_coupang_accounts);
  ordered_json accounts = ordered_json::array();
  if (ok_or_log(fetched, "seller account page")) {
    for (const auto& a : *fetched) {
      // The decrypted password is only needed to know that one is stored; it never goes to
      // the page, which shows a fixed mask instead.
      auto clear = call_service("reading a password token", s.decrypt, a.password);
      const bool has_password = clear ? !clear->empty() : !a.password.empty();
      accounts.push_back({{"sid", a.account}, {"password", has_password ? "••••••••" : ""}});
    }
  }
  p.render("selleraccount.html", {{"accounts", accounts},
                                  {"account_count", accounts.size()},
                                  {"has_accounts", !accounts.empty()}});
}

void add_account_loading(Page& p, const Services&) {
  const std::string account = p.form("account");
  p.app().pending().put(p.session().id(), kPendingAdd, account, p.form("password"));
  p.render("load_page/add_account_load.html", {{"account", account}, {"password", ""}});
}

void add_account(Page& p, const Services& s) {
  const std::string account = p.form("account");
  std::string password = p.form("password");
  // The loading page does not carry the password; it waits on the server for this session.
  if (auto pending = p.app().pending().take(p.session().id(), kPendingAdd, account)) {
    if (password.empty()) password = *pending;
  }
  if (char_count(account) < 4 || char_count(password) < 8) {
    flash(p, kAddInvalid, FlashStyle::danger);
    return p.redirect("/selleraccounts");
  }
  if (ok_or_log(call_service("adding an account", s.add_account_mission, account, password),
                "adding " + account) &&
      ok_or_log(
          call_service("adding an account", s.rest_api_add_coupang_accounts, account, password),
          "adding " + account)) {
    flash(p, account + " 계정이 추가됐습니다. 상품의 비용정보를 상품리스트에서 수정해주세요.",
          FlashStyle::info);
  } else {
    flash(p, kAddFailed, FlashStyle::danger);
  }
  if (s.send_window_message) s.send_window_message(kAddToast);
  p.session().set(session_key::account_inform, account_info_or_empty(s));
  p.redirect("/prdlist");
}

void edit_password_loading(Page& p, const Services&) {
  const std::string account = p.form("account");
  p.session().set(session_key::change_account, account);
  p.app().pending().put(p.session().id(), kPendingEdit, account, p.form("password"));
  p.render("load_page/edit_password_loading.html", {{"account", account}});
}

void edit_password(Page& p, const Services& s) {
  const std::string account = p.session().text(session_key::change_account);
  auto password = p.app().pending().take(p.session().id(), kPendingEdit, account);
  const Result<service::EditResult> result =
      password ? call_service("changing a password", s.edit_account, account, *password)
               : fail("the new password is no longer pending (a second request?)");
  if (!ok_or_log(result, "password change of " + account)) {
    flash(p, kEditFailed, FlashStyle::danger);
  } else if (*result == service::EditResult::equal) {
    flash(p, kEditEqual, FlashStyle::danger);
  } else {
    flash(p, account + " 계정의 변경된 비밀번호가 정상적으로 확인되었습니다.", FlashStyle::info);
  }
  p.session().erase(session_key::change_account);
  p.redirect("/selleraccounts");
}

void to_seller_accounts(Page& p, const Services&) { p.redirect("/selleraccounts"); }

void delete_account(Page& p, const Services& s) {
  const std::string account = p.form("account");
  if (!account.empty() &&
      ok_or_log(call_service("removing an account", s.rest_api_delete_coupang_account, account),
                "removing " + account)) {
    (void)ok_or_log(call_service("removing an account", s.delete_account, account),
                    "removing the data of " + account);
    flash(p, "계정이 삭제되었습니다.", FlashStyle::info);
    p.session().set(session_key::account_inform, account_info_or_empty(s));
  }
  p.redirect("/selleraccounts");
}

void select_account(Page& p, const Services& s) {
  ordered_json accounts = ordered_json::array();
  const auto listed = call_service("the account list", s.get_accounts);
  if (ok_or_log(listed, "account selector"))
    for (const auto& a : *listed) accounts.push_back(a);
  p.render("prdlist/_partials/accountselect.html", {{"accounts", accounts}});
}

constexpr PageRoute kPageRoutes[] = {
    {"/login", Methods::get_post, &login},
    {"/change_account", Methods::post, &change_account},
    {"/forgot_password", Methods::get, &forgot_password},
    {"/send_password", Methods::get, &send_password},
    {"/selleraccounts", Methods::get, &seller_accounts},
    {"/add_account_loading", Methods::post, &add_account_loading},
    {"/add_account", Methods::post, &add_account},
    {"/edit_password_loading", Methods::post, &edit_password_loading},
    {"/edit_password", Methods::get, &edit_password},
    {"/edit_password", Methods::post, &to_seller_accounts},
    {"/del_account", Methods::post, &delete_account},
    {"/select_account", Methods::get, &select_account},
};

}  // namespace

void register_account_routes(WebApp& app, const Services& services) {
  register_rows(app, services, kPageRoutes);
  app.add_menu({"설정", "판매자 계정 관리", "fa-solid fa-store", "/selleraccounts", 800, {}});
}

}  // namespace plumaro::app
