// A GoogleTest suite around one plumaro-sim shared by the suite's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/sim_process.h"
#include "common/testing/testing.h"

namespace plumaro::testing {

// A test suite that shares one plumaro-sim: started before the suite's first test, writing
// installation settings that point at it into a folder of its own (sim_settings()), and stopped
// after the last test. Each test starts from the sim's reset state.
class SimSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    sim_ = new SimProcess({"--settings", sim_settings().string()});
  }
  static void TearDownTestSuite() {
    delete sim_;
    delete dir_;
    sim_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override { sim_->control_post("reset", "{}"); }
  static std::filesystem::path sim_settings() { return dir_->path() / "plumaro.toml"; }

  static inline TempDir* dir_ = nullptr;
  static inline SimProcess* sim_ = nullptr;
};

}  // namespace plumaro::testing
