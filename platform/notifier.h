// Desktop notifications: the one-line toast that tells the user a long run has ended.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace plumaro::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a notification titled "Plumaro" with `text` for 5 seconds and returns once it is gone.
  // Blocks: callers run it on a short-lived thread of its own. Failures are silent.
  virtual void send_window_message(const std::string& text) = 0;
};

// libnotify; `icon` may be missing (the notification then has none).
std::unique_ptr<Notifier> desktop_notifier(const std::filesystem::path& icon);

}  // namespace plumaro::platform
