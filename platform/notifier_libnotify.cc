#include <libnotify/notify.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/notifier.h"

namespace plumaro::platform {
namespace {

constexpr int kShowMs = 5000;

class LibnotifyNotifier : public Notifier {
 public:
  explicit LibnotifyNotifier(std::filesystem::path icon) : icon_(std::move(icon)) {}

  void send_window_message(const std::string& text) override {
    {
      // notify_init is not thread-safe and toasts come from several threads.
      std::lock_guard lock(init_mu_);
      if (!notify_is_initted() && !notify_init("Plumaro")) return;
    }
    std::error_code ec;
    const std::string icon = std::filesystem::exists(icon_, ec) ? icon_.string() : std::string();
    NotifyNotification* n =
        notify_notification_new("Plumaro", text.c_str(), icon.empty() ? nullptr : icon.c_str());
    if (!n) return;
    notify_notification_set_timeout(n, kShowMs);
    GError* err = nullptr;
    if (notify_notification_show(n, &err)) {
      // The notification server closes it after the time-out; wait that long in short steps,
      // then make sure it is gone so that the caller's "returns when it disappeared" holds even
      // for servers that ignore time-outs.
      for (int waited = 0; waited < kShowMs; waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      notify_notification_close(n, nullptr);
    }
    if (err) g_error_free(err);
    g_object_unref(G_OBJECT(n));
  }

 private:
  std::filesystem::path icon_;
  static inline std::mutex init_mu_;
};

}  // namespace

std::unique_ptr<Notifier> desktop_notifier(const std::filesystem::path& icon) {
  return std::make_unique<LibnotifyNotifier>(icon);
}

}  // namespace plumaro::platform
