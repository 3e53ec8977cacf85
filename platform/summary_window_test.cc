// The summary window on a virtual X display: it slides up to its corner, shows the figures on
// white with the blue button (darker under the pointer), and each of its two clicks answers its
// own choice; the layout's texts and position.
#include "platform/summary_window.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/testing/testing.h"
#include "platform/testing/virtual_display.h"

namespace plumaro::platform {
namespace {
using plumaro::testing::DisplayEnvironment;

const std::string kConvert = "/usr/bin/convert";
const SummaryFigures kFigures{"1,234,567", "-5,000", "250.5"};

std::string run(const std::string& cmd) {
  std::string out;
  plumaro::testing::run_command(cmd, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(SummaryWindowLayout, TextsAndCorner) {
  EXPECT_EQ(summary_lines(kFigures),
            (std::vector<std::string>{"매출은 1,234,567원이며,", "마진은 -5,000원입니다.",
                                      "광고효율은 250.5%입니다."}));
  EXPECT_EQ(summary_window_position(1920, 1080), (Point{1550, 770}));
  EXPECT_EQ(summary_window_position(1280, 800), (Point{910, 490}));
}

class SummaryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DisplayEnvironment::display().ok()) GTEST_SKIP() << "Xvfb is not available";
  }

  // Waits until the window has ended its slide and returns its X id.
  static std::string settled_window() {
    std::string id =
        run("timeout 20 xdotool search --sync --onlyvisible --name '^Plumaro$' | head -1");
    if (id.empty()) return id;
    for (int i = 0; i < 100; ++i) {
      if (run("xdotool getwindowgeometry " + id).find("Position: 910,490") != std::string::npos)
        return id;
      usleep(50'000);
    }
    return id;
  }

  std::string pixel(const std::string& png, int x, int y) {
    return run(kConvert + " " + png + " -format '%[pixel:p{" + std::to_string(x) + "," +
               std::to_string(y) + "}]' info:");
  }

  plumaro::testing::TempDir dir_;
};

TEST_F(SummaryWindowTest, SlidesToTheCornerShowsTheFiguresAndTheButtonOpensTheProgram) {
  std::promise<std::string> geometry;
  std::thread user([&] {
    const std::string id = settled_window();
    if (id.empty()) {
      geometry.set_value("no window");
      return;
    }
    geometry.set_value(run("xdotool getwindowgeometry " + id));
    run("import -window " + id + " " + (dir_ / "plain.png").string());
    run("xdotool mousemove --window " + id + " 110 222; sleep 0.3");
    run("import -window " + id + " " + (dir_ / "hover.png").string());
    run("xdotool click 1");
  });
  const SummaryChoice choice = show_custom_notification(kFigures, dir_ / "static");
  user.join();
  EXPECT_EQ(choice, SummaryChoice::open_program);

  // 360 x 260 at (1280 - 370, 800 - 310).
  const std::string g = geometry.get_future().get();
  EXPECT_NE(g.find("Position: 910,490"), std::string::npos) << g;
  EXPECT_NE(g.find("Geometry: 360x260"), std::string::npos) << g;
  const std::string plain = (dir_ / "plain.png").string();
  if (const char* keep = getenv("PLUMARO_KEEP_SCREENSHOT")) run("cp " + plain + " " + keep);
  EXPECT_EQ(pixel(plain, 5, 100), "srgb(255,255,255)");
  EXPECT_EQ(pixel(plain, 110, 222), "srgb(0,120,215)");
  EXPECT_EQ(pixel(dir_ / "hover.png", 110, 222), "srgb(0,90,158)");
  // Dark text in the title band and in the figures' band, none below the button.
  auto dark = [&](const std::string& crop) {
    return std::stod(run(kConvert + " " + plain + " -crop " + crop +
                         " -fx 'r<0.3&&g<0.3&&b<0.3' -format '%[fx:mean]' info:"));
  };
  EXPECT_GT(dark("200x20+80+20"), 0.01);
  EXPECT_GT(dark("300x60+30+100"), 0.01);
  EXPECT_EQ(dark("360x12+0+248"), 0.0);
}

TEST_F(SummaryWindowTest, TheCloseMarkClosesIt) {
  std::thread user([&] {
    const std::string id = settled_window();
    if (!id.empty()) run("xdotool mousemove --window " + id + " 340 20 click 1");
  });
  const SummaryChoice choice = show_custom_notification(kFigures, dir_ / "static");
  user.join();
  EXPECT_EQ(choice, SummaryChoice::closed);
}

}  // namespace
}  // namespace plumaro::platform
