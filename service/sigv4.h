// Pre-signed addresses for S3-compatible object storage (AWS Signature Version 4, query string,
// unsigned payload): the error captures are uploaded with a plain PUT to such an address.
#pragma once

#include <string>

#include "common/clock.h"

namespace plumaro::service {

struct PresignRequest {
  std::string method = "PUT";
  std::string scheme = "https";
  std::string host;  // host[:port], exactly as it will be sent
  std::string path;  // "/bucket/key" (path-style) or "/key"; not yet encoded
  std::string region;
  std::string access_key;
  std::string secret_key;
  std::string amz_date;  // YYYYMMDDTHHMMSSZ (UTC)
  int expires_seconds = 30;
};

// The whole address: scheme://host/encoded-path?X-Amz-...&X-Amz-Signature=...
[[nodiscard]] std::string presign_url(const PresignRequest& r);

// Just the signature (lower-case hex), for checks against published examples.
[[nodiscard]] std::string presign_signature(const PresignRequest& r);

// YYYYMMDDTHHMMSSZ of a moment, in UTC.
[[nodiscard]] std::string amz_date(clock::TimePoint t);

// Each segment of a path percent-encoded once (RFC 3986 unreserved kept), slashes kept.
[[nodiscard]] std::string encode_path(const std::string& path);

}  // namespace plumaro::service
