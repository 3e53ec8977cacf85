// The seam between the pages and the modules: an operation never throws. Its caller gets a
// failure with the reason, whatever the operation's function did.
#include "common/operation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace plumaro {
namespace {

TEST(Operation, NeverThrowsAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<Result<nlohmann::ordered_json>(const OperationArgs&)> run;
    std::map<std::string, std::string> given;
    bool ok;
    std::string message;  // the failure's message
    std::string detail;   // part of the failure's text
  };
  const std::vector<Case> cases = {
      {"a record",
       [](const OperationArgs& a) { return nlohmann::ordered_json(a.whole("n")); },
       {{"n", "3"}},
       true,
       "",
       ""},
      {"an argument it does not declare",
       [](const OperationArgs&) { return nlohmann::ordered_json(1); },
       {{"m", "3"}},
       false,
       "op takes no argument m (it takes n)",
       ""},
      {"an argument that is no whole number",
       [](const OperationArgs& a) { return nlohmann::ordered_json(a.whole("n")); },
       {{"n", "x"}},
       false,
       "n must be a whole number, not \"x\"",
       ""},
      // A store that cannot be read: the seller's message, the exception as the detail.
      {"a store exception",
       [](const OperationArgs&) -> Result<nlohmann::ordered_json> {
         throw std::runtime_error("database is locked");
       },
       {},
       false,
       kUnreadable,
       "op: database is locked"},
      {"a failure of its own",
       [](const OperationArgs&) -> Result<nlohmann::ordered_json> { return fail("no rows"); },
       {},
       false,
       "no rows",
       ""},
  };
  for (const auto& c : cases) {
    const Operation op{"op", {{"n", "1"}}, c.run};
    Result<nlohmann::ordered_json> r = fail("");
    ASSERT_NO_THROW(r = run_operation(op, c.given)) << c.name;
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (r.ok()) continue;
    EXPECT_EQ(r.error(), c.message) << c.name;
    EXPECT_NE(r.failure().text().find(c.detail), std::string::npos) << c.name;
  }
}

TEST(Operation, AStepOutsideTheTablesFollowsTheSameRule) {
  const Status written = run_step(
      "save", []() -> Status { throw std::runtime_error("disk full"); }, "저장하지 못했습니다.");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "저장하지 못했습니다.");
  EXPECT_EQ(written.failure().text(), "저장하지 못했습니다.; save: disk full");
  const Result<int> bad = run_step("read", []() -> Result<int> {
    throw std::invalid_argument("start must be a whole number, not \"x\"");
  });
  EXPECT_EQ(bad.error(), "start must be a whole number, not \"x\"");
  EXPECT_EQ(run_step("read", [] { return Result<int>(4); }).value(), 4);
}

}  // namespace
}  // namespace plumaro
