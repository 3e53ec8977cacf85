// The main window: a native window with an embedded web view that shows the local web
// application (GTK 3 + WebKitGTK).
#pragma once

#include <string>

namespace plumaro::platform {

struct WindowOptions {
  std::string title;
  std::string url;
  int width = 1550;
  int height = 1000;
  int min_width = 1500;
  int min_height = 1000;
  std::string icon_file;  // optional
};

// True when a graphical display can be opened (initialises GTK on the calling thread, which
// must then be the one that calls run_window).
[[nodiscard]] bool display_available();

// Opens the window, loads `url` and runs the user-interface loop on the calling thread until the
// window is closed. Returns 0 after a normal close.
int run_window(const WindowOptions& options);

}  // namespace plumaro::platform
