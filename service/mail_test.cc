/*
 * Sends password-change mails to a local SMTP peer and examines what arrives. The fixture creates
 * a certificate, starts the peer with it and the expected sign-in, and then puts matching settings
 * in force; inbox() reads the received mails back as JSON files. One test takes the full path
 * through send_password_via_email() and the simulated service. The other calls
 * send_password_mail() directly with one thing wrong per case. The openssl command must be
 * installed.
 */
#include "service/mail.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "common/encoding.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "service/client.h"
#include "service/testpeer.h"

namespace plumaro::service {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kSender = "plumaro.sender@example.com";
constexpr const char* kAppPassword = "abcdefghijklmnop";

// smtp-server with implicit TLS on a fresh self-signed certificate, requiring sign-in.
class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(plumaro::testing::run_command(
                  "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " +
                      (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() +
                      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost",
                  &out),
              0)
        << out;
    // Must exist even when no mail comes, because directory_iterator throws on a missing
    // directory.
    fs::create_directories(dir_ / "inbox");
    peer_ = std::make_unique<testing::NodePeer>(
        "smtp_peer.js",
        std::vector<std::string>{(dir_ / "key.pem").string(), (dir_ / "cert.pem").string(), kSender,
                                 kAppPassword, (dir_ / "inbox").string()});
    // Comes last because configure() asks the running peer for its port.
    configure([](InstallSettings&) {});
  }
  // Starts from freshly loaded settings each time and applies the edit last, so a case differs
  // from the working setup only in its own change and inherits nothing from the case before.
  // emplace() destroys the previous scope before it creates the new one.
  void configure(const std::function<void(InstallSettings&)>& edit) {
    InstallSettings s = load_settings(dir_ / "none.toml", dir_.path());
    s.service_base_url = sim_.address("service");
    s.storage_allow_http = true;  // the simulator has no TLS
    s.mail_smtp_url = "smtps://127.0.0.1:" + std::to_string(peer_->port());
    s.mail_sender = kSender;
    s.mail_password = kAppPassword;
    // The certificate is self-signed, so it serves as its own CA and verification succeeds.
    s.ca_file = (dir_ / "cert.pem").string();
    edit(s);
    scope_.emplace(s);
  }
  std::vector<json> inbox() const {
    std::vector<json> mails;
    for (const auto& e : fs::directory_iterator(dir_ / "inbox")) {
      mails.push_back(json::parse(plumaro::testing::read_file(e.path())));
    }
    return mails;
  }

  // Declared first and so destroyed last: the peer, which was given paths in this directory, goes
  // before it.
  plumaro::testing::TempDir dir_;
  std::optional<plumaro::testing::ScopedSettings> scope_;
  plumaro::testing::SimProcess sim_;
  std::unique_ptr<testing::NodePeer> peer_;
};

TEST_F(Mail, PasswordChangeLinkArrivesAsHtmlMail) {
  sim_.control_post(
      "value",
      R"({"key":"service.users","value":{"kim@example.com":{"password":"p","datetime_join":"x",
      "partner_grade":"None","accounts":[],"partner":{}}}})");
  ASSERT_TRUE(send_password_via_email("kim@example.com"));
  // Waits rather than looking once, since the mail's file may appear only after the send has
  // returned.
  ASSERT_TRUE(plumaro::testing::wait_for([&] { return inbox().size() == 1; }));
  const json mail = inbox()[0];
  EXPECT_EQ(mail["from"], kSender);
  EXPECT_EQ(mail["to"], json::array({"kim@example.com"}));
  const std::string data = mail["data"];

  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(data, m, std::regex(R"(Subject: =\?UTF-8\?B\?([A-Za-z0-9+/=]+)\?=)")));
  EXPECT_EQ(*encoding::base64_decode(m[1].str()), "Plumaro 비밀번호 변경 링크입니다.");
  ASSERT_TRUE(std::regex_search(
      data, m, std::regex(R"(Content-Type: multipart/alternative; boundary="([^"]+)\")")));
  // Copied out at once, because the next search overwrites m.
  const std::string boundary = m[1];
  // Exactly one part, HTML, whose only content is the link.
  auto first = data.find("--" + boundary + "\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(data.find("--" + boundary + "\r\n", first + 1), std::string::npos);
  // From the opening boundary up to the closing one, so it holds the part's headers and its body.
  const std::string part = data.substr(first, data.find("--" + boundary + "--") - first);
  EXPECT_NE(part.find("Content-Type: text/html"), std::string::npos);
  // The first blank line ends the part's headers, and the 4 skips its two line breaks. The body
  // keeps the breaks of the 76-character lines, which base64_decode() has to accept.
  std::string b64 = part.substr(part.find("\r\n\r\n") + 4);
  const auto html_bytes = encoding::base64_decode(b64);
  ASSERT_TRUE(html_bytes.ok()) << b64;
  const std::string& html = *html_bytes;
  ASSERT_TRUE(std::regex_search(
      html, m,
      std::regex(R"re(<a href="([^"]+)" style="font-size:30px">비밀번호 변경하기</a>)re")));
  EXPECT_TRUE(std::string(m[1]).starts_with(sim_.address("service") + "/change_password/"));
}

TEST_F(Mail, FailedSignInConnectionOrUnsafeSetupIsAFailedSend) {
  struct Case {
    const char* name;
    std::function<void(InstallSettings&)> edit;
    // Used by every case that does not name its own recipient.
    std::string to = "kim@example.com";
  } cases[] = {
      {"wrong application password",
       [](InstallSettings& s) { s.mail_password = "wrongwrongwrongw"; }},
      {"certificate not trusted",
       [](InstallSettings& s) { s.ca_file = "/etc/ssl/certs/ca-certificates.crt"; }},
      {"nobody listening", [](InstallSettings& s) { s.mail_smtp_url = "smtps://127.0.0.1:9"; }},
      {"not implicit TLS", [](InstallSettings& s) { s.mail_smtp_url.replace(0, 5, "smtp"); }},
      {"no sender configured", [](InstallSettings& s) { s.mail_sender.clear(); }},
      {"header injection", [](InstallSettings&) {}, "kim@example.com\r\nBcc: x@example.com"},
  };
  for (const auto& c : cases) {
    configure(c.edit);
    EXPECT_FALSE(send_password_mail(c.to, "http://127.0.0.1/x")) << c.name;
  }
  // One look after all the cases is enough: a mail delivered by any of them would still be lying
  // there.
  EXPECT_TRUE(inbox().empty());
}

}  // namespace
}  // namespace plumaro::service
