#include "service/release_signature.h"

#include <gtest/gtest.h>

#include "common/testing/testing.h"

namespace plumaro::service {
namespace {

const std::string kMakerKey(32, '\x07');
const std::string kOtherKey(32, '\x08');

TEST(ReleaseSignature, VerifiesOnlyTheNameVersionAndBytesTheMakerSigned) {
  plumaro::testing::TempDir dir;
  const std::string bytes = "PK\x03\x04 the release";
  plumaro::testing::write_file(dir / "Plumaro.zip", bytes);
  const std::string public_key = release_public_key(kMakerKey);
  auto sig_of = [](const std::string& text) { return *parse_release_signature(text); };
  struct Case {
    const char* what;
    std::string sig_file;
    std::string name;  // the name it is checked under
    bool valid;
  } cases[] = {
      {"as signed", sign_release(kMakerKey, "Plumaro.zip", "5.02", bytes), "Plumaro.zip", true},
      {"another object's signature", sign_release(kMakerKey, "module.zip", "5.02", bytes),
       "Plumaro.zip", false},
      {"other bytes", sign_release(kMakerKey, "Plumaro.zip", "5.02", bytes + "!"), "Plumaro.zip",
       false},
      {"someone else's key", sign_release(kOtherKey, "Plumaro.zip", "5.02", bytes), "Plumaro.zip",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_release(dir / "Plumaro.zip", c.name, sig_of(c.sig_file), public_key), c.valid)
        << c.what;
  }
  // The version line is signed: an older release's signature does not pass as a newer one's.
  ReleaseSignature replayed = sig_of(sign_release(kMakerKey, "Plumaro.zip", "5", bytes));
  EXPECT_TRUE(verify_release(dir / "Plumaro.zip", "Plumaro.zip", replayed, public_key));
  replayed.version = "5.02";
  EXPECT_FALSE(verify_release(dir / "Plumaro.zip", "Plumaro.zip", replayed, public_key));
  EXPECT_FALSE(
      verify_release(dir / "missing.zip", "Plumaro.zip", sig_of(cases[0].sig_file), public_key));
}

TEST(ReleaseSignature, SignedTextAndSignatureFile) {
  EXPECT_EQ(release_message("Plumaro.zip", "5.02", "ab12"),
            "plumaro-release\nPlumaro.zip\n5.02\nab12");
  const std::string file = sign_release(kMakerKey, "Plumaro.zip", "5.02", "x");
  EXPECT_TRUE(file.starts_with("version: 5.02\nsignature: ")) << file;
  auto parsed = parse_release_signature(file);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(format_release_signature(*parsed), file);

  struct Case {
    const char* what;
    const char* text;
  } refused[] = {
      {"signature only, as before versions were signed", "c2lnbmF0dXJl\n"},
      {"no version", "signature: c2ln\n"},
      {"no signature", "version: 5.02\n"},
      {"version twice", "version: 5.02\nversion: 5.03\nsignature: c2ln\n"},
      {"unknown line", "version: 5.02\nsignature: c2ln\nnote: x\n"},
      {"empty version", "version: \nsignature: c2ln\n"},
  };
  for (const auto& c : refused) EXPECT_FALSE(parse_release_signature(c.text)) << c.what;
  EXPECT_TRUE(parse_release_signature("version: 7\r\nsignature: c2ln\r\n"));
}

TEST(ReleaseSignature, VersionTexts) {
  EXPECT_EQ(release_version_text(5.02), "5.02");
  EXPECT_EQ(release_version_text(5.0), "5");
  EXPECT_EQ(release_version_text(12), "12");
  EXPECT_DOUBLE_EQ(*parse_release_version("5.02"), 5.02);
  EXPECT_DOUBLE_EQ(*parse_release_version("7"), 7);
  for (const char* bad : {"", "5.02 ", "-5", "5e2", "v5", "5.0.1", "nan"})
    EXPECT_FALSE(parse_release_version(bad)) << bad;
}

}  // namespace
}  // namespace plumaro::service
