// The summary window of the scheduled collection: a small frameless window that slides up in the
// lower right corner with yesterday's sales, margin and ROAS, and a button that opens the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plumaro::platform {

// Yesterday's figures as the window writes them (thousands separators; a fractional ROAS keeps
// its decimals).
struct SummaryFigures {
  std::string orderamount, margin, roas;
  bool operator==(const SummaryFigures&) const = default;
};

// The three lines of the figures: "매출은 {orderamount}원이며," / "마진은 {margin}원입니다." /
// "광고효율은 {roas}%입니다.".
[[nodiscard]] std::vector<std::string> summary_lines(const SummaryFigures& figures);

enum class SummaryChoice {
  closed,        // the close mark
  open_program,  // "Plumaro 열기": the caller opens the main window
  not_shown,     // no display, or the window could not be built
};

// Shows the window and blocks the calling thread until one of its two clicks; it has no time-out.
// Plays static/assets/sound/alram.wav without waiting and uses the font of
// static/assets/font/Pretendard.otf when they exist. GTK runs on the calling thread for the time
// of the window, so no other thread may run GTK meanwhile.
[[nodiscard]] SummaryChoice show_custom_notification(const SummaryFigures& figures,
                                                     const std::filesystem::path& static_folder);

// Where the window ends its slide on a screen of this size: 10 pixels from the right edge, 50 above
// the bottom.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
[[nodiscard]] Point summary_window_position(int screen_width, int screen_height);

}  // namespace plumaro::platform
