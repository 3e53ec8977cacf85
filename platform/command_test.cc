/*
 * Runs real programs through run_program to check both pipes, a non-zero exit status and the 127
 * of a failed exec.
 */
#include "platform/command.h"

#include <gtest/gtest.h>

namespace plumaro::platform {
namespace {

TEST(RunProgram, FeedsInputReadsOutputAndReportsAMissingProgram) {
  RunResult echo = run_program("cat", {}, "fed through stdin");
  EXPECT_EQ(echo.exit_code, 0);
  EXPECT_EQ(echo.output, "fed through stdin");
  EXPECT_EQ(run_program("sh", {"-c", "exit 3"}).exit_code, 3);
  EXPECT_EQ(run_program("/nonexistent/program", {}).exit_code, 127);
}

}  // namespace
}  // namespace plumaro::platform
