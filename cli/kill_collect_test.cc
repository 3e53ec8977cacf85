// A whole `plumaroctl collect all` against the simulated marketplace, killed with SIGKILL part way
// through (see store/fault_points.h), and run on a store that cannot grow: the next run completes
// to the state of an uninterrupted run, and a full disk is said in words with nothing logged as
// collected.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/testing/installation.h"
#include "common/testing/testing.h"

namespace plumaro::cli {
namespace {

using ::testing::HasSubstr;

const std::string kAccount = "wingseller01";

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

// The lines of `a` missing from `b` and those of `b` missing from `a` (with their table), at most
// 40: what a failure needs to show instead of two whole stores.
std::string difference(const std::string& a, const std::string& b) {
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    std::istringstream in(text);
    std::string table;
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l[0] == '#') table = l;
      out.insert(table + " " + l);
    }
    return out;
  };
  const auto la = lines(a), lb = lines(b);
  std::vector<std::string> only;
  std::set_difference(la.begin(), la.end(), lb.begin(), lb.end(), std::back_inserter(only));
  std::string out;
  for (size_t i = 0; i < only.size() && i < 40; ++i) out += "- " + only[i] + "\n";
  only.clear();
  std::set_difference(lb.begin(), lb.end(), la.begin(), la.end(), std::back_inserter(only));
  for (size_t i = 0; i < only.size() && i < 40; ++i) out += "+ " + only[i] + "\n";
  return out;
}

// The store without what differs between any two runs however they went: the requests for portal
// reports carry the moment they were made and the number the portal gave them; their count stays.
std::string comparable(const std::string& dump) {
  std::istringstream in(dump);
  std::string out, table;
  int requests = 0;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l[0] == '#') table = l;
    if (table == "#requested_report_name" && l != table)
      ++requests;
    else
      out += l + "\n";
  }
  return out + "report requests: " + std::to_string(requests) + "\n";
}

class KillCollect : public SimSuite {
 protected:
  // The store of an uninterrupted run and the number of SQL statements it took.
  std::pair<std::string, long> uninterrupted() {
    Installation inst(sim_settings());
    ScopedEnv count("PLUMARO_STATEMENT_COUNT_FILE", (inst.tmp() / "count").string());
    auto r = inst.plumaroctl("collect all --account " + kAccount);
    EXPECT_EQ(r.code, 0) << r.output;
    return {comparable(inst.dump()), std::stol(plumaro::testing::read_file(inst.tmp() / "count"))};
  }
};

TEST_F(KillCollect, AKilledRunIsCompletedByTheNextToTheSameState) {
  const auto [final_state, total] = uninterrupted();
  // One kill point, three quarters in: among the downloads and imports. More would cost two runs
  // of the browser each; cli/kill_test.cc kills the importers themselves at many points.
  for (long k : {total * 3 / 4}) {
    SCOPED_TRACE("killed as statement " + std::to_string(k) + " of " + std::to_string(total) +
                 " started");
    sim_->control_post("reset", "{}");
    Installation inst(sim_settings());
    {
      ScopedEnv kill("PLUMARO_KILL_AT_STATEMENT", std::to_string(k));
      auto r = inst.plumaroctl("collect all --account " + kAccount);
      ASSERT_EQ(r.code, 128 + SIGKILL) << r.output;
    }
    {
      SQLite::Database db(inst.db().string(), SQLite::OPEN_READWRITE);
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    auto again = inst.plumaroctl("collect all --account " + kAccount);
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_TRUE(inst.lock_free());
    const std::string state = comparable(inst.dump());
    EXPECT_TRUE(state == final_state) << difference(final_state, state);
  }
}

TEST_F(KillCollect, AFullDiskFailsInWordsLogsNoSuccessAndTheNextRunCompletes) {
  Installation inst(sim_settings());
  ASSERT_EQ(inst.plumaroctl("init").code, 0);
  std::set<std::string> failed;
  {
    // Room for the small items only: the large imports meet a full disk.
    ScopedEnv full("PLUMARO_MAX_PAGE_COUNT", std::to_string(inst.rows("PRAGMA page_count") + 2));
    auto r = inst.plumaroctl("collect all --account " + kAccount);
    EXPECT_EQ(r.code, 1) << r.output;
    for (const auto& [item, line] : r.lines) {
      if (line.rfind("failed: ", 0) != 0) continue;
      failed.insert(item);
      EXPECT_THAT(line, HasSubstr("the disk is full: free space and collect again")) << item;
    }
  }
  EXPECT_THAT(failed, ::testing::Contains("ad-report"));
  EXPECT_EQ(SQLite::Database(inst.db().string()).execAndGet("PRAGMA integrity_check").getString(),
            "ok");
  EXPECT_TRUE(inst.lock_free());
  // Space freed: what failed was not logged as collected, so this run collects it.
  auto again = inst.plumaroctl("collect all --account " + kAccount);
  EXPECT_EQ(again.code, 0) << again.output;
  for (const auto& [item, line] : again.lines)
    EXPECT_EQ(line, failed.count(item) ? "collected" : "skipped: already done today") << item;
}

}  // namespace
}  // namespace plumaro::cli
