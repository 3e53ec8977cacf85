// Start page and update check.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/app_test_support.h"

namespace plumaro::app {
namespace {
using testing::AppFixture;
using testing::Browser;

TEST(StartPage, RegistersTaskFetchesNoticesAndShowsTheUpdateCheckEvenWhenBothFail) {
  int schedule = 0, notice = 0;
  Services s;
  s.create_daily_schedule = [&] {
    ++schedule;
    throw std::runtime_error("no scheduler");
  };
  s.get_notice = [&] {
    ++notice;
    throw std::runtime_error("service down");
  };
  AppFixture f(s);
  Browser b(f);
  auto r = b.get("/");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(schedule, 1);
  EXPECT_EQ(notice, 1);
  EXPECT_NE(r.body.find("data-next=\"/update_checker?status=check\""), std::string::npos);
}

TEST(UpdateChecker, TwoAttemptsThenTheFailurePage) {
  struct Case {
    const char* what;
    std::vector<int> answers;  // 1 success, 0 failure, -1 throws
    int attempts;
    bool to_login;
  } cases[] = {
      {"first attempt succeeds", {1}, 1, true},
      {"second attempt succeeds", {0, 1}, 2, true},
      {"an error counts as a failed attempt", {-1, 1}, 2, true},
      {"both fail", {0, 0}, 2, false},
      {"both throw", {-1, -1}, 2, false},
  };
  for (const auto& c : cases) {
    int calls = 0;
    Services s;
    s.auto_update = [&] {
      int a = c.answers.at(static_cast<size_t>(calls++));
      if (a < 0) throw std::runtime_error("download failed");
      return a == 1;
    };
    AppFixture f(s);
    Browser b(f);
    auto r = b.get("/update_checker?status=check");
    EXPECT_EQ(calls, c.attempts) << c.what;
    if (c.to_login) {
      EXPECT_EQ(r.location, "/login") << c.what;
    } else {
      EXPECT_EQ(r.status, 200) << c.what;
      EXPECT_NE(r.body.find("업데이트 파일을 받지 못했습니다"), std::string::npos) << c.what;
      EXPECT_NE(r.body.find("5.01"), std::string::npos) << c.what;
    }
  }
}

TEST(UpdateChecker, OtherStatusRunsNoUpdate) {
  int calls = 0;
  Services s;
  s.auto_update = [&] { return ++calls > 0; };
  AppFixture f(s);
  Browser b(f);
  EXPECT_EQ(b.get("/update_checker?status=other").status, 200);
  EXPECT_EQ(calls, 0);
}

TEST(HowToUse, AnswersGetAndPostWithTheGuide) {
  AppFixture f(Services{});
  Browser b(f);
  EXPECT_NE(b.get("/howtouse").body.find("판매자 계정 등록"), std::string::npos);
  EXPECT_EQ(b.post("/howtouse", {}).status, 200);
}

}  // namespace
}  // namespace plumaro::app
