/*
 * Turns a failed automation step into a report and two uploaded files. The report goes out first,
 * then the screenshot and page source are written to disk, and each file is read back and sent
 * with its own freshly signed address. Both local files are deleted once both transfers have ended
 * without an exception. Exceptions thrown on the way end the run quietly, so what was done before
 * that point stays done.
 */
#include "service/capture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "common/clock.h"
#include "common/http.h"
#include "common/settings.h"
#include "service/client.h"
#include "service/sigv4.h"

namespace plumaro::service {
namespace fs = std::filesystem;

namespace {
constexpr auto kUploadTimeout = std::chrono::seconds(30);  // the address is valid that long anyway

// Works on the finished name, so a separator from the e-mail, the account or the step is replaced
// alike: a/b becomes a_b.
std::string file_safe(std::string s) {
  for (char& c : s) {
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  }
  return s;
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A stream that failed to open stays in its failed state through the write, so this one check
  // covers both cases.
  if (!out) throw std::runtime_error("cannot write the capture");
}

// Binary mode keeps the PNG bytes unchanged. The extra brackets around the first iterator stop the
// line from being read as a function declaration.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

std::string presigned_object_url(const std::string& method, const std::string& bucket,
                                 const std::string& key, int expires) {
  const InstallSettings& s = settings();
  const std::string base = require(s.storage_base_url, "[storage] base_url", "Object storage");
  PresignRequest r;
  r.method = method;
  auto scheme_end = base.find("://");
  if (scheme_end == std::string::npos)
    throw std::invalid_argument("[storage] base_url is not an address");
  r.scheme = base.substr(0, scheme_end);
  std::string rest = base.substr(scheme_end + 3);
  auto slash = rest.find('/');
  r.host = rest.substr(0, slash);
  std::string prefix = slash == std::string::npos ? "" : rest.substr(slash);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  r.path = prefix + "/" + bucket + "/" + key;  // path-style addressing
  r.region = s.storage_region;
  r.access_key = require(s.storage_access_key, "[storage] access_key", "Object storage");
  r.secret_key = require(s.storage_secret_key, "[storage] secret_key", "Object storage");
  r.amz_date = amz_date(clock::now());
  // The validity period starts here, so an address should be made right before it is used.
  r.expires_seconds = expires;
  return presign_url(r);
}

void upload_err_captuer(CaptureSource& browser, const std::string& step,
                        const std::string& account) {
  try {
    const std::string email = stored_email();
    // Without a signed-in user there is nobody to name in the report, so neither the report nor
    // the files are made.
    if (email.empty()) return;
    // The captures go up whether or not the report went: each tells the maker something.
    (void)report_error(step, email + " - " + account);
    const InstallSettings& s = settings();
    const std::string bucket = require(s.storage_bucket, "[storage] bucket", "Error captures");
    const std::string name =
        file_safe(email.substr(0, email.find('@')) + "-" + account + "-" + step);
    const fs::path folder = s.install_folder;
    const fs::path files[] = {folder / (name + "-screenshot.png"),
                              folder / (name + "-errHTML.html")};
    // The browser is asked before the file is opened, so a screenshot that throws leaves no file
    // behind.
    write_bytes(files[0], browser.screenshot_png());
    write_bytes(files[1], browser.page_source());
    // Read once so that both files land under the same date even when midnight passes between the
    // uploads.
    const std::string day = clock::today();
    for (const fs::path& f : files) {
      http::Request put;
      put.method = "PUT";
      put.url = presigned_object_url("PUT", bucket, day + "/" + f.filename().string());
      put.body = read_bytes(f);
      put.timeout = kUploadTimeout;
      put.https_only = !s.storage_allow_http;  // the seller's pages go nowhere in clear
      (void)http::perform(put);                // the answer's status is not looked at
    }
    for (const fs::path& f : files) fs::remove(f);
  } catch (const std::exception&) {
    // Silent by design: a capture must never disturb the step that failed.
  }
}

}  // namespace plumaro::service
