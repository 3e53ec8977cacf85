#include "common/encoding.h"

#include <gtest/gtest.h>

namespace plumaro::encoding {
namespace {
using namespace std::string_literals;

// RFC 4648 section 10, in both alphabets, with and without padding.
TEST(Base64, TestVectorsBothWays) {
  struct Case {
    std::string bytes, padded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    std::string bare = c.padded;
    while (!bare.empty() && bare.back() == '=') bare.pop_back();
    EXPECT_EQ(base64_encode(c.bytes), c.padded);
    EXPECT_EQ(base64url_encode(c.bytes, true), c.padded);
    EXPECT_EQ(base64url_encode(c.bytes, false), bare);
    for (const auto& text : {c.padded, bare}) {
      auto std_bytes = base64_decode(text);
      auto url_bytes = base64url_decode(text);
      ASSERT_TRUE(std_bytes.ok()) << text;
      ASSERT_TRUE(url_bytes.ok()) << text;
      EXPECT_EQ(*std_bytes, c.bytes) << text;
      EXPECT_EQ(*url_bytes, c.bytes) << text;
    }
  }
}

// The two alphabets differ in the last two symbols; each decoder refuses the other's.
TEST(Base64, AlphabetsKeptApart) {
  const std::string bytes = "\xfb\xff\xbf";
  EXPECT_EQ(base64_encode(bytes), "+/+/");
  EXPECT_EQ(base64url_encode(bytes, false), "-_-_");
  EXPECT_EQ(*base64_decode("+/+/"), bytes);
  EXPECT_EQ(*base64url_decode("-_-_"), bytes);
  EXPECT_FALSE(base64_decode("-_-_").ok());
  EXPECT_FALSE(base64url_decode("+/+/").ok());
}

TEST(Base64, LineBreaksAndBlanksAreSkipped) {
  EXPECT_EQ(*base64_decode("Zm9v\r\nYmFy\n"), "foobar");
  EXPECT_EQ(*base64_decode(" Zm9vYg==\n"), "foob");
}

TEST(Base64, BadInputFails) {
  const char* bad[] = {
      "Zm9vY",      // a lone sixth-bit group
      "Zm9vYg=",    // padding that does not complete the group
      "Zm9vYg===",  // too much padding
      "Zm8=Zm8=",   // data after padding
      "Zm9v====",   // padding of a full group
      "Zm9vYh==",   // bits left over after the last byte
      "Zm9=",       // the same, one byte short of a pair
      "Zm9v!",      // outside the alphabet
      "Zg==\x80",   // outside ASCII
  };
  for (const char* text : bad) {
    EXPECT_FALSE(base64_decode(text).ok()) << text;
    EXPECT_FALSE(base64url_decode(text).ok()) << text;
  }
  EXPECT_EQ(base64_decode("Zm9v!").error(), "not base64");
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (size_t n = 0; n <= bytes.size(); n += 37) {
    const std::string part = bytes.substr(0, n);
    EXPECT_EQ(*base64_decode(base64_encode(part)), part);
    EXPECT_EQ(*base64url_decode(base64url_encode(part, false)), part);
  }
}

// RFC 4648 section 10 for base16.
TEST(Hex, EncodesLowerCaseAndDecodesEitherCase) {
  struct Case {
    std::string bytes, hex;
  } cases[] = {{"", ""}, {"f", "66"}, {"foobar", "666f6f626172"}, {"\x00\xff"s, "00ff"}};
  for (const auto& c : cases) {
    EXPECT_EQ(hex_encode(c.bytes), c.hex);
    EXPECT_EQ(*hex_decode(c.hex), c.bytes);
  }
  EXPECT_EQ(*hex_decode("0A0b"), std::string("\x0a\x0b"));
}

TEST(Hex, BadInputFails) {
  for (const char* text : {"0", "abc", "0g", " 00", "0x00"}) {
    EXPECT_FALSE(hex_decode(text).ok()) << text;
  }
}

}  // namespace
}  // namespace plumaro::encoding
