#include "service/sigv4.h"

#include <gtest/gtest.h>

namespace plumaro::service {
namespace {

PresignRequest aws_example() {
  PresignRequest r;
  r.method = "GET";
  r.host = "examplebucket.s3.amazonaws.com";
  r.path = "/test.txt";
  r.region = "us-east-1";
  r.access_key = "AKIAIOSFODNN7EXAMPLE";
  r.secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  r.amz_date = "20130524T000000Z";
  r.expires_seconds = 86400;
  return r;
}

TEST(SigV4, AwsPublishedPresignedExample) {
  EXPECT_EQ(presign_signature(aws_example()),
            "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
  EXPECT_EQ(presign_url(aws_example()),
            "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
            "&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request"
            "&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host"
            "&X-Amz-Signature=aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
}

TEST(SigV4, EverythingSignedChangesTheSignature) {
  const std::string base = presign_signature(aws_example());
  auto changed = [&](auto edit) {
    PresignRequest r = aws_example();
    edit(r);
    return presign_signature(r);
  };
  EXPECT_NE(changed([](PresignRequest& r) { r.method = "PUT"; }), base);
  EXPECT_NE(changed([](PresignRequest& r) { r.host = "127.0.0.1:4568"; }), base);
  EXPECT_NE(changed([](PresignRequest& r) { r.path = "/test.txt2"; }), base);
  EXPECT_NE(changed([](PresignRequest& r) { r.expires_seconds = 30; }), base);
  EXPECT_NE(changed([](PresignRequest& r) { r.secret_key += "x"; }), base);
}

TEST(SigV4, KeysWithBlanksAndKoreanAreEncodedOncePerSegment) {
  EXPECT_EQ(encode_path("/captures/2026-12-15/kim-wing id-로그인 실패-screenshot.png"),
            "/captures/2026-12-15/"
            "kim-wing%20id-%EB%A1%9C%EA%B7%B8%EC%9D%B8%20%EC%8B%A4%ED%8C%A8-screenshot.png");
  EXPECT_EQ(encode_path("/a+b/c%d"), "/a%2Bb/c%25d");
}

TEST(SigV4, AmzDateIsUtc) {
  EXPECT_EQ(amz_date(std::chrono::system_clock::from_time_t(1369353600)), "20130524T000000Z");
}

}  // namespace
}  // namespace plumaro::service
