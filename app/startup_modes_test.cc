/*
 * Exercises start-up from outside, through collaborators that record what was asked of them. The
 * crawl tests fill a Services with lambdas that append to a list of steps, so the order is
 * compared as well as the calls themselves; one of them starts the built program in a shell and
 * steers its clock, stamp and settings through environment variables. The scheduling tests hand a
 * fake scheduler to create_daily_schedule() and read its log. keyword_ranking_auto() takes no
 * arguments, so its tests install settings, a small database and a shell script in a temporary
 * folder before each call.
 */
#include "app/startup_modes.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/clock.h"
#include "common/testing/testing.h"
#include "keywords/explorer.h"

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using plumaro::testing::TempDir;
using plumaro::testing::wait_for;
using plumaro::testing::write_file;

// A failed version check and a differing version end alike: no collection, no ranking start, and
// still exit code 0. So the steps must stay empty in three of the four rows.
TEST(CrawlMode, CollectsOnlyWhenThePublishedVersionIsOurs) {
  struct Case {
    const char* what;
    bool need_update;
    const char* check_fails;  // why the version could not be told; nullptr: it was
    bool collects;
  } cases[] = {
      {"same version", false, nullptr, true},
      {"another version (higher or lower)", true, nullptr, false},
      {"service unreachable", false, "the maker's service was not reached", false},
      {"answer unreadable", false, "the maker's service answered with no JSON", false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    Services s;
    s.is_need_update = [&]() -> Result<bool> {
      // An error Result is not the same as `true`: the rows with check_fails set need_update to
      // false, so they would collect if the error were read as "no update needed".
      if (c.check_fails) return fail(c.check_fails);
      return c.need_update;
    };
    s.auto_task_action = [&] {
      steps.push_back("collect");
      return AutoTaskResult{true, std::nullopt};
    };
    s.keyword_ranking_auto = [&] { steps.push_back("ranking"); };
    EXPECT_EQ(run_crawl(s).code, 0) << c.what;
    const std::vector<std::string> expected =
        c.collects ? std::vector<std::string>{"collect", "ranking"} : std::vector<std::string>{};
    EXPECT_EQ(steps, expected) << c.what;
  }
}

TEST(CrawlMode, TheSummaryWindowComesAfterTheRankingStartAndItsButtonAsksForTheWindow) {
  using platform::SummaryChoice;
  // `steps` is the whole expected sequence, so a window that opens before the ranking start fails
  // the test as surely as one that does not open.
  struct Case {
    bool sales_yesterday;
    SummaryChoice choice;
    std::vector<std::string> steps;
    bool open_window;
  } cases[] = {
      {false, SummaryChoice::closed, {"collect", "ranking"}, false},
      {true, SummaryChoice::closed, {"collect", "ranking", "window"}, false},
      {true, SummaryChoice::open_program, {"collect", "ranking", "window"}, true},
      {true, SummaryChoice::not_shown, {"collect", "ranking", "window"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> steps;
    Services s;
    s.is_need_update = []() -> Result<bool> { return false; };
    s.auto_task_action = [&] {
      steps.push_back("collect");
      AutoTaskResult r{true, std::nullopt};
      // Only a result with a summary leads to the window. Without it, as in the first row, the
      // window lambda must not run at all, and open_window stays false.
      if (c.sales_yesterday) r.summary = platform::SummaryFigures{"1,000", "200", "300"};
      return r;
    };
    s.keyword_ranking_auto = [&] { steps.push_back("ranking"); };
    s.show_custom_notification = [&](const platform::SummaryFigures& f) {
      steps.push_back("window");
      EXPECT_EQ(f.orderamount, "1,000");
      // The value returned here is the user's answer. Only open_program may turn into open_window;
      // closed and not_shown both leave it false, and none of them changes the exit code.
      return c.choice;
    };
    const CrawlEnd end = run_crawl(s);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.open_window, c.open_window);
    EXPECT_EQ(steps, c.steps);
  }
}

// A crontab line starts `plumaro crawl` with its stamp. With no daily start missed since the
// last start the program ends at once, before it reads its settings; after a missed one it goes
// on (here into a settings file that stops it) and records the start.
TEST(CrawlMode, ACrontabStartGoesOnOnlyWhenADailyStartWasMissed) {
  TempDir dir;
  // This unreadable text works as a probe: a start that gets as far as the settings ends with an
  // error, so the exit code tells whether the program went on.
  write_file(dir / "plumaro.toml", "[[[ not settings\n");
  const fs::path stamp = dir / "Plumaro_daily.stamp";
  // The stamp holds the daily time and the last recorded start.
  write_file(stamp, "at 08:00\nlast 2026-03-10 08:00:02\n");
  auto crawl = [&](const std::string& now, std::string* out) {
    // Standard error is folded into `out`, so the check for empty output below covers both
    // streams.
    return plumaro::testing::run_command(
        "PLUMARO_NOW='" + now + "' PLUMARO_TASK_STAMP='" + stamp.string() + "' PLUMARO_CONFIG='" +
            (dir / "plumaro.toml").string() + "' '" +
            (plumaro::testing::build_dir() / "bin" / "plumaro").string() + "' crawl 2>&1",
        out);
  };
  std::string out;
  // At 07:59 on the 11th the latest daily start due is 08:00 on the 10th, and the recorded
  // 08:00:02 lies after it. Nothing was missed, so the program ends with 0, prints nothing and
  // leaves the stamp as it was.
  EXPECT_EQ(crawl("2026-03-11 07:59:00", &out), 0) << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(plumaro::testing::read_file(stamp), "at 08:00\nlast 2026-03-10 08:00:02\n");
  // At 09:30 the 08:00 of the 11th has passed with no start since, so the program goes on and
  // fails on the settings. The stamp must carry 09:30:00 all the same: a start is recorded even
  // when it fails later.
  EXPECT_NE(crawl("2026-03-11 09:30:00", &out), 0);
  EXPECT_NE(out.find("start-up failed"), std::string::npos) << out;
  EXPECT_EQ(plumaro::testing::read_file(stamp), "at 08:00\nlast 2026-03-11 09:30:00\n");
}

// Records the calls in order and keeps the last task registered, so a test can compare both the
// sequence and the task's fields. remove() reports failure each time, which makes every successful
// registration also a proof that failed removals do not stop it.
class FakeScheduler : public platform::TaskScheduler {
 public:
  bool register_daily(const platform::DailyTask& t) override {
    log.push_back("register " + t.name);
    task = t;
    return ok;
  }
  bool remove(const std::string& name) override {
    log.push_back("remove " + name);
    return false;  // failures of removals are ignored
  }
  // The answer of register_daily(); set to false to play a registration that fails.
  bool ok = true;
  std::vector<std::string> log;
  platform::DailyTask task;
};

TEST(DailySchedule, RemovesOlderTasksAndRegistersTheDailyCrawl) {
  TempDir dir;
  InstallSettings s;
  s.program_folder = s.install_folder = dir.path();
  fs::create_directories(s.data_folder());
  FakeScheduler sched;
  ASSERT_TRUE(create_daily_schedule(sched, s));  // no database yet: no legacy task
  EXPECT_EQ(sched.log,
            (std::vector<std::string>{"remove Plumaro_ranking", "register Plumaro_daily"}));
  EXPECT_EQ(sched.task.program, dir.path() / "plumaro");
  EXPECT_EQ(sched.task.arguments, std::vector<std::string>{"crawl"});
  EXPECT_EQ(sched.task.hour, 8);
  EXPECT_EQ(sched.task.minute, 0);
  EXPECT_EQ(sched.task.description, "Plumaro");

  {
    // The block closes this connection before create_daily_schedule() opens the same file to look
    // up the old name.
    SQLite::Database db(s.db_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE scheduler_name (scheduler_name TEXT)");
    db.exec("INSERT INTO scheduler_name VALUES ('Plumaro_old')");
  }
  // Cleared so that the log below holds the second call alone. The older name from the table is
  // expected first, then the fixed one, then the registration.
  sched.log.clear();
  sched.ok = false;
  EXPECT_FALSE(create_daily_schedule(sched, s));
  EXPECT_EQ(sched.log, (std::vector<std::string>{"remove Plumaro_old", "remove Plumaro_ranking",
                                                 "register Plumaro_daily"}));
}

// A system installation's crawl runs the packaged program, in the user's folder, with the user's
// settings.
TEST(DailySchedule, ASystemInstallationSchedulesThePackagedProgram) {
  TempDir dir;
  InstallSettings s;
  // Program and install folder both point to the user's data here, so the expected usr/bin/plumaro
  // can only be worked out from shipped_folder.
  s.program_folder = s.install_folder = dir / "data";
  s.shipped_folder = dir / "usr" / "share" / "plumaro";
  write_file(s.shipped_folder / "installed", "");
  s.source = dir / "config" / "plumaro.toml";
  write_file(s.source, "");
  fs::create_directories(s.data_folder());
  FakeScheduler sched;
  ASSERT_TRUE(create_daily_schedule(sched, s));
  EXPECT_EQ(sched.task.program, dir / "usr" / "bin" / "plumaro");
  EXPECT_EQ(sched.task.working_directory, dir / "data");
  // The settings file lies outside the working directory, so the scheduled start has to be told
  // its path.
  EXPECT_EQ(
      sched.task.environment,
      (std::vector<std::pair<std::string, std::string>>{{"PLUMARO_CONFIG", s.source.string()}}));
}

// The ranking store with the given (keyword, last_check) rows and an explorer program that
// records its start (its folder and arguments).
struct RankingFixture {
  // Declared before `scope`, so it is destroyed after it: the settings that point into the folder
  // are gone before the folder is.
  TempDir dir;
  // Optional because the settings are put together in the constructor's body and installed only
  // then.
  std::optional<plumaro::testing::ScopedSettings> scope;
  RankingFixture(const std::vector<std::pair<std::string, std::string>>& keywords,
                 bool with_program = true) {
    InstallSettings s;
    s.program_folder = s.install_folder = dir.path();
    s.explorer_folder = dir / "plumaro_explorer";
    fs::create_directories(s.explorer_folder / "data");
    scope.emplace(s);
    SQLite::Database db(s.seldb_path().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE search_keyword (date TEXT, keyword TEXT, last_check TEXT)");
    for (const auto& [k, last] : keywords) {
      SQLite::Statement q(db, "INSERT INTO search_keyword VALUES ('2026-01-01', ?, ?)");
      q.bind(1, k);
      // The text "null" in a test row stands for SQL NULL, which bind() without a value writes. An
      // empty string is stored as empty text, so the two kinds of missing check date are tested
      // apart.
      if (last == "null")
        q.bind(2);
      else
        q.bind(2, last);
      q.exec();
    }
    if (with_program) {
      const fs::path prog = s.explorer_folder / keywords::kExplorerProgram;
      // The script writes its working directory and its arguments to `started` in that directory.
      // It needs the execute bit set below, or the explorer could not be started.
      write_file(prog, "#!/bin/sh\necho \"$(pwd) $*\" > started\n");
      ::chmod(prog.c_str(), 0755);
    }
  }
  fs::path started() const { return dir / "plumaro_explorer" / "started"; }
};

TEST(RankingStart, StartsTheExplorerOnlyWhenAKeywordIsDueToday) {
  // With the day fixed, rows dated 2026-03-10 count as checked today and 2026-03-09 as due,
  // whatever day the test runs.
  clock::ScopedPin pin("2026-03-10 09:00:00");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> keywords;
    bool starts;
  } cases[] = {
      {"no keyword tracked", {}, false},
      {"all checked today", {{"텀블러", "2026-03-10"}, {"물병", "2026-03-10"}}, false},
      {"one checked yesterday", {{"텀블러", "2026-03-10"}, {"물병", "2026-03-09"}}, true},
      {"one never checked", {{"텀블러", ""}}, true},
      {"one without a check value", {{"텀블러", "null"}}, true},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so a `started` file left by an earlier case cannot be taken for
    // this one's.
    RankingFixture f(c.keywords);
    keyword_ranking_auto();
    if (c.starts) {
      // The shell creates the file before it writes the folder into it: wait for the line. The
      // explorer is asked for the notice of its end, which the ranking page promises.
      const std::string line = (f.dir / "plumaro_explorer").string() + " --home " +
                               f.dir.path().string() + " --notify\n";
      EXPECT_TRUE(wait_for([&] { return plumaro::testing::read_file(f.started()) == line; }))
          << c.what << ": " << plumaro::testing::read_file(f.started());
    } else {
      EXPECT_FALSE(fs::exists(f.started())) << c.what;
    }
  }
}

TEST(RankingStart, IgnoresAMissingStoreOrProgram) {
  // One keyword is due, so the ranking start really gets to the absent program instead of ending
  // early for lack of work.
  RankingFixture f({{"텀블러", ""}}, /*with_program=*/false);
  EXPECT_EQ(keywords::start_explorer(), keywords::ExplorerStart::failed);
  EXPECT_NO_THROW(keyword_ranking_auto());
  InstallSettings s = settings();
  // Now the whole explorer folder is absent, and with it the store that lists the keywords.
  s.explorer_folder = f.dir / "nowhere";
  f.scope->replace(s);
  EXPECT_NO_THROW(keyword_ranking_auto());
}

TEST(SigningKey, GeneratedOnceAndStoredInTheSettings) {
  TempDir dir;
  write_file(dir / "plumaro.toml", "[paths]\nprogram_folder = \"home\"\n");
  InstallSettings s = load_settings(dir / "plumaro.toml");
  ASSERT_TRUE(s.session_signing_key.empty());
  const std::string key = ensure_signing_key(s);
  EXPECT_EQ(key.size(), 16u);
  // Read again from disk, which proves that the key was written to the file and not just into `s`.
  InstallSettings again = load_settings(dir / "plumaro.toml");
  EXPECT_EQ(again.session_signing_key, s.session_signing_key);
  // A stored key is turned back into the same bytes and not replaced.
  EXPECT_EQ(ensure_signing_key(again), key);
  EXPECT_EQ(again.program_folder, dir / "home");  // the rest of the file is kept
}

}  // namespace
}  // namespace plumaro::app
