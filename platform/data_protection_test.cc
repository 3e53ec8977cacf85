#include "platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/testing/testing.h"

namespace plumaro::platform {
namespace {

// Points the key file into a fresh folder for the test.
class DataProtection : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PLUMARO_USER_KEY_FILE", key_file().c_str(), 1); }
  void TearDown() override { unsetenv("PLUMARO_USER_KEY_FILE"); }
  std::string key_file() const { return (dir_ / "cfg" / "user.key").string(); }
  testing::TempDir dir_;
};

TEST_F(DataProtection, RoundTripsAndNeverStoresTheClearText) {
  for (const std::string& plain :
       {std::string("svc-password!"), std::string(), std::string("한글 비밀번호")}) {
    const std::string stored = protect(plain);
    EXPECT_TRUE(stored.starts_with(kProtectedPrefix));
    if (!plain.empty()) {
      EXPECT_EQ(stored.find(plain), std::string::npos);
    }
    EXPECT_EQ(unprotect(stored), plain);
    EXPECT_EQ(unprotect_or_plain(stored), plain);
  }
  EXPECT_NE(protect("same"), protect("same"));  // fresh nonce
}

TEST_F(DataProtection, KeyFileIsCreatedForTheUserOnly) {
  (void)protect("x");
  struct stat st {};
  ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(DataProtection, ValuesThatDoNotUnprotectAreReadAsPlainText) {
  const std::string stored = protect("secret");
  std::string damaged = stored;
  const size_t mid = damaged.size() / 2;  // a character that carries only data bits
  damaged[mid] = damaged[mid] == 'A' ? 'B' : 'A';
  struct Case {
    std::string stored;
  } cases[] = {
      {"old-plain-password"},                   // written by an earlier release
      {damaged},                                // tag no longer matches
      {std::string(kProtectedPrefix) + "@@@"},  // not base64
      {std::string(kProtectedPrefix)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unprotect(c.stored), std::nullopt) << c.stored;
    EXPECT_EQ(unprotect_or_plain(c.stored), c.stored);
  }
  // Another user's key (here: a new key file) cannot read it either.
  setenv("PLUMARO_USER_KEY_FILE", (dir_ / "other.key").c_str(), 1);
  (void)protect("make the other key");
  EXPECT_EQ(unprotect(stored), std::nullopt);
}

}  // namespace
}  // namespace plumaro::platform
