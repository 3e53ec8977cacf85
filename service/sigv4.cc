#include "service/sigv4.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <ctime>

#include "common/http.h"

namespace plumaro::service {

namespace {
std::string hex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

std::string sha256_hex(const std::string& s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return hex(d, sizeof d);
}

std::string hmac(const std::string& key, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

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
      "AWS4-HMAC-SHA256\n" + r.amz_date + "\n" + scope + "\n" + sha256_hex(canonical);
  std::string key = hmac("AWS4" + r.secret_key, day);
  key = hmac(key, r.region);
  key = hmac(key, "s3");
  key = hmac(key, "aws4_request");
  const std::string sig = hmac(key, to_sign);
  return {query, hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size())};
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
