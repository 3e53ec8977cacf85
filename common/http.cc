/*
 * Runs each HTTP transfer on its own libcurl handle, blocking the caller until it ends.
 * make_handle() sets the time-outs, TLS checks and allowed protocols for both paths. perform()
 * then collects headers and body in memory, while download() feeds a DownloadSink that cuts the
 * body into pieces and writes them to disk. Transport failures end in check(), which throws
 * TransportError. The only state shared between calls is the flag for libcurl's one-time set-up.
 */
#include "common/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/settings.h"

namespace plumaro::http {
namespace fs = std::filesystem;

namespace {
std::once_flag g_init;

// Global set-up must be complete before a handle is used, and call_once makes threads that arrive
// together wait for the first.
void global_init() {
  std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl's callback contract: returning any count other than the bytes handed over aborts the
// transfer.
size_t write_string(char* ptr, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * n);
  return size * n;
}

// libcurl calls this once per complete header line, status lines included. The split is at the
// first colon, so a value such as an address keeps its own colons.
size_t write_header(char* ptr, size_t size, size_t n, void* user) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
  std::string line(ptr, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    // A blank value is handled too: the first erase gets npos and empties the string, and in the
    // second npos + 1 wraps to 0.
    auto trim = [](std::string& s) {
      s.erase(0, s.find_first_not_of(" \t\r\n"));
      s.erase(s.find_last_not_of(" \t\r\n") + 1);
    };
    trim(name);
    trim(value);
    headers->emplace_back(std::move(name), std::move(value));
  } else if (line.rfind("HTTP/", 0) == 0) {
    headers->clear();  // a new response (after a redirect or 100-continue)
  }
  return size * n;
}

CurlPtr make_handle(const std::string& url, std::chrono::milliseconds connect_timeout,
                    std::chrono::milliseconds timeout, const std::string& ca_file,
                    bool https_only = false) {
  global_init();
  CurlPtr c(curl_easy_init());
  if (!c) throw TransportError("cannot create an HTTP handle");
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 demands that the certificate's name match the host; VERIFYPEER checks only the chain of
  // trust.
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, https_only ? "https" : "http,https");
  // Redirects have their own protocol list; without it an https_only request could be led on to
  // plain http.
  curl_easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
  std::string ca = ca_file.empty() ? settings().ca_file : ca_file;
  // libcurl copies string options, so `ca` may go out of scope here. With both sources empty its
  // default store stays in use.
  if (!ca.empty()) curl_easy_setopt(c.get(), CURLOPT_CAINFO, ca.c_str());
  return c;
}

void check(CURLcode rc, const std::string& url) {
  if (rc != CURLE_OK) {
    // The address may carry a query with secrets: name only scheme, host and path.
    std::string shown = url.substr(0, url.find('?'));
    throw TransportError(std::string("request to ") + shown + " failed: " + curl_easy_strerror(rc));
  }
}
}  // namespace

// A missing header and one with an empty value both give an empty string.
std::string Response::header(const std::string& name) const {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    return s;
  };
  const std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) return v;
  }
  return {};
}

// Redirects are not followed here: a 3xx answer comes back as it is, with its status and Location
// header.
Response perform(const Request& req) {
  CurlPtr c = make_handle(req.url, req.connect_timeout, req.timeout, req.ca_file, req.https_only);
  Response res;
  SlistPtr hdrs;
  for (const auto& [k, v] : req.headers) {
    std::string line = k + ": " + v;
    // Append returns the head of the list, so ownership is let go first and taken back after; a
    // plain reset() to the same head would free the list in use. libcurl keeps only the pointer,
    // so `hdrs` must outlive the transfer.
    hdrs.reset(curl_slist_append(hdrs.release(), line.c_str()));
  }
  if (hdrs) curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, hdrs.get());
  if (req.method == "GET") {
    curl_easy_setopt(c.get(), CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    // Tells libcurl to expect no body; naming HEAD as a custom method would leave it waiting for
    // one.
    curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(c.get(), CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // The body is not copied, so `req` must stay unchanged until the transfer ends. The explicit
    // size lets it contain NUL bytes.
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(req.body.size()));
  }
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_string);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &res.body);
  curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &res.headers);
  check(curl_easy_perform(c.get()), req.url);
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &res.status);
  return res;
}

Response post_json(const std::string& url, const std::string& json_body,
                   std::chrono::milliseconds timeout) {
  Request r;
  r.method = "POST";
  r.url = url;
  r.body = json_body;
  r.timeout = timeout;
  r.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  return perform(r);
}

Response get(const std::string& url, std::chrono::milliseconds timeout) {
  Request r;
  r.url = url;
  r.timeout = timeout;
  return perform(r);
}

namespace {
// State of one download, reached from the write callback through a raw pointer. `total` stays -1
// while the length is unknown.
struct DownloadSink {
  std::ofstream out;
  std::string buffer;
  size_t chunk = 0;
  int64_t written = 0;
  int64_t total = -1;
  CURL* handle = nullptr;
  const std::function<void(int64_t, int64_t)>* progress = nullptr;
  bool failed = false;

  void flush() {
    // A body that is an exact multiple of the piece size leaves nothing for the last flush, and so
    // causes no extra progress call.
    if (buffer.empty()) return;
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (!out) failed = true;
    written += static_cast<int64_t>(buffer.size());
    buffer.clear();
    if (progress && *progress) (*progress)(written, total);
  }
};

size_t write_file(char* ptr, size_t size, size_t n, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  // The length is known only once the headers are in, so it is asked for when body data arrives.
  if (sink->total < 0) {
    curl_off_t len = -1;
    curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
    sink->total = len;
  }
  sink->buffer.append(ptr, size * n);
  // Network blocks and pieces differ in size: small blocks gather until a piece is full, and one
  // large block may fill several.
  while (sink->buffer.size() >= sink->chunk) {
    std::string rest = sink->buffer.substr(sink->chunk);
    sink->buffer.resize(sink->chunk);
    sink->flush();
    sink->buffer = std::move(rest);
    // Returning 0 makes libcurl stop; `failed` tells download() that the disk, not the network,
    // was the cause.
    if (sink->failed) return 0;
  }
  return size * n;
}
}  // namespace

int64_t download(const std::string& url, const fs::path& target, size_t chunk_bytes,
                 std::chrono::milliseconds timeout,
                 const std::function<void(int64_t, int64_t)>& progress) {
  Request req;
  req.url = url;
  req.connect_timeout = std::chrono::seconds(10);
  req.timeout = timeout;
  return download(req, target, chunk_bytes, progress);
}

int64_t download(const Request& req, const fs::path& target, size_t chunk_bytes,
                 const std::function<void(int64_t, int64_t)>& progress) {
  CurlPtr c = make_handle(req.url, req.connect_timeout, req.timeout, req.ca_file, req.https_only);
  SlistPtr hdrs;
  for (const auto& [k, v] : req.headers) {
    std::string line = k + ": " + v;
    hdrs.reset(curl_slist_append(hdrs.release(), line.c_str()));
  }
  if (hdrs) curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, hdrs.get());
  DownloadSink sink;
  // A piece size of 0 would keep the loop in write_file() running forever.
  sink.chunk = std::max<size_t>(chunk_bytes, 1);
  sink.handle = c.get();
  sink.progress = &progress;
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // Opening truncates, so earlier contents of `target` are gone before the request is sent.
  sink.out.open(target, std::ios::binary | std::ios::trunc);
  if (!sink.out) throw TransportError("cannot write " + target.string());
  curl_easy_setopt(c.get(), CURLOPT_HTTPGET, 1L);
  // Makes a status of 400 or above a transfer error, so an error page is not saved as the file.
  curl_easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c.get());
  // Writes the last piece, shorter than `chunk`; after a failure the file is removed anyway.
  if (rc == CURLE_OK) sink.flush();
  sink.out.close();
  if (rc != CURLE_OK || sink.failed) {
    std::error_code ec;
    // The error_code form does not throw, so a failed removal cannot hide the reason for the
    // failure.
    fs::remove(target, ec);
    // Comes before check(), which would report only a general write error, or nothing if the last
    // flush failed after a good transfer.
    if (sink.failed) throw TransportError("cannot write " + target.string());
    check(rc, req.url);
  }
  return sink.written;
}

// Works byte by byte, so a multi-byte character becomes several escapes. '/' is escaped too:
// encode a path one segment at a time.
std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

}  // namespace plumaro::http
