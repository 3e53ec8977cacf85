/*
 * Composes the password-change message and delivers it by SMTP through libcurl.
 * send_password_mail() first turns down incomplete or unsuitable settings and addresses, before
 * any connection is made. It then has password_mail() build the whole message in memory, from
 * where curl pulls it piece by piece through read_cb(). Each call uses its own curl handle, and
 * the reader and recipient list must stay alive until the transfer ends. The caller learns only
 * whether the send succeeded, not why it failed.
 */
#include "service/mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "common/digest.h"
#include "common/encoding.h"
#include "common/html.h"
#include "common/settings.h"

namespace plumaro::service {

namespace {
constexpr long kConnectTimeoutMs = 15'000;
// Limits the whole transfer, connecting included, so a stuck server holds the caller for about a
// minute at most.
constexpr long kTimeoutMs = 60'000;

// One address, nothing that could end a header line or an SMTP command.
bool plain_address(const std::string& a) {
  if (a.empty() || a.size() > 254 || a.find('@') == std::string::npos) return false;
  // The unsigned type matters: as a signed char, a byte of a UTF-8 letter would be negative and
  // fail the c <= ' ' test. That test also catches CR, LF and tab.
  for (unsigned char c : a) {
    if (c <= ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == 127)
      return false;
  }
  return true;
}

// MIME allows at most 76 characters on a base64 line: 200 characters become lines of 76, 76 and
// 48.
std::string wrap76(const std::string& b64) {
  std::string out;
  for (size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
  return out;
}

// The message and how far curl has read it. pos never exceeds data.size(), so the subtraction in
// read_cb() cannot wrap.
struct Reader {
  std::string data;
  size_t pos = 0;
};

// Hands curl the next piece, at most size * n bytes. With 1000 bytes of data and room for 600 it
// returns 600, then 400, then 0, which curl takes as the end of the message.
size_t read_cb(char* buf, size_t size, size_t n, void* user) {
  auto* r = static_cast<Reader*>(user);
  size_t len = std::min(size * n, r->data.size() - r->pos);
  std::copy_n(r->data.data() + r->pos, len, buf);
  r->pos += len;
  return len;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
}  // namespace

// The addresses go into the header lines unchanged, so the caller must have ruled out line breaks
// in them, as send_password_mail() does with plain_address().
std::string password_mail(const std::string& sender, const std::string& to,
                          const std::string& link) {
  // The same link and recipient give the same boundary. It cannot turn up inside the part, since
  // the base64 body contains no hyphen.
  const std::string boundary = "plumaro-" + digest::sha256_hex(link + to).substr(0, 24);
  const std::string html = "<html><body><a href=\"" + html::escape(link) +
                           "\" style=\"font-size:30px\">비밀번호 변경하기</a></body></html>";
  char date[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The fixed +0000 is right only together with gmtime_r(). %a and %b follow the C locale, and
  // mail dates need the English names.
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  std::string m;
  m += "Date: " + std::string(date) + "\r\n";
  m += "From: " + sender + "\r\n";
  m += "To: " + to + "\r\n";
  // Header lines are ASCII, so the Korean subject travels as a base64 encoded word.
  m += "Subject: =?UTF-8?B?" + encoding::base64_encode("Plumaro 비밀번호 변경 링크입니다.") +
       "?=\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
  m += "--" + boundary + "\r\n";
  m += "Content-Type: text/html; charset=\"utf-8\"\r\n";
  m += "Content-Transfer-Encoding: base64\r\n\r\n";
  m += wrap76(encoding::base64_encode(html));
  m += "--" + boundary + "--\r\n";
  return m;
}

bool send_password_mail(const std::string& to, const std::string& link) {
  const InstallSettings& s = settings();
  if (s.mail_smtp_url.empty() || s.mail_sender.empty() || s.mail_password.empty()) return false;
  // Implicit TLS only: the sign-in must never travel in clear.
  if (!s.mail_smtp_url.starts_with("smtps://")) return false;
  if (!plain_address(to) || !plain_address(s.mail_sender)) return false;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<CURL, CurlFree> c(curl_easy_init());
  if (!c) return false;
  Reader reader{password_mail(s.mail_sender, to, link)};
  std::unique_ptr<curl_slist, SlistFree> rcpt(curl_slist_append(nullptr, ("<" + to + ">").c_str()));
  const std::string from = "<" + s.mail_sender + ">";
  curl_easy_setopt(c.get(), CURLOPT_URL, s.mail_smtp_url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "smtps");
  curl_easy_setopt(c.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.ca_file.empty()) curl_easy_setopt(c.get(), CURLOPT_CAINFO, s.ca_file.c_str());
  curl_easy_setopt(c.get(), CURLOPT_USERNAME, s.mail_sender.c_str());
  curl_easy_setopt(c.get(), CURLOPT_PASSWORD, s.mail_password.c_str());
  curl_easy_setopt(c.get(), CURLOPT_MAIL_FROM, from.c_str());
  // curl keeps only the pointer to this list, unlike the string options, which it copies.
  curl_easy_setopt(c.get(), CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c.get(), CURLOPT_READFUNCTION, read_cb);
  curl_easy_setopt(c.get(), CURLOPT_READDATA, &reader);
  // Makes curl send a message; without it, curl would issue a mere SMTP command.
  curl_easy_setopt(c.get(), CURLOPT_UPLOAD, 1L);
  // Keeps curl from using signals for its timeouts, which would be a hazard in a program with
  // several threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, kTimeoutMs);
  return curl_easy_perform(c.get()) == CURLE_OK;
}

}  // namespace plumaro::service
