/*
 * Checks the binding helpers by what SQLite itself reports: each case binds one value to a
 * throwaway statement through stored, then compares the storage class and text that come back.
 */
#include "store/bind.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

namespace plumaro::store {
namespace {

// What a bound value turns into in the store: its storage class and its text.
struct Stored {
  std::string type, text;
};

// Runs `bind` on a fresh in-memory statement and reads back the single row. The callback must bind
// parameter 1.
template <class Bind>
Stored stored(Bind bind) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  // Both columns use ?1, so one bind feeds them. No table is involved, so no column affinity can
  // convert the value before typeof sees it.
  SQLite::Statement q(db, "SELECT typeof(?1), CAST(?1 AS TEXT)");
  bind(q);
  EXPECT_TRUE(q.executeStep());
  // NULL and an empty text both give "" here; only the type tells them apart.
  return {q.getColumn(0).getString(), q.getColumn(1).isNull() ? "" : q.getColumn(1).getString()};
}

TEST(Bind, JsonScalarsKeepTheirKind) {
  struct Case {
    nlohmann::json value;
    const char* type;
    const char* text;
  } cases[] = {
      {nullptr, "null", ""},
      {true, "integer", "1"},
      {false, "integer", "0"},
      {42, "integer", "42"},
      {2.5, "real", "2.5"},
      {"ON", "text", "ON"},
      {nlohmann::json::array({1, 2}), "text", "[1,2]"},
      {nlohmann::json{{"a", 1}}, "text", "{\"a\":1}"},
  };
  for (const auto& c : cases) {
    const Stored s = stored([&](SQLite::Statement& q) { bind_json(q, 1, c.value); });
    EXPECT_EQ(s.type, c.type) << c.value.dump();
    EXPECT_EQ(s.text, c.text) << c.value.dump();
  }
}

// The limit is exclusive: 8999999999999999 is still an integer, while 9e15 itself is whole but
// binds as a real.
TEST(Bind, NumbersWithoutFractionBindAsIntegers) {
  struct Case {
    double value;
    const char* type;
  } cases[] = {
      {0.0, "integer"}, {-1200.0, "integer"}, {8999999999999999.0, "integer"},
      {9e15, "real"},   {12.5, "real"},       {-0.5, "real"},
      {1e300, "real"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stored([&](SQLite::Statement& q) { bind_number(q, 1, c.value); }).type, c.type)
        << c.value;
  }
  EXPECT_EQ(bound_integer(-1200.0), -1200);
  EXPECT_EQ(bound_integer(12.5), std::nullopt);
  // Infinity and NaN must be turned away before any cast to an integer.
  EXPECT_EQ(bound_integer(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(bound_integer(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(Bind, MissingTextIsNull) {
  EXPECT_EQ(stored([](SQLite::Statement& q) { bind_text_or_null(q, 1, std::nullopt); }).type,
            "null");
  // An empty text that is present stays a text and does not become NULL.
  const Stored s = stored([](SQLite::Statement& q) { bind_text_or_null(q, 1, std::string()); });
  EXPECT_EQ(s.type, "text");
  EXPECT_EQ(s.text, "");
}

}  // namespace
}  // namespace plumaro::store
