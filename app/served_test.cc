// `plumaro` without a display, started as a user starts it: the address it prints is the only way
// in, a new start has a new key, the files it keeps are the user's alone whatever the umask, and
// a body over the limit is refused without being read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "common/testing/sim_process.h"
#include "common/testing/testing.h"
#include "store/backup.h"

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using plumaro::testing::build_dir;
using plumaro::testing::ChildProcess;
using plumaro::testing::TempDir;
using plumaro::testing::write_file;
using testing::Browser;
using testing::Reply;

// A program folder: its settings file names it as the program folder.
fs::path make_home(const TempDir& dir, const std::string& more_settings = "") {
  const fs::path settings = dir / "plumaro.toml";
  write_file(settings,
             "[paths]\nprogram_folder = \"" + dir.path().string() + "\"\n" + more_settings);
  return settings;
}

// `plumaro` serving the program folder of `settings`, started with `mask` as its umask.
class Plumaro {
 public:
  explicit Plumaro(const fs::path& settings, mode_t mask = 022)
      : previous_mask_(::umask(mask)),
        process_((build_dir() / "bin" / "plumaro").string(),
                 {{},
                  {{"PLUMARO_CONFIG", settings.string()},
                   {"PLUMARO_NO_SCHEDULE", "1"},
                   {"XDG_DATA_HOME", (settings.parent_path() / "xdg").string()}},
                  {"DISPLAY", "WAYLAND_DISPLAY"}},
                 [this](const std::string& line) {
                   lines_.push_back(line);
                   return testing::read_start_line(line, origin_, entry_);
                 }) {
    ::umask(previous_mask_);
  }
  const std::string& origin() const { return origin_; }
  const std::string& entry() const { return entry_; }
  const std::vector<std::string>& lines() const { return lines_; }
  // Peak resident memory of the process so far, in kB.
  long peak_kb() const {
    std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  }
  int port() const { return std::stoi(origin_.substr(origin_.rfind(':') + 1)); }

 private:
  mode_t previous_mask_;
  std::vector<std::string> lines_;
  std::string origin_, entry_;
  ChildProcess process_;
};

TEST(Served, PrintsTheAddressToOpenAndLetsInOnlyThroughIt) {
  TempDir dir;
  const fs::path settings = make_home(dir);
  std::string old_entry;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start");
    Plumaro p(settings);
    // The open line comes right after the serving line.
    ASSERT_GE(p.lines().size(), 2u);
    const auto& lines = p.lines();
    EXPECT_NE(lines[lines.size() - 2].find("serving on " + p.origin() + "/"), std::string::npos);
    EXPECT_TRUE(std::regex_match(
        lines.back(), std::regex("open http://127\\.0\\.0\\.1:[0-9]+/enter\\?key=[0-9a-f]{64}")))
        << lines.back();
    EXPECT_EQ(lines.back().rfind("open " + p.origin() + "/", 0), 0u);
    EXPECT_NE(p.entry(), old_entry);  // a new key per start

    // Another program on the machine, or the previous start's address.
    Browser stranger(p.origin(), "");
    EXPECT_EQ(stranger.get("/dashboard").status, 403);
    EXPECT_EQ(stranger.get("/api_ajax_prdlist", {{"Accept", "application/json"}}).status, 403);
    if (!old_entry.empty()) {
      const std::string old_key = old_entry.substr(old_entry.find("/enter"));
      EXPECT_EQ(stranger.open(old_key).status, 403);
    }
    // The user, with the printed address: in, then sent to sign in first.
    Browser user(p.origin(), p.entry());
    const Reply dashboard = user.get("/dashboard", {{"Accept", "text/html"}});
    EXPECT_EQ(dashboard.status, 302);
    EXPECT_EQ(dashboard.location, "/");
    EXPECT_EQ(user.get("/forgot_password").status, 200);
    old_entry = p.entry();
  }
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// What a start leaves: every folder of the seller's files 0700, every store file 0600.
TEST(Served, TheFilesItKeepsAreTheUsersAloneWhateverTheUmask) {
  struct Case {
    const char* what;
    mode_t mask;
    bool old_installation;  // an earlier version left the folders 0755 and the stores 0644
  } cases[] = {
      {"fresh, umask 022", 022, false},
      {"fresh, umask 000", 0, false},
      {"an older installation's open files", 022, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path settings = make_home(dir);
    const fs::path data = dir / "data", explorer_data = dir / "plumaro_explorer" / "data";
    if (c.old_installation) {
      { Plumaro first(settings); }
      write_file(data / "db.db-journal", "");
      for (const fs::path& folder : {data, explorer_data, dir / "downloaded_files"})
        fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
      for (const fs::path& file :
           {data / "db.db", data / "db.db-journal", explorer_data / "seldb.db"})
        fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
    }
    Plumaro p(settings, c.mask);
    // The server is up, so start-up has finished with the files.
    for (const fs::path& folder : {data, explorer_data, dir / "downloaded_files"})
      EXPECT_EQ(mode_of(folder), 0700u) << folder;
    for (const fs::path& store : {data / "db.db", explorer_data / "seldb.db"}) {
      EXPECT_EQ(mode_of(store), 0600u) << store;
      for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const fs::path companion = store.string() + suffix;
        if (fs::exists(companion)) {
          EXPECT_EQ(mode_of(companion), 0600u) << companion;
        }
      }
    }
  }
}

TEST(Served, ABodyOfAQuarterGigabyteIsRefusedUnreadAndTheServerGoesOn) {
  TempDir dir;
  Plumaro p(make_home(dir));
  Browser user(p.origin(), p.entry());
  ASSERT_EQ(user.get("/forgot_password").status, 200);
  const long before = p.peak_kb();
  ASSERT_GT(before, 0);
  for (const std::string& cookie : {std::string(), user.cookie_header()}) {
    SCOPED_TRACE(cookie.empty() ? "without the key" : "with the key");
    EXPECT_EQ(testing::post_announcing(p.port(), "/change_account", uint64_t{256} << 20,
                                       cookie.empty() ? "" : "Cookie: " + cookie + "\r\n"),
              "HTTP/1.1 413 Payload Too Large");
    EXPECT_EQ(user.get("/forgot_password").status, 200);
  }
  const long growth = p.peak_kb() - before;
  EXPECT_LT(growth, 8 * 1024) << "peak memory grew by " << growth << " kB";
}

// A damaged store is not opened: the start page says which file and what happened, and offers
// the newest backup; nothing else is served.
TEST(Served, ADamagedStoreIsShownOnTheStartPageWithTheNewestBackup) {
  for (const bool with_backup : {false, true}) {
    SCOPED_TRACE(with_backup ? "with a backup" : "without a backup");
    TempDir dir;
    const fs::path settings = make_home(dir);
    { Plumaro first(settings); }  // makes the stores
    std::string when;
    if (with_backup) {
      auto b = store::back_up(load_settings(settings));
      ASSERT_TRUE(b) << b.error();
      when = b->when;
    }
    const fs::path db = dir / "data" / "db.db";
    write_file(db, std::string(8192, 'x'));
    const std::string before = plumaro::testing::read_file(db);

    Plumaro p(settings);
    Browser user(p.origin(), p.entry());
    const Reply page = user.get("/", {{"Accept", "text/html"}});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("저장된 데이터를 열 수 없습니다"), std::string::npos);
    EXPECT_NE(page.body.find(db.string()), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("is damaged"), std::string::npos);
    if (with_backup) {
      EXPECT_NE(page.body.find("plumaroctl restore " + when), std::string::npos) << page.body;
    } else {
      EXPECT_NE(page.body.find("There is no backup"), std::string::npos) << page.body;
    }
    EXPECT_EQ(user.get("/dashboard", {{"Accept", "text/html"}}).status, 404);
    EXPECT_EQ(Browser(p.origin(), "").get("/").status, 403);  // still only with the key
    EXPECT_EQ(plumaro::testing::read_file(db), before);       // left as it was
  }
}

}  // namespace
}  // namespace plumaro::app
