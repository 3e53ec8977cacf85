/*
 * Pins the digest functions to published answers and checks the file digest against the in-memory
 * one. Expected values are written in hex, so the HMAC cases pass through encoding::hex_encode and
 * fail as well if that function breaks.
 */
#include "common/digest.h"

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/testing/testing.h"

namespace plumaro::digest {
namespace {

// FIPS 180-2 examples.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The raw form holds 32 bytes, half the length of its 64-digit hex form.
  EXPECT_EQ(sha256("abc").size(), 32u);
}

TEST(Sha256, FileDigestMatchesTheBytesAndNamesAMissingFile) {
  testing::TempDir dir;
  const std::string bytes(3 << 20, 'x');  // spans several read pieces
  testing::write_file(dir / "a.bin", bytes);
  auto hex = sha256_file_hex(dir / "a.bin");
  // Stops the test here on failure, since the next line reads the value of the result.
  ASSERT_TRUE(hex.ok()) << hex.error();
  EXPECT_EQ(*hex, sha256_hex(bytes));
  auto missing = sha256_file_hex(dir / "missing.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("missing.bin"), std::string::npos);
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
TEST(HmacSha256, KnownMacs) {
  struct Case {
    std::string key, data, hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding::hex_encode(hmac_sha256(c.key, c.data)), c.hex);
  // An empty key is accepted and still gives a full-length code; only the length is checked here.
  EXPECT_EQ(hmac_sha256("", "x").size(), 32u);
}

}  // namespace
}  // namespace plumaro::digest
