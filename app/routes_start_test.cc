// Start page and update check.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/app_test_support.h"

namespace plumaro::app {
namespace {
using testing::AppFixture;
using testing::Browser;

// Both steps are made to fail, and each must still run exactly once: a failed registration must
// not keep the notices from being fetched, nor the page from being shown.
TEST(StartPage, RegistersTaskFetchesNoticesAndShowsTheUpdateCheckEvenWhenBothFail) {
  int schedule = 0, notice = 0;
  Services s;
  s.create_daily_schedule = [&]() -> Status {
    ++schedule;
    return fail("the system's scheduler did not take the daily task Plumaro_daily");
  };
  s.get_notice = [&]() -> Status {
    ++notice;
    return fail("the maker's service was not reached");
  };
  AppFixture f(s);
  Browser b(f);
  auto r = b.open("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(schedule, 1);
  EXPECT_EQ(notice, 1);
  // The page carries the address of the next step itself; this is how the start page leads on to
  // the update check.
  EXPECT_NE(r.body.find("data-next=\"/update_checker?status=check\""), std::string::npos);
}

TEST(UpdateChecker, TwoAttemptsThenTheFailurePageAndARefusalIsShownAsSuch) {
  // The script for the stub below: one entry for each expected call, in order.
  enum Answer { done, fails, refused };
  struct Case {
    const char* what;
    std::vector<Answer> answers;
    int attempts;
    const char* shows;  // nullptr: leads to /login
  } cases[] = {
      {"first attempt succeeds", {done}, 1, nullptr},
      {"second attempt succeeds", {fails, done}, 2, nullptr},
      {"both fail", {fails, fails}, 2, "업데이트 파일을 받지 못했습니다"},
      // The same release would be refused again: no second download.
      {"refused", {refused}, 1, "업데이트를 설치하지 않았습니다"},
      {"refused after a failure", {fails, refused}, 2, "업데이트를 설치하지 않았습니다"},
  };
  for (const auto& c : cases) {
    int calls = 0;
    Services s;
    s.auto_update = [&] {
      // The counter picks the answer and then moves on. For "refused after a failure" the first
      // call reads fails, so the route tries again; the second reads refused, which ends its loop
      // with two calls. A call beyond the script makes at() throw instead of reading past the end.
      switch (c.answers.at(static_cast<size_t>(calls++))) {
        case done:
          return UpdateAnswer{UpdateAnswer::done, ""};
        case fails:
          return UpdateAnswer{UpdateAnswer::failed, "unreachable"};
        case refused:
          break;
      }
      return UpdateAnswer{UpdateAnswer::refused, "Plumaro.zip is signed for version 5"};
    };
    AppFixture f(s);
    Browser b(f);
    auto r = b.get("/update_checker?status=check");
    EXPECT_EQ(calls, c.attempts) << c.what;
    // Success answers with a redirect and has no page, so the checks below don't apply to it.
    if (!c.shows) {
      EXPECT_EQ(r.location, "/login") << c.what;
      continue;
    }
    EXPECT_EQ(r.status, 200) << c.what;
    EXPECT_NE(r.body.find(c.shows), std::string::npos) << c.what;
    // The running version must be on the page. The stub's message says only "version 5", so it
    // can't satisfy this check by accident.
    EXPECT_NE(r.body.find("5.01"), std::string::npos) << c.what;
    // A failure page must not move on to another check by itself.
    EXPECT_EQ(r.body.find("data-next"), std::string::npos) << c.what;
    // The page gives the reason of the last attempt alone, so the refusal text must appear exactly
    // when the final answer was a refusal, and not when both attempts failed.
    const bool refusal = c.answers.back() == refused;
    EXPECT_EQ(r.body.find("signed for version 5") != std::string::npos, refusal) << c.what;
  }
}

// The stub would report success and lead to /login, so a plain page and no calls show that the
// update step was skipped, not that it failed.
TEST(UpdateChecker, OtherStatusRunsNoUpdate) {
  int calls = 0;
  Services s;
  s.auto_update = [&] {
    ++calls;
    return UpdateAnswer{UpdateAnswer::done, ""};
  };
  AppFixture f(s);
  Browser b(f);
  EXPECT_EQ(b.get("/update_checker?status=other").status, 200);
  EXPECT_EQ(calls, 0);
}

TEST(HowToUse, AnswersGetAndPostWithTheGuide) {
  AppFixture f(Services{});
  Browser b(f);
  EXPECT_NE(b.get("/howtouse").body.find("판매자 계정 등록"), std::string::npos);
  // The route is registered for both methods, so a post without fields gets the page as well.
  EXPECT_EQ(b.post("/howtouse", {}).status, 200);
}

}  // namespace
}  // namespace plumaro::app
