// Killed anywhere: each long writer (the ad report, the price workbook, the daily totals, a jet
// settlement, the applier's bookkeeping) runs in a child process that kills itself with
// SIGKILL as its Nth SQL statement starts (PLUMARO_KILL_AT_STATEMENT, see store/fault_points.h),
// for kill points spread over the whole run. After each kill the store passes SQLite's integrity
// check, a writer that is one unit of work left either the state before it or the state after
// it (a writer of several, the state after some number of them), and the next run completes to the
// state of an uninterrupted run. The same writers with a store that may not grow
// (PLUMARO_MAX_PAGE_COUNT) fail in the seller's words for a full disk and leave the store as it
// was (a writer of several units: with the units done before), and the run after space is freed
// completes.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "cli/testing/installation.h"
#include "common/testing/testing.h"
#include "workbook/testing.h"

namespace plumaro::cli {
namespace {

namespace fs = std::filesystem;
using plumaro::testing::source_dir;
using ::testing::HasSubstr;

constexpr int kKilled = 128 + SIGKILL;  // the shell's exit status for a child killed so

// An environment variable of this process (and so of the commands it runs) for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string integrity(const fs::path& db) {
  SQLite::Database conn(db.string(), SQLite::OPEN_READWRITE);  // rolls back a hot journal
  return conn.execAndGet("PRAGMA integrity_check").getString();
}

// Puts the store of `inst` back to the copy `saved` (no journal beside it).
void put_back(const Installation& inst, const fs::path& saved) {
  std::error_code ec;
  fs::remove(inst.db().string() + "-journal", ec);
  fs::copy_file(saved, inst.db(), fs::copy_options::overwrite_existing);
}

// Kill points spread over a run of `total` statements, the last ones included (the commit is
// among them).
std::vector<long> kill_points(long total, int spread) {
  std::vector<long> out;
  for (int i = 1; i <= spread; ++i) out.push_back(std::max(1L, total * i / (spread + 1)));
  for (long k : {total - 2, total - 1, total})
    if (k > 0) out.push_back(k);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

struct Writer {
  const char* name;
  std::vector<std::string> before;  // commands that make the state the writer starts from
  std::string command;              // the writer itself; {ads}, {price}, {jet}: the fixtures
  const char* program = "plumaroctl";
  // Units of work, each its own transaction, done one after the other. A writer of several
  // takes --rows N to do the first N only: a kill may leave the state after any number of them.
  int units = 1;
};

class KillAnywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    plumaro::testing::write_file(dir_ / "plumaro.toml", "");
    const std::string python = xlsx::testing::python_with_openpyxl() + " '" +
                               (source_dir() / "bench/make_import_data.py").string();
    std::string out;
    ASSERT_EQ(plumaro::testing::run_command(
                  python + "' ads '" + (dir_ / "ads.xlsx").string() + "' 3000 2>&1", &out),
              0)
        << out;
    ASSERT_EQ(plumaro::testing::run_command(
                  python + "' price '" + (dir_ / "price.xlsx").string() + "' 1500 2>&1", &out),
              0)
        << out;
    ASSERT_EQ(plumaro::testing::run_command(
                  python + "' jet-sellfee '" + (dir_ / "jet.xlsx").string() + "' 1500 2>&1", &out),
              0)
        << out;
  }
  std::string with_files(std::string command) const {
    for (const char* name : {"ads", "price", "jet"}) {
      const std::string key = std::string("{") + name + "}";
      if (auto at = command.find(key); at != std::string::npos)
        command.replace(at, key.size(),
                        "'" + (dir_ / (std::string(name) + ".xlsx")).string() + "'");
    }
    return command;
  }
  std::vector<Writer> writers() const {
    const std::string word(1500, 'k');
    return {
        {"ad report import", {"init"}, "import ads-report {ads} --account seller1"},
        {"price workbook", {"init"}, "import price {price} --account seller1"},
        {"daily totals",
         {"import price {price} --account seller1", "import ads-report {ads} --account seller1"},
         "recompute --account seller1"},
        {"jet settlement import",
         {"import price {price} --account seller1"},
         "import jet-sellfee {jet} --account seller1 --start 2025-06-01 --end 2025-06-14"},
        // The applier's answers per queued change: one taken, the next refused, and so on.
        // Keywords long enough that the history's rows need new pages.
        {"applier's bookkeeping",
         {"import campaigns '" + (source_dir() / "importers/testdata/campaigns.json").string() +
              "' --account seller1",
          "ads queue add_blacklist groupcode=4000000011 onoff=on keyword=" + word + "1",
          "ads queue add_blacklist groupcode=4000000011 onoff=on keyword=" + word + "2",
          "ads queue add_blacklist groupcode=4000000021 onoff=on keyword=" + word + "3",
          "ads queue nonkeyword_pricing groupcode=4000000021 pricing=200",
          "ads queue add_blacklist groupcode=4000000012 onoff=on keyword=" + word + "4"},
         "--account seller1",
         "plumaro_apply_bookkeeping",
         5},
    };
  }
  // Runs `w` from the store kept in `saved` over its first `n` units (all of them: -1); true
  // when it did.
  bool run_units(const Installation& inst, const Writer& w, const fs::path& saved, int n) const {
    put_back(inst, saved);
    if (n == 0) return true;
    auto r = inst.run(w.program, with_files(w.command) +
                                     (n < 0 ? std::string() : " --rows " + std::to_string(n)));
    EXPECT_EQ(r.code, 0) << r.output;
    return r.code == 0;
  }
  // The states `w` leaves after none and after each number of its units short of all, from the
  // store kept in `saved`; the store is left as it was kept.
  std::vector<std::string> unit_states(const Installation& inst, const Writer& w,
                                       const fs::path& saved) const {
    std::vector<std::string> states;
    for (int n = 0; n < w.units; ++n) {
      if (!run_units(inst, w, saved, n)) return {};
      states.push_back(inst.dump());
      EXPECT_TRUE(n == 0 || states[n] != states[n - 1]) << "unit " << n << " changed nothing";
    }
    put_back(inst, saved);
    return states;
  }
  plumaro::testing::TempDir dir_;
  // The report's last day is yesterday; every run sees the same moment.
  ScopedEnv now_{"PLUMARO_NOW", "2025-06-15 08:00:00"};
};

TEST_F(KillAnywhere, EachWriterLeavesTheOldOrTheNewStateAndTheNextRunCompletes) {
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.name);
    Installation inst(dir_ / "plumaro.toml");
    for (const auto& c : w.before) {
      auto r = inst.plumaroctl(with_files(c));
      ASSERT_EQ(r.code, 0) << c << "\n" << r.output;
    }
    const fs::path saved = dir_ / "before.db";
    fs::copy_file(inst.db(), saved, fs::copy_options::overwrite_existing);
    const std::string old_state = inst.dump();

    auto run_units = [&](int n) { return this->run_units(inst, w, saved, n); };
    long total = 0;
    {
      ScopedEnv count("PLUMARO_STATEMENT_COUNT_FILE", (dir_ / "count").string());
      ASSERT_TRUE(run_units(-1));
      total = std::stol(plumaro::testing::read_file(dir_ / "count"));
    }
    const std::string new_state = inst.dump();
    ASSERT_NE(new_state, old_state);
    // The states a kill may leave (after none, some or all of the units), and what the next run
    // makes of each. A writer of one unit completes to the new state; one of several does the
    // units not done yet as a run from that state does (the applier's next run also tries again
    // what the portal refused).
    std::vector<std::string> states = unit_states(inst, w, saved), finals = {new_state};
    states.push_back(new_state);
    if (w.units > 1) {
      finals.clear();
      for (int n = 0; n <= w.units; ++n) {
        ASSERT_TRUE(run_units(n == w.units ? -1 : n));
        auto r = inst.run(w.program, with_files(w.command));
        ASSERT_EQ(r.code, 0) << r.output;
        finals.push_back(inst.dump());
      }
    }

    for (long k : kill_points(total, 6)) {
      SCOPED_TRACE("killed as statement " + std::to_string(k) + " of " + std::to_string(total) +
                   " started");
      put_back(inst, saved);
      {
        ScopedEnv kill("PLUMARO_KILL_AT_STATEMENT", std::to_string(k));
        auto r = inst.run(w.program, with_files(w.command));
        ASSERT_EQ(r.code, kKilled) << r.output;
      }
      EXPECT_EQ(integrity(inst.db()), "ok");
      const auto at = std::find(states.begin(), states.end(), inst.dump());
      EXPECT_TRUE(at != states.end()) << "a state inside a unit of work";
      auto again = inst.run(w.program, with_files(w.command));
      EXPECT_EQ(again.code, 0) << again.output;
      if (at != states.end()) {
        EXPECT_EQ(inst.dump(), w.units > 1 ? finals[at - states.begin()] : new_state);
      }
    }
  }
}

TEST_F(KillAnywhere, AFullDiskIsSaidInWordsAndWritesNothing) {
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.name);
    Installation inst(dir_ / "plumaro.toml");
    for (const auto& c : w.before) {
      auto r = inst.plumaroctl(with_files(c));
      ASSERT_EQ(r.code, 0) << c << "\n" << r.output;
    }
    const std::string old_state = inst.dump();
    const fs::path saved = dir_ / "before.db";
    fs::copy_file(inst.db(), saved, fs::copy_options::overwrite_existing);
    // A writer of several units keeps those done before space ran out.
    const std::vector<std::string> states = unit_states(inst, w, saved);
    ASSERT_FALSE(states.empty());
    const int64_t pages = inst.rows("PRAGMA page_count");
    {
      ScopedEnv full("PLUMARO_MAX_PAGE_COUNT", std::to_string(pages + 2));
      auto r = inst.run(w.program, with_files(w.command));
      EXPECT_EQ(r.code, 1) << r.output;
      EXPECT_THAT(r.output, HasSubstr("the disk is full: free space and collect again"));
    }
    EXPECT_EQ(integrity(inst.db()), "ok");
    EXPECT_TRUE(std::find(states.begin(), states.end(), inst.dump()) != states.end())
        << "a state inside a unit of work";
    auto again = inst.run(w.program, with_files(w.command));
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_NE(inst.dump(), old_state);
  }
}

}  // namespace
}  // namespace plumaro::cli
