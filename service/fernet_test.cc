/*
 * Checks the token code against a published vector, damaged and foreign tokens, passwords of
 * awkward lengths, and Python's cryptography package as an independent peer. run_python() derives
 * its key with key_material(), the same function the tested code uses. A mistake in the filling
 * rule would thus go unnoticed in the exchange with Python; only the KeyMaterial test, with its
 * written-out results, would show it.
 */
#include "service/fernet.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/encoding.h"
#include "common/testing/testing.h"
#include "service/credentials.h"

namespace plumaro::service {
namespace {

// Prefers the system interpreter, and otherwise takes whichever python3 the PATH finds. The one
// chosen needs the cryptography package.
std::string python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs Python's own Fernet; `code` sees `Fernet`, `key` (the base64 key text) and `sys`.
std::string run_python(const std::string& key_text, const std::string& code, int* rc) {
  std::string out;
  // The key material is pasted into a Python bytes literal, so a key text used here must be ASCII
  // without quotes or backslashes.
  std::string script =
      "import sys, base64\nfrom cryptography.fernet import Fernet\n"
      "key = base64.urlsafe_b64encode(b'" +
      key_material(key_text) + "')\n" + code;
  testing::TempDir dir;
  testing::write_file(dir / "peer.py", script);
  *rc = testing::run_command(python() + " " + (dir / "peer.py").string(), &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // print() ends its output with a line break, which has to be gone before the text is used as a
  // token or compared.
  return out;
}

TEST(Fernet, PublishedTestVector) {
  const std::string key =
      *encoding::base64url_decode("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
  std::array<unsigned char, 16> iv{};
  // The IV is the bytes 0 to 15. With it and the time stamp fixed, the token can be compared
  // character by character.
  for (int i = 0; i < 16; ++i) iv[i] = static_cast<unsigned char>(i);
  const std::string token =
      "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_"
      "5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4IwqDA==";
  EXPECT_EQ(fernet_encrypt(key, "hello", 499162800, iv), token);
  EXPECT_EQ(fernet_decrypt(key, token), "hello");
}

TEST(Fernet, DamagedOrForeignTokensFail) {
  const std::string key = key_material("2023-03-14 09:21:45");
  const std::string token = fernet_encrypt(key, "secret-pw");
  std::string flipped = token;
  // Character 40 carries bits of byte 30, which lies in the ciphertext (bytes 25 to 40 here). The
  // choice between A and B makes sure that the character really changes.
  flipped[40] = flipped[40] == 'A' ? 'B' : 'A';
  // The full token is 73 bytes in 100 characters. Cut by 8 characters it holds 69 bytes, less than
  // the shortest token possible.
  const std::string cases[] = {
      flipped,                            // one character changed
      token.substr(0, token.size() - 8),  // cut short
      "not a token at all",
      "",
      fernet_encrypt(key_material("2023-03-14 09:21:46"), "secret-pw"),  // another user's key
  };
  for (const auto& c : cases) EXPECT_THROW((void)fernet_decrypt(key, c), FernetError) << c;
}

TEST(Fernet, EmptyAndLongPasswordsRoundTrip) {
  const std::string key = key_material("x");
  // Lengths around the block size: the empty password becomes one block of padding, the 16-byte
  // one gets a whole extra block, and 1000 bytes grow to 1008.
  for (const std::string& pw : {std::string(), std::string("한글비번!@#"), std::string(1000, 'a'),
                                std::string("exactly16bytes!!")}) {
    EXPECT_EQ(fernet_decrypt(key, fernet_encrypt(key, pw)), pw);
  }
}

TEST(KeyMaterial, CutOrFilledToThirtyTwoCharacters) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"2023-03-14 09:21:45", "2023-03-14 09:21:450000000000000"},  // 19 characters + 13 zeros
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"0123456789abcdef0123456789abcdefXYZ", "0123456789abcdef0123456789abcdef"},
      {"", std::string(32, '0')},
  };
  for (const auto& c : cases) EXPECT_EQ(key_material(c.text), c.want) << c.text;
}

TEST(Fernet, PythonTokensDecryptHereAndOursDecryptThere) {
  // 26 characters, so the key material ends in six zeros.
  const std::string join = "2023-03-14 09:21:45.123456";
  int rc = 0;
  std::string from_python =
      run_python(join, "print(Fernet(key).encrypt('포털비번 1!'.encode()).decode())", &rc);
  ASSERT_EQ(rc, 0) << from_python;
  EXPECT_EQ(decrypt(from_python, join), "포털비번 1!");

  const std::string ours = encrypt("wing-pass#2", join);
  std::string back = run_python(join, "print(Fernet(key).decrypt(b'" + ours + "').decode())", &rc);
  ASSERT_EQ(rc, 0) << back;
  EXPECT_EQ(back, "wing-pass#2");

  // Python refuses our token under another user's key, as we refuse its.
  std::string refused =
      run_python("2024-01-01 00:00:00", "Fernet(key).decrypt(b'" + ours + "')", &rc);
  // Any script error would also give a nonzero exit, but the two successful runs above show that
  // the interpreter and the package work.
  EXPECT_NE(rc, 0);
  EXPECT_THROW((void)decrypt(from_python, "2024-01-01 00:00:00"), FernetError);
}

}  // namespace
}  // namespace plumaro::service
