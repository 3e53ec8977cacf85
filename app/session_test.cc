/*
 * Pins down the session's contract without a server: a cookie decodes only unaltered and under its
 * own key, unset keys read as their defaults, messages can be taken once, and the identifier
 * travels with the data. The last test covers the hex form of the signing key.
 */
#include "app/session.h"

#include <gtest/gtest.h>

namespace plumaro::app {
namespace {
using nlohmann::json;

const std::string kKey(16, 'k');

TEST(SessionCookie, RoundTripsAndRefusesAnythingNotSignedWithTheKey) {
  const json data = {{"account", "shop-01"}, {"start_date", 30}};
  const std::string cookie = encode_session(data, kKey);
  ASSERT_EQ(decode_session(cookie, kKey), data);

  const std::string payload = cookie.substr(0, cookie.find('.'));
  const std::string mac = cookie.substr(cookie.find('.') + 1);
  const std::string forged_payload =
      encode_session({{"account", "someone-else"}}, kKey).substr(0, payload.size());
  // The flipped case writes 'B' over an 'A' and 'A' over anything else, so the first character
  // really changes. All six of its bits count, whereas the last of the 43 signature characters
  // carries two unused bits.
  struct Case {
    const char* what;
    std::string cookie;
    std::string key;
  } cases[] = {
      {"other key", cookie, std::string(16, 'x')},
      {"payload swapped, old signature", forged_payload + "." + mac, kKey},
      {"signature flipped", payload + "." + (mac[0] == 'A' ? "B" : "A") + mac.substr(1), kKey},
      {"signature cut", payload + "." + mac.substr(0, mac.size() - 2), kKey},
      {"no signature", payload, kKey},
      {"empty", "", kKey},
      {"not base64", "%%%." + mac, kKey},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_session(c.cookie, c.key)) << c.what;
}

TEST(Session, KeysFallBackToTheirDefaults) {
  Session s;
  struct Case {
    const char* key;
    json expected;
  } cases[] = {
      {session_key::account, "all"},
      {session_key::start_date, 7},
      {session_key::end_date, 1},
      {session_key::type, "simple"},
      {session_key::attention_name, "stock"},
      {session_key::page_name, "ads_main"},
      {session_key::attention_groupcode, "all"},
      {session_key::total_waste, 1000},
      {session_key::clickcnt, 2},
      {session_key::group_page_name, "group_main"},
      {session_key::keyword, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(s.get(c.key), c.expected) << c.key;
  // Reading a default stores nothing, so the flag is still down here.
  EXPECT_FALSE(s.modified());
  s.set(session_key::start_date, 30);
  EXPECT_EQ(s.text(session_key::start_date), "30");
  EXPECT_TRUE(s.modified());
}

TEST(Session, FlashesAreShownOnceInOrderWithTheirCategory) {
  Session s;
  s.flash("첫째", "alert-info far fa-bell");
  s.flash("둘째");
  auto f = s.take_flashes();
  // Stops the test on a wrong count, before f[0] and f[1] are read.
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].category, "alert-info far fa-bell");
  EXPECT_EQ(f[0].message, "첫째");
  EXPECT_EQ(f[1].category, "");
  EXPECT_TRUE(s.take_flashes().empty());
}

TEST(Session, IdIsStableAndRandom) {
  Session a, b;
  const std::string id = a.id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(a.id(), id);
  EXPECT_NE(b.id(), id);
  // Rebuilds a session from the first one's data, so the identifier must come from there and not
  // from the cache.
  Session again(a.data());
  EXPECT_EQ(again.id(), id);
}

TEST(SigningKey, AcceptsOnly32HexDigits) {
  EXPECT_EQ(signing_key_bytes("000102030405060708090a0b0c0d0E0F").size(), 16u);
  // The third value has the right length but ends in g; the fourth is valid hex but has 34 digits,
  // so each half of the check is exercised.
  for (const char* bad :
       {"", "abc", "000102030405060708090a0b0c0d0e0g", "000102030405060708090a0b0c0d0e0f00"})
    EXPECT_THROW((void)signing_key_bytes(bad), std::invalid_argument) << bad;
  EXPECT_NE(new_signing_key_hex(), new_signing_key_hex());
  EXPECT_NO_THROW((void)signing_key_bytes(new_signing_key_hex()));
}

}  // namespace
}  // namespace plumaro::app
