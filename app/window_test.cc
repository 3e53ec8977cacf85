// The program's window under a virtual display: size, title, minimum size, first pages (which
// pass the server's same-origin check), closing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/testing/testing.h"
#include "platform/testing/virtual_display.h"
#include "store/db.h"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace plumaro::app {
namespace {
namespace fs = std::filesystem;
using plumaro::testing::run_command;
using plumaro::testing::TempDir;
using plumaro::testing::wait_for;
using plumaro::testing::write_file;

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const fs::path& out) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    (void)f;
    ::dup2(1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Ends a started process group at the end of the test, however the test ends.
struct Reaper {
  pid_t pid = -1;
  int sig = SIGKILL;
  ~Reaper() {
    if (pid <= 0) return;
    int status;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(-pid, sig);
      ::waitpid(pid, &status, 0);
    }
  }
};

struct Geometry {
  int width = 0, height = 0;
};

Geometry geometry(const std::string& display, const std::string& window) {
  std::string out;
  run_command(
      "DISPLAY=" + display + " xdotool getwindowgeometry --shell " + window + " 2>/dev/null", &out);
  Geometry g;
  auto field = [&](const std::string& name) {
    auto pos = out.find(name + "=");
    return pos == std::string::npos ? 0 : std::atoi(out.c_str() + pos + name.size() + 1);
  };
  g.width = field("WIDTH");
  g.height = field("HEIGHT");
  return g;
}

// Asks the window to close as a window manager would (WM_DELETE_WINDOW).
void request_close(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

// Each test starts an X server of its own: the server picks a free display number itself, so
// tests running side by side never meet on one.
bool window_tools() {
  return run_command("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") == 0;
}

// The program's settings in `dir`, and stand-ins for the task tools: the start page registers the
// daily task, and the user's real crontab and timers stay untouched.
void write_installation(const fs::path& dir) {
  write_file(dir / "plumaro.toml",
             "[paths]\nprogram_folder = \"" + (dir / "home").string() +
                 "\"\n[session]\nsigning_key = \"00112233445566778899aabbccddeeff\"\n");
  fs::create_directories(dir / "home");
  for (const char* tool : {"crontab", "systemctl"}) {
    write_file(dir / "fakebin" / tool, "#!/bin/sh\nexit 1\n");
    fs::permissions(dir / "fakebin" / tool, fs::perms::owner_all);
  }
}

std::vector<std::string> installation_env(const fs::path& dir, const std::string& display) {
  return {"DISPLAY=" + display, "PATH=" + (dir / "fakebin").string() + ":" + std::getenv("PATH"),
          "PLUMARO_CONFIG=" + (dir / "plumaro.toml").string(), "HOME=" + dir.string(),
          "XDG_CONFIG_HOME=" + (dir / "config").string()};
}

// The id of the program's visible window, waited for; empty when none showed.
std::string find_window(const std::string& display) {
  std::string window;
  wait_for(
      [&] {
        std::string out;
        // Only the window ids of standard output: xdotool also reports passing X errors.
        run_command("DISPLAY=" + display +
                        " xdotool search --onlyvisible --name '^Plumaro - 5.01$' 2>/dev/null",
                    &out);
        window = out.substr(0, out.find('\n'));
        return !window.empty() && window.find_first_not_of("0123456789") == std::string::npos;
      },
      std::chrono::seconds(30));
  return window.find_first_not_of("0123456789") == std::string::npos ? window : std::string();
}

TEST(Window, OpensAtItsSizeShowsTheStartPageKeepsItsMinimumAndEndsTheProgramWhenClosed) {
  TempDir dir;
  if (!window_tools()) GTEST_SKIP() << "Xvfb or xdotool missing";
  plumaro::testing::VirtualDisplay x;
  ASSERT_TRUE(x.ok());
  const std::string& display = x.name();
  const fs::path bin = plumaro::testing::build_dir() / "bin";
  write_installation(dir.path());
  Reaper app_guard{
      spawn({(bin / "plumaro").string()}, installation_env(dir.path(), display), dir / "app.out")};
  const pid_t app = app_guard.pid;

  const std::string window = find_window(display);
  ASSERT_FALSE(window.empty());
  // The window is found as soon as it has its title; its size settles when it is mapped.
  Geometry g;
  EXPECT_TRUE(wait_for(
      [&] {
        g = geometry(display, window);
        return g.width == 1550 && g.height == 1000;
      },
      std::chrono::seconds(20)))
      << g.width << "x" << g.height;

  // The first pages render: wait until the screen shows more than a blank surface, and keep
  // the picture for people to look at.
  const fs::path shot = plumaro::testing::build_dir() / "window.png";
  EXPECT_TRUE(wait_for(
      [&] {
        std::string colours;
        run_command("DISPLAY=" + display + " import -window root '" + shot.string() +
                        "' && convert '" + shot.string() + "' -format %k info:",
                    &colours);
        return std::atoi(colours.c_str()) > 200;
      },
      std::chrono::seconds(30)));

  // The start page moves on to the update check by itself; that navigation changes state, so it
  // passes only with the same-origin headers the web view sends. Without a service address the
  // check fails, which the log shows.
  EXPECT_TRUE(wait_for(
      [&] {
        return plumaro::testing::read_file(dir / "app.out").find("update failed") !=
               std::string::npos;
      },
      std::chrono::seconds(20)));

  run_command("DISPLAY=" + display + " xdotool windowsize " + window + " 800 600");
  EXPECT_TRUE(wait_for([&] {
    Geometry small = geometry(display, window);
    return small.width == 1500 && small.height == 1000;
  }));

  request_close(display, std::stoul(window));
  int status = -1;
  const bool ended =
      wait_for([&] { return ::waitpid(app, &status, WNOHANG) == app; }, std::chrono::seconds(15));
  ASSERT_TRUE(ended) << "the program kept running after its window was closed";
  app_guard.pid = -1;
  const std::string log = plumaro::testing::read_file(dir / "app.out");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
}

// The window opens before the stores are ready and says what start-up does; a start-up that
// fails says why in the window, which stays until closed. A write lock held by another connection
// stops the building of a missing index (of a table with rows) until the busy timeout ends it.
TEST(Window, ShowsStartUpsStepsAndWhyItFailedBeforeAnythingIsServed) {
  TempDir dir;
  if (!window_tools()) GTEST_SKIP() << "Xvfb or xdotool missing";
  plumaro::testing::VirtualDisplay x;
  ASSERT_TRUE(x.ok());
  const fs::path bin = plumaro::testing::build_dir() / "bin";
  write_installation(dir.path());
  ASSERT_EQ(run_command("PLUMARO_CONFIG='" + (dir / "plumaro.toml").string() + "' '" +
                        (bin / "plumaroctl").string() + "' init >/dev/null 2>&1"),
            0);
  const fs::path db = dir / "home" / "data" / "db.db";
  SQLite::Database holder(db.string(), SQLite::OPEN_READWRITE);
  holder.exec("DROP INDEX idx_total_account_date");
  holder.exec("INSERT INTO total (account, orderdate, optcode) VALUES ('a', '2026-12-01', 'o1')");
  holder.exec("BEGIN IMMEDIATE");  // held until the test ends

  const auto started = std::chrono::steady_clock::now();
  Reaper app_guard{
      spawn({(bin / "plumaro").string()}, installation_env(dir.path(), x.name()), dir / "app.out")};
  const pid_t app = app_guard.pid;
  const std::string window = find_window(x.name());
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(wait_for(
      [&] {
        return plumaro::testing::read_file(dir / "app.out").find("start-up failed") !=
               std::string::npos;
      },
      std::chrono::seconds(20)));
  // It waited for the other writer before giving up (lower bound only).
  EXPECT_GE(std::chrono::steady_clock::now() - started,
            std::chrono::milliseconds(store::kBusyTimeoutMs - 500));
  const std::string out = plumaro::testing::read_file(dir / "app.out");
  EXPECT_NE(out.find("preparing: 색인 만들기: idx_total_account_date (db.db)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("database is locked"), std::string::npos) << out;
  EXPECT_EQ(out.find("serving on"), std::string::npos) << out;
  // The failure stays on screen until the seller closes the window.
  int status = -1;
  EXPECT_EQ(::waitpid(app, &status, WNOHANG), 0);
  request_close(x.name(), std::stoul(window));
  ASSERT_TRUE(
      wait_for([&] { return ::waitpid(app, &status, WNOHANG) == app; }, std::chrono::seconds(15)));
  app_guard.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

}  // namespace
}  // namespace plumaro::app
