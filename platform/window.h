// The main window: a native window with an embedded web view that shows the local web
// application (GTK 3 + WebKitGTK).
#pragma once

#include <functional>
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

// Shows a page of its own (HTML, no address) in the window while the application gets ready.
using ShowPage = std::function<void(const std::string& html)>;
// Opens the window at once showing `waiting_html` and runs `prepare` on a thread of its own
// meanwhile: `prepare` may show other pages through the function it is given, and returns the
// address to load then, or an empty one to leave its last page shown (a start that failed).
// `options.url` is not used. Runs the user-interface loop until the window is closed and returns
// once `prepare` has returned too; 0 after a normal close.
int run_window(const WindowOptions& options, const std::string& waiting_html,
               const std::function<std::string(const ShowPage& show)>& prepare);

}  // namespace plumaro::platform
