// The code-entry window on a virtual X display: typing a code and pressing "확인" returns it, the
// countdown running out returns false, closing the window returns nothing, and a screenshot shows
// the layout (black window of 400 x 300 in the middle, white texts, red countdown).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "common/testing/testing.h"
#include "platform/code_entry.h"
#include "platform/testing/virtual_display.h"

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace plumaro::platform {
namespace {
using testing::DisplayEnvironment;

using Outcome = CodeEntryResult::Outcome;
const char* kTitle = "인증번호 입력";
const std::string kConvert = "/usr/bin/convert";

std::string run(const std::string& cmd) {
  std::string out;
  testing::run_command(cmd, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Waits for the window and returns its X id.
std::string window_id() {
  return run(std::string("timeout 20 xdotool search --sync --onlyvisible --name '") + kTitle +
             "' | head -1");
}

// Asks the window to close the way a window manager does when its frame's close button is used.
void close_by_frame(unsigned long id) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, id, False, NoEventMask, &ev);
  XFlush(d);
  XCloseDisplay(d);
}

class CodeEntryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DisplayEnvironment::display().ok()) GTEST_SKIP() << "Xvfb is not available";
  }
  testing::TempDir dir_;
};

TEST_F(CodeEntryWindowTest, TypedCodeIsReturnedAndLayoutMatches) {
  auto window = make_code_entry_window(dir_ / "static");
  std::promise<std::string> shot;
  std::thread user([&] {
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    run("xdotool windowfocus --sync " + id + " 2>/dev/null; sleep 0.3");
    run("xdotool type --delay 30 482913");
    std::string png = (dir_ / "window.png").string();
    run("import -window " + id + " " + png);
    shot.set_value(run("xdotool getwindowgeometry " + id));
    run("xdotool key Tab key space");
  });
  CodeEntryResult r = window->authorize_sms("010-****-5678");
  user.join();
  EXPECT_EQ(r.outcome, Outcome::entered);
  EXPECT_EQ(r.code, "482913");

  // The layout: 400 x 300, centred on the 1280 x 800 screen, black, white text, red countdown.
  std::string geometry = shot.get_future().get();
  EXPECT_NE(geometry.find("Geometry: 400x300"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Position: 440,250"), std::string::npos) << geometry;
  std::string png = (dir_ / "window.png").string();
  if (const char* keep = getenv("PLUMARO_KEEP_SCREENSHOT")) run("cp " + png + " " + keep);
  EXPECT_EQ(run(kConvert + " " + png + " -format '%wx%h' info:"), "400x300");
  EXPECT_EQ(run(kConvert + " " + png + " -format '%[pixel:p{3,296}]' info:"), "srgb(0,0,0)");
  auto share = [&](const std::string& fx, const std::string& crop) {
    return std::stod(run(kConvert + " " + png + " -crop " + crop + " -fx '" + fx +
                         "' -format '%[fx:mean]' info:"));
  };
  // Top band (title and phone lines): white text on black. Middle band: red countdown.
  EXPECT_GT(share("r>0.9&&g>0.9&&b>0.9", "400x60+0+0"), 0.005);
  EXPECT_GT(share("r>0.8&&g<0.3&&b<0.3", "400x40+0+55"), 0.002);
  EXPECT_EQ(share("r>0.8&&g<0.3&&b<0.3", "400x55+0+0"), 0.0);
}

TEST_F(CodeEntryWindowTest, CountdownRunningOutAnswersFalse) {
  auto window = make_code_entry_window(dir_ / "static", 2);
  auto start = std::chrono::steady_clock::now();
  CodeEntryResult r = window->authorize_sms("010-****-5678");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.outcome, Outcome::timed_out);
  // 2, 1, 0 are shown a second each; the answer comes one second after 0.
  EXPECT_GE(seconds, 2.9);
}

TEST_F(CodeEntryWindowTest, EmptyFieldConfirmedGivesEmptyCode) {
  auto window = make_code_entry_window(dir_ / "static");
  std::thread user([&] {
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    run("xdotool windowfocus --sync " + id + " 2>/dev/null; sleep 0.3; xdotool key Tab key space");
  });
  CodeEntryResult r = window->authorize_sms("010-****-5678");
  user.join();
  EXPECT_EQ(r.outcome, Outcome::entered);
  EXPECT_EQ(r.code, "");
}

TEST_F(CodeEntryWindowTest, ClosingTheWindowGivesNoAnswer) {
  auto window = make_code_entry_window(dir_ / "static");
  std::thread user([&] {
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    close_by_frame(std::stoul(id));
  });
  CodeEntryResult r = window->authorize_sms("010-****-5678");
  user.join();
  EXPECT_EQ(r.outcome, Outcome::closed);
  EXPECT_EQ(r.code, "");
}

TEST_F(CodeEntryWindowTest, WindowLoopOnAnotherThreadShowsItThere) {
  // As in window mode: the application's loop runs GTK on its thread, a collection routine on
  // another thread asks for the code and waits.
  std::promise<void> loop_running;
  GMainLoop* loop = nullptr;
  std::thread app([&] {
    GMainContext* ctx = g_main_context_default();
    ASSERT_TRUE(g_main_context_acquire(ctx));
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    loop = g_main_loop_new(ctx, FALSE);
    g_idle_add(
        [](gpointer p) -> gboolean {
          static_cast<std::promise<void>*>(p)->set_value();
          return G_SOURCE_REMOVE;
        },
        &loop_running);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    g_main_context_release(ctx);
  });
  loop_running.get_future().wait();

  std::thread user([&] {
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    run("xdotool windowfocus --sync " + id +
        " 2>/dev/null; sleep 0.3; xdotool type 7071; xdotool key Tab key space");
  });
  auto window = make_code_entry_window(dir_ / "static");
  CodeEntryResult r = window->authorize_sms("010-****-1111");
  user.join();
  EXPECT_EQ(r.outcome, Outcome::entered);
  EXPECT_EQ(r.code, "7071");
  g_main_loop_quit(loop);
  app.join();
}

TEST(CodeEntryAssets, MissingSoundAndFontAreSkipped) {
  testing::TempDir dir;
  EXPECT_FALSE(play_sound(dir / "static" / "assets" / "sound" / "notice.wav"));
  EXPECT_FALSE(register_pretendard(dir / "static" / "assets" / "font" / "Pretendard.otf"));
}

}  // namespace
}  // namespace plumaro::platform
