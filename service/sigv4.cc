#include "service/sigv4.h"

#include <ctime>

#include "common/digest.h"
#include "common/encoding.h"
#include "common/http.h"

namespace plumaro::service {

namespace {
struct Signed {
  std::string query;  // canonical query without the signature
  std::string signature;
};

Signed sign(const PresignRequest& r) {
  const std::string day = r.amz_date.substr(0, 8);
  const std::string scope = day + "/" + r.region + "/s3/aws4_request";
  // Parameters already in sorted order.
  const std::string query =
      "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=" +
      http::url_encode(r.access_key + "/" + scope) + "&X-Amz-Date=" + r.amz_date +
      "&X-Amz-Expires=" + std::to_string(r.expires_seconds) + "&X-Amz-SignedHeaders=host";
  const std::string canonical = r.method + "\n" + encode_path(r.path) + "\n" + query +
                                "\nhost:" + r.host + "\n\nhost\nUNSIGNED-PAYLOAD";
  const std::string to_sign =
      "AWS4-HMAC-SHA256\n" + r.amz_date + "\n" + scope + "\n" + digest::sha256_hex(canonical);
  std::string key = digest::hmac_sha256("AWS4" + r.secret_key, day);
  key = digest::hmac_sha256(key, r.region);
  key = digest::hmac_sha256(key, "s3");
  key = digest::hmac_sha256(key, "aws4_request");
  const std::string sig = digest::hmac_sha256(key, to_sign);
  return {query, encoding::hex_encode(sig)};
}
}  // namespace

std::string encode_path(const std::string& path) {
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    out += http::url_encode(path.substr(start, slash - start));
    if (slash < path.size()) out.push_back('/');
    start = slash + 1;
  }
  return out;
}

std::string presign_signature(const PresignRequest& r) { return sign(r).signature; }

std::string presign_url(const PresignRequest& r) {
  Signed s = sign(r);
  return r.scheme + "://" + r.host + encode_path(r.path) + "?" + s.query +
         "&X-Amz-Signature=" + s.signature;
}

std::string amz_date(clock::TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace plumaro::service
