// Outbound HTTP(S) over libcurl: JSON calls, plain requests and streamed downloads. TLS
// certificates are always verified; the installation's CA file is added when it is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace plumaro::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{30'000};  // whole transfer
  std::string ca_file;      // empty: the installation setting [tls] ca_file, else the system store
  bool https_only = false;  // a plain http address, or a redirect to one, fails the transfer
};

struct Response {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First header of that name (case-insensitive), or empty.
  [[nodiscard]] std::string header(const std::string& name) const;
};

// The transfer itself failed (no connection, time-out, TLS failure). An HTTP error status is not
// an exception: look at Response::status.
struct TransportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[nodiscard]] Response perform(const Request& req);

// Convenience: JSON body with Content-Type application/json.
[[nodiscard]] Response post_json(const std::string& url, const std::string& json_body,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30));
[[nodiscard]] Response get(const std::string& url,
                           std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Streams the body of a GET into `target` in pieces of at most `chunk_bytes`, calling `progress`
// (bytes so far, total or -1) after each piece. A non-2xx status or a transport failure throws and
// removes the partial file. Returns the number of bytes written.
int64_t download(const std::string& url, const std::filesystem::path& target,
                 size_t chunk_bytes = 64 * 1024,
                 std::chrono::milliseconds timeout = std::chrono::minutes(10),
                 const std::function<void(int64_t, int64_t)>& progress = {});
// The same for a GET described by `req` (its headers, time-outs, CA file, https_only); its method
// and body are not used.
int64_t download(const Request& req, const std::filesystem::path& target, size_t chunk_bytes,
                 const std::function<void(int64_t, int64_t)>& progress = {});

// Percent-encodes a text for a query string or path segment (RFC 3986 unreserved kept).
[[nodiscard]] std::string url_encode(const std::string& text);

}  // namespace plumaro::http
