/*
 * Checks the shape of a log line by capturing standard error, and the wording for each kind of
 * exception.
 */
#include "common/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace plumaro {
namespace {

using ::testing::ContainsRegex;

TEST(Log, OneStampedLineOnStandardError) {
  ::testing::internal::CaptureStderr();
  log_error("the download folder could not be cleaned");
  const std::string out = ::testing::internal::GetCapturedStderr();
  // The time comes from the wall clock, so only its pattern can be matched.
  EXPECT_THAT(out, ContainsRegex("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} plumaro: "
                                 "the download folder could not be cleaned\n$"));
}

TEST(Log, TextOfTheHandledException) {
  struct Case {
    std::exception_ptr thrown;
    const char* text;
  } cases[] = {
      {std::make_exception_ptr(std::runtime_error("disk full")), "disk full"},
      {std::make_exception_ptr(42), "an unknown error"},
  };
  for (const auto& c : cases) {
    try {
      // The function reads the exception being handled, so each case must really be thrown.
      std::rethrow_exception(c.thrown);
    } catch (...) {
      EXPECT_EQ(current_exception_text(), c.text);
    }
  }
  // Outside a handler there is no current exception.
  EXPECT_EQ(current_exception_text(), "no exception");
}

}  // namespace
}  // namespace plumaro
