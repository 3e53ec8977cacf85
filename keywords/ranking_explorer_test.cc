// plumaro-explorer against the simulated storefront: the ranks it records are the positions the
// storefront serves, the seller's own items (those of the catalogue) are marked, a second run the
// same day asks nothing, a run stopped or killed midway (by a signal, or at any of its SQL
// statements) leaves each keyword either fully ranked or untouched, a second explorer started
// beside a running one exits, the end of a run is told on the desktop with its count, and the page
// reader keeps to the organic results.
#include "keywords/ranking_explorer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/clock.h"
#include "common/http.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "keywords/rank_tracking.h"
#include "keywords/search_page.h"
#include "platform/testing/fake_notifier.h"
#include "store/db.h"
#include "store/store.h"

namespace plumaro::keywords {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using plumaro::testing::build_dir;
using plumaro::testing::TempDir;
using plumaro::testing::wait_for;

const std::vector<std::string> kKeywords = {"텀블러", "물병 500ml", "50%_할인"};
constexpr const char* kSeller = "wingseller01";

// A program folder whose settings point at a running sim, with a set-up store that tracks the
// three keywords and whose catalogue holds the options of kSeller that the storefront shows.
class Installation {
 public:
  Installation() : sim_({"--settings", (dir_ / "plumaro.toml").string()}) {
    std::ofstream(dir_ / "plumaro.toml", std::ios::app)
        << "[paths]\nprogram_folder = \"" << (dir_ / "home").string() << "\"\n";
    settings_ = load_settings(dir_ / "plumaro.toml");
    scope_.emplace(settings_);
    (void)store::setup(settings_);
    for (const auto& k : kKeywords) EXPECT_TRUE(add_keyword(k).ok());
    auto db = store::db_conn();
    SQLite::Statement q(db,
                        "INSERT OR IGNORE INTO optlist (account, optcode, prdcode, dispcode, "
                        "dispname) VALUES (?, ?, ?, ?, ?)");
    for (const auto& k : kKeywords)
      for (const auto& l : truth(k)) {
        if (l["seller"] != kSeller) continue;
        q.bind(1, kSeller);
        q.bind(2, l["optcode"].get<std::string>());
        q.bind(3, l["prdcode"].get<std::string>());
        q.bind(4, l["dispcode"].get<std::string>());
        q.bind(5, l["name"].get<std::string>());
        q.exec();
        q.reset();
      }
  }

  // The storefront's true organic results of a keyword today.
  json truth(const std::string& keyword) const {
    return json::parse(
        http::get(sim_.address("storefront") + "/sim/search_truth?q=" + http::url_encode(keyword))
            .body);
  }
  int searches() const {
    int n = 0;
    for (const auto& e : json::parse(sim_.control_get("received?party=storefront")))
      n += e.value("event", "") == "search";
    return n;
  }

  std::string command(const std::string& extra = "") const {
    return "'" + (build_dir() / "bin" / "plumaro-explorer").string() + "' --config '" +
           (dir_ / "plumaro.toml").string() + "' --home '" + (dir_ / "home").string() + "' " +
           extra;
  }
  int run(const std::string& extra = "", std::string* out = nullptr) const {
    const int status = plumaro::testing::run_command(command(extra) + " 2>&1", out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Starts the explorer as a child (so that a signal reaches it, not a shell) with its output in
  // `log`.
  pid_t start(int pace_ms, const fs::path& log) const {
    const std::string exe = (build_dir() / "bin" / "plumaro-explorer").string();
    const std::string config = (dir_ / "plumaro.toml").string(), home = (dir_ / "home").string();
    const std::string pace = std::to_string(pace_ms);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      execl(exe.c_str(), exe.c_str(), "--config", config.c_str(), "--home", home.c_str(),
            "--pace-ms", pace.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  // Rows of a keyword today as the truth's fields, in rank order.
  json recorded(const std::string& keyword) const {
    auto db = store::db_con();
    SQLite::Statement q(db,
                        "SELECT rank, page, prdcode, optcode, dispcode, dispname, deltype, price, "
                        "rating, rating_cnt, link, thumb, mine FROM rankings "
                        "WHERE keyword = ? AND date = ? ORDER BY rank");
    q.bind(1, keyword);
    q.bind(2, clock::today());
    json out = json::array();
    const std::string base = sim_.address("storefront");
    while (q.executeStep()) {
      const std::string link = q.getColumn(10).getString(), thumb = q.getColumn(11).getString();
      out.push_back({{"rank", q.getColumn(0).getInt()},
                     {"page", q.getColumn(1).getInt()},
                     {"prdcode", q.getColumn(2).getString()},
                     {"optcode", q.getColumn(3).getString()},
                     {"dispcode", q.getColumn(4).getString()},
                     {"name", q.getColumn(5).getString()},
                     {"jet", q.getColumn(6).getString() == "jet"},
                     {"price", q.getColumn(7).getInt64()},
                     {"rating", q.getColumn(8).getInt()},
                     {"rating_cnt", q.getColumn(9).getInt64()},
                     {"link", link.starts_with(base) ? link.substr(base.size()) : link},
                     {"thumb", thumb.starts_with(base) ? thumb.substr(base.size()) : thumb},
                     {"mine", q.getColumn(12).getString() == "1"}});
    }
    return out;
  }
  // What the explorer should record: the truth, with the seller's items marked and only their
  // product codes known.
  json expected(const std::string& keyword) const {
    json out = json::array();
    for (auto l : truth(keyword)) {
      const bool mine = l["seller"] == kSeller;
      l["mine"] = mine;
      if (!mine) l["prdcode"] = "";
      l.erase("seller");
      out.push_back(l);
    }
    return out;
  }
  std::map<std::string, std::string> last_checks() const {
    std::map<std::string, std::string> out;
    const json list = *rank_keyword();
    for (const auto& k : list) out[k["name"]] = k["last_check"];
    return out;
  }
  // Keywords whose day is written, checking that no keyword has half of it: rows without its
  // last_check, or its last_check without rows.
  int complete_days() const {
    int done = 0;
    for (const auto& [keyword, last] : last_checks()) {
      const bool rows = !recorded(keyword).empty();
      EXPECT_EQ(rows, last == clock::today()) << keyword;
      done += rows;
    }
    return done;
  }
  const fs::path& dir() const { return dir_.path(); }
  fs::path seldb() const { return settings_.seldb_path(); }

 private:
  TempDir dir_;
  plumaro::testing::SimProcess sim_;
  InstallSettings settings_;
  std::optional<plumaro::testing::ScopedSettings> scope_;
};

void reap(pid_t pid) {
  ASSERT_TRUE(wait_for([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }));
}

TEST(RankingExplorer, RecordsTheStorefrontsPositionsAndMarksTheSellersItemsOncePerDay) {
  Installation inst;
  std::string out;
  ASSERT_EQ(inst.run("", &out), 0) << out;
  int mine = 0;
  for (const auto& k : kKeywords) {
    SCOPED_TRACE(k);
    const json expected = inst.expected(k);
    ASSERT_GT(expected.size(), 36u) << "the search spans pages";
    EXPECT_EQ(inst.recorded(k), expected);
    for (const auto& l : expected) mine += l["mine"].get<bool>();
    EXPECT_EQ(inst.last_checks()[k], clock::today());
  }
  EXPECT_GT(mine, 0) << "the seller's items are among the results";
  for (const auto& k : kKeywords) {
    const json recorded = inst.recorded(k);
    for (const auto& l : inst.truth(k)) {
      if (l["seller"] != "wingseller02") continue;
      EXPECT_FALSE(recorded[l["rank"].get<int>() - 1]["mine"].get<bool>())
          << "another account's item is not the seller's";
    }
  }

  // A second run the same day has nothing to do and asks the storefront nothing.
  const int searches = inst.searches();
  ASSERT_EQ(inst.run("", &out), 0) << out;
  EXPECT_EQ(inst.searches(), searches);
  EXPECT_THAT(out, ::testing::HasSubstr("done: 0 keywords ranked"));
}

TEST(RankingExplorer, AStopOrKillMidwayLeavesNoHalfDayAndTheNextRunCompletesIt) {
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig == SIGKILL ? "killed" : "stopped");
    Installation inst;
    // Slow pages, so that the signal lands while a keyword is being searched.
    const pid_t pid = inst.start(150, inst.dir() / "explorer.log");
    ASSERT_TRUE(wait_for([&] { return inst.complete_days() >= 1; })) << "first keyword ranked";
    const int seen = inst.searches();
    ASSERT_TRUE(wait_for([&] { return inst.searches() > seen; })) << "second keyword started";
    kill(pid, sig);
    reap(pid);
    const int done = inst.complete_days();
    EXPECT_GE(done, 1);
    EXPECT_LT(done, 3) << "the run ended before the last keyword";

    std::string out;
    ASSERT_EQ(inst.run("", &out), 0) << out;
    EXPECT_EQ(inst.complete_days(), 3);
    for (const auto& k : kKeywords) EXPECT_EQ(inst.recorded(k), inst.expected(k)) << k;
  }
}

// Killed as any of its SQL statements starts (PLUMARO_KILL_AT_STATEMENT, store/fault_points.h),
// at points spread over a whole run and at its last statements (the last keyword's commit among
// them): the ranking store passes the integrity check, each keyword is fully ranked or untouched,
// and the next run completes the day.
TEST(RankingExplorer, KilledAtAnyStatementEachKeywordIsWholeOrUntouched) {
  Installation inst;
  const fs::path saved = inst.dir() / "before.db";
  fs::copy_file(inst.seldb(), saved);
  auto put_back = [&] {
    std::error_code ec;
    fs::remove(inst.seldb().string() + "-journal", ec);
    fs::copy_file(saved, inst.seldb(), fs::copy_options::overwrite_existing);
  };
  long total = 0;
  {
    ::setenv("PLUMARO_STATEMENT_COUNT_FILE", (inst.dir() / "count").c_str(), 1);
    std::string out;
    const int rc = inst.run("", &out);
    ::unsetenv("PLUMARO_STATEMENT_COUNT_FILE");
    ASSERT_EQ(rc, 0) << out;
    total = std::stol(plumaro::testing::read_file(inst.dir() / "count"));
  }
  ASSERT_EQ(inst.complete_days(), 3);
  std::vector<long> points;
  for (int i = 1; i <= 4; ++i) points.push_back(std::max(1L, total * i / 5));
  for (long k : {total - 2, total - 1, total}) points.push_back(k);
  for (long k : points) {
    SCOPED_TRACE("killed as statement " + std::to_string(k) + " of " + std::to_string(total) +
                 " started");
    put_back();
    ASSERT_EQ(inst.complete_days(), 0);
    ::setenv("PLUMARO_KILL_AT_STATEMENT", std::to_string(k).c_str(), 1);
    std::string out;
    const int status = plumaro::testing::run_command(inst.command() + " 2>&1", &out);
    ::unsetenv("PLUMARO_KILL_AT_STATEMENT");
    // The shell either runs it as a child (and says 128 + the signal) or becomes it.
    ASSERT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGKILL) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        << out;
    {
      SQLite::Database db(inst.seldb().string(), SQLite::OPEN_READWRITE);  // rolls back a journal
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    (void)inst.complete_days();  // checks each keyword for half a day
    ASSERT_EQ(inst.run("", &out), 0) << out;
    EXPECT_EQ(inst.complete_days(), 3);
    for (const auto& kw : kKeywords) EXPECT_EQ(inst.recorded(kw), inst.expected(kw)) << kw;
  }
}

TEST(RankingExplorer, ASecondExplorerExitsWhileOneRuns) {
  Installation inst;
  const pid_t first = inst.start(100, inst.dir() / "first.log");
  ASSERT_TRUE(wait_for([&] { return inst.searches() > 0; }));
  std::string out;
  EXPECT_EQ(inst.run("--pace-ms 0", &out), 0);
  EXPECT_THAT(out, ::testing::HasSubstr("another explorer is running"));
  reap(first);
  EXPECT_EQ(inst.complete_days(), 3) << "the first one finished the work";
  EXPECT_FALSE(ExplorerLock(settings().seldb_path()).busy()) << "the lock went with it";
}

TEST(RankingExplorer, TellsTheDesktopHowManyKeywordsItRankedWhenARunEnds) {
  Installation inst;
  platform::testing::FakeNotifier notifier;
  ExplorerOptions o;
  o.storefront = settings().storefront_base_url;
  o.seldb = settings().seldb_path();
  o.catalogue = settings().db_path();
  o.notifier = &notifier;
  const auto done = run_explorer(o);
  ASSERT_TRUE(done.ok()) << done.failure().text();
  EXPECT_EQ(done->ranked, 3);
  EXPECT_EQ(
      notifier.texts(),
      std::vector<std::string>{"키워드 순위 검색이 끝났습니다. 3개 키워드의 순위를 기록했습니다."});
  // Nothing left to rank today: that run ends without a notice.
  ASSERT_TRUE(run_explorer(o).ok());
  EXPECT_EQ(notifier.texts().size(), 1u);
}

TEST(RankingExplorer, TheEndNoticeSaysWhatIsLeftForTheNextRun) {
  struct Case {
    ExplorerSummary summary;
    const char* text;
  } cases[] = {
      {{0, {"a: 503", "b: 503"}, false},
       "키워드 순위 검색이 끝났습니다. 0개 키워드의 순위를 기록했습니다. 2개 키워드는 검색하지 "
       "못해 다음 검색 때 다시 시도합니다."},
      {{1, {}, true},
       "키워드 순위 검색이 끝났습니다. 1개 키워드의 순위를 기록했습니다. 검색이 중간에 멈춰 남은 "
       "키워드는 다음 검색 때 이어서 합니다."},
  };
  for (const Case& c : cases) EXPECT_EQ(run_end_message(c.summary), c.text);
}

TEST(SearchPage, ReadsTheOrganicResultsInOrderAndRefusesAPageWithoutResults) {
  const std::string page =
      "<ul id=\"productList\">"
      "<li class=\"search-product search-product__ad-badge\" data-product-id=\"9\" "
      "data-vendor-item-id=\"99\"><a href=\"/vp/products/9\"><div "
      "class=\"name\">광고</div></a></li>"
      "<li class=\"search-product\" data-product-id=\"1\" data-vendor-item-id=\"11\">"
      "<a class=\"search-product-link\" href=\"/vp/products/1?itemId=1&amp;vendorItemId=11\">"
      "<img class=\"search-product-wrap-img\" src=\"/thumbnails/1.svg\" alt=\"\">"
      "<div class=\"name\">&lt;b&gt;컵&lt;/b&gt; &amp; 뚜껑, 1개</div>"
      "<strong class=\"price-value\">12,900</strong><span class=\"badge rocket\">로켓배송</span>"
      "<em class=\"rating\">4</em><span class=\"rating-total-count\">(1,234)</span></a></li>"
      "<li class=\"search-product\" data-product-id=\"2\" data-vendor-item-id=\"22\">"
      "<a href=\"https://cdn.example/p/2\"><div class=\"name\">물병</div>"
      "<strong class=\"price-value\">900</strong></a></li>"
      "</ul><a class=\"btn-next\" href=\"?page=2\">다음</a>";
  const auto parsed = parse_search_page(page, "http://store.test/");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  ASSERT_EQ(parsed->items.size(), 2u);
  const SearchItem& a = parsed->items[0];
  EXPECT_EQ(a.optcode, "11");
  EXPECT_EQ(a.dispcode, "1");
  EXPECT_EQ(a.name, "<b>컵</b> & 뚜껑, 1개");
  EXPECT_EQ(a.link, "http://store.test/vp/products/1?itemId=1&vendorItemId=11");
  EXPECT_EQ(a.thumb, "http://store.test/thumbnails/1.svg");
  EXPECT_TRUE(a.jet);
  EXPECT_EQ(a.price, 12900);
  EXPECT_EQ(a.rating, 4);
  EXPECT_EQ(a.rating_cnt, 1234);
  const SearchItem& b = parsed->items[1];
  EXPECT_EQ(b.link, "https://cdn.example/p/2");
  EXPECT_FALSE(b.jet);
  EXPECT_EQ(b.rating_cnt, 0);
  EXPECT_TRUE(parsed->has_next);

  EXPECT_FALSE(parse_search_page("<html><body>잠시 후 다시 시도해 주세요</body></html>", "x").ok());
  EXPECT_FALSE(parse_search_page("<ul id=\"productList\"><li class=\"search-product\">"
                                 "<div class=\"name\">code missing</div></li></ul>",
                                 "x")
                   .ok());
  const auto last = parse_search_page("<ul id=\"productList\"></ul>", "x");
  ASSERT_TRUE(last.ok());
  EXPECT_TRUE(last->items.empty());
  EXPECT_FALSE(last->has_next);
}

}  // namespace
}  // namespace plumaro::keywords
