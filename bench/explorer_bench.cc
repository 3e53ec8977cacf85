// Rank tracking at size. Prints:
// - the explorer against the simulated storefront with no pause between pages: keywords ranked
//   per minute over 40 keywords (three search pages each), and the explorer's peak memory;
// - the keyword ranking page's server work for a keyword with a year of daily rankings (the
//   operations /keyword_ranking and /table_keyword_top10 run), best of ten, against the goal of
//   100 ms, in a ranking store that also holds nineteen other keywords' year.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/settings.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "keywords/rank_tracking.h"
#include "store/db.h"
#include "store/store.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;

constexpr int kExplorerKeywords = 40;
constexpr int kYearKeywords = 20;
constexpr int kResultsPerDay = 180;  // five search pages

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Starts the real explorer binary as a child process against the simulator and times it from fork
// to exit, so process start-up is part of the figure. The result is read back through
// rank_keyword, not from the explorer's output.
void explorer_speed() {
  testing::TempDir dir;
  testing::SimProcess sim({"--settings", (dir / "plumaro.toml").string()});
  // Append mode keeps what the settings file already holds. The temporary stream closes at the end
  // of the statement, so load_settings below reads the complete text.
  std::ofstream(dir / "plumaro.toml", std::ios::app)
      << "[paths]\nprogram_folder = \"" << (dir / "home").string() << "\"\n";
  InstallSettings s = load_settings(dir / "plumaro.toml");
  testing::ScopedSettings scope(s);
  (void)store::setup(s);
  for (int i = 0; i < kExplorerKeywords; ++i)
    (void)keywords::add_keyword("키워드 " + std::to_string(i));

  const std::string exe = (testing::build_dir() / "bin" / "plumaro-explorer").string();
  // The argument strings are built before the fork, which leaves the child nothing to do but
  // redirect its output and exec.
  const std::string config = (dir / "plumaro.toml").string(), home = (dir / "home").string();
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    execl(exe.c_str(), exe.c_str(), "--config", config.c_str(), "--home", home.c_str(), "--pace-ms",
          "0", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the destructors and exit handlers copied from the
    // parent, which still owns the temporary folder and the simulator, and 127 then shows as the
    // exit code.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 returns this child's own resource usage. Linux gives ru_maxrss in kilobytes, hence the
  // division by 1024 below for MB.
  wait4(pid, &status, 0, &usage);
  const double seconds = ms_since(start) / 1000;
  int ranked = 0;
  const auto list = *keywords::rank_keyword();
  for (const auto& k : list) ranked += k["today"] == "complete";
  std::printf(
      "explorer: %d of %d keywords ranked in %.2f s (exit %d): %.0f keywords per minute, "
      "peak memory %.1f MB\n",
      ranked, kExplorerKeywords, seconds, WEXITSTATUS(status), ranked / seconds * 60,
      usage.ru_maxrss / 1024.0);
}

// Writes 20 keywords x 365 days x 180 ranks = 1,314,000 ranking rows in one transaction. The
// database is opened without the create flag, so store::setup must have run first.
void fill_year(const InstallSettings& s) {
  auto db = store::open_database(s.seldb_path(), SQLite::OPEN_READWRITE);
  SQLite::Transaction tx(db);
  SQLite::Statement k(db,
                      "INSERT INTO search_keyword (date, keyword, last_check) VALUES "
                      "('2025-01-01', ?, '2025-12-20')");
  SQLite::Statement q(db,
                      "INSERT INTO rankings (date, keyword, page, deltype, rank, prdcode, "
                      "optcode, dispcode, dispname, price, thumb, link, rating, rating_cnt, mine) "
                      "VALUES (?, ?, ?, 'direct', ?, ?, ?, ?, ?, ?, 'https://img.test/t.jpg', "
                      "'https://store.test/vp/products/1', 4, ?, ?)");
  for (int w = 0; w < kYearKeywords; ++w) {
    const std::string keyword = "키워드 " + std::to_string(w);
    k.bind(1, keyword);
    k.exec();
    k.reset();
    for (int day = 0; day < 365; ++day) {
      // Day 0 is 2025-12-20 and day 364 is 2024-12-21.
      const std::string date = clock::add_days("2025-12-20", -day);
      for (int rank = 1; rank <= kResultsPerDay; ++rank) {
        // The seller's eight options move around the result list from day to day.
        const int item = (rank * 7 + day * 3) % 400;
        const bool mine = item < 8;
        // Items 0 to 7 are the seller's. On day 0, rank 1 gives item 7 and option 70000000007,
        // while rank 2 gives item 14 and option 90000000014. Since 7 and 400 share no factor, no
        // item repeats within a day's 180 ranks.
        const std::string opt = std::to_string((mine ? 70000000000LL : 90000000000LL) + item);
        q.bind(1, date);
        q.bind(2, keyword);
        // 36 results a page: ranks 1 to 36 are page 1, rank 37 starts page 2 and rank 180 is on
        // page 5.
        q.bind(3, (rank - 1) / 36 + 1);
        q.bind(4, rank);
        q.bind(5, mine ? "1000000007" : "");
        q.bind(6, opt);
        q.bind(7, "6" + opt);
        q.bind(8, "상품 " + opt + ", 옵션 " + std::to_string(item % 5));
        q.bind(9, 10000 + item * 10);
        q.bind(10, 100 + item + day);
        q.bind(11, mine ? "1" : "0");
        q.exec();
        q.reset();
      }
    }
  }
  // Without the commit, the transaction's destructor would roll back every row.
  tx.commit();
}

void page_speed() {
  testing::TempDir dir;
  InstallSettings s = load_settings(dir / "plumaro.toml", dir.path());
  testing::ScopedSettings scope(s);
  (void)store::setup(s);
  // The pinned day is the newest one fill_year writes, so today has rankings.
  clock::ScopedPin pin("2025-12-20 10:00:00");
  fill_year(s);
  const std::string keyword = "키워드 7";
  struct Op {
    const char* name;
    std::function<bool()> run;
    double best = 1e9;
  } ops[] = {
      {"best_rank", [&] { return keywords::best_rank(keyword).ok(); }},
      {"opt_ranking_table", [&] { return keywords::opt_ranking_table(keyword).ok(); }},
      {"rank_keyword", [&] { return keywords::rank_keyword().ok(); }},
      {"top10", [&] { return keywords::top10(keyword).ok(); }},
      {"table_keyword_top10", [&] { return keywords::table_keyword_top10(keyword).ok(); }},
  };
  // The operations take turns within each round, so a brief slowdown of the machine doesn't fall
  // on all ten runs of one operation.
  for (int i = 0; i < 10; ++i)
    for (auto& op : ops) {
      const auto t = Clock::now();
      if (!op.run()) std::printf("%s failed\n", op.name);
      op.best = std::min(op.best, ms_since(t));
    }
  double page = 0;
  for (const auto& op : ops) {
    std::printf("  %-20s %8.1f ms\n", op.name, op.best);
    if (std::string(op.name) != "table_keyword_top10") page += op.best;
  }
  // ops[4] must stay table_keyword_top10, the one left out of the sum: reordering the array would
  // print another operation's time here.
  std::printf(
      "ranking page of a keyword with a year of daily rankings (%d rows; %d keywords "
      "such): %.1f ms for /keyword_ranking's operations (goal 100 ms: %.2f of it), "
      "%.1f ms for /table_keyword_top10\n",
      365 * kResultsPerDay, kYearKeywords, page, page / 100, ops[4].best);
}

}  // namespace

int main() {
  explorer_speed();
  page_speed();
  return 0;
}
