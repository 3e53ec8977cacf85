// The real operations behind the pages. Operations that this build does not provide yet stay
// empty, which the routes treat as a failed call.
#include <memory>
#include <thread>

#include "app/startup_modes.h"
#include "platform/notifier.h"

namespace plumaro::app {

Services program_services(const InstallSettings& s) {
  Services out;
  out.create_daily_schedule = [s] {
    auto scheduler = platform::system_scheduler();
    (void)create_daily_schedule(*scheduler, s);
  };
  std::shared_ptr<platform::Notifier> notifier = platform::desktop_notifier(s.static_folder() / "icon.png");
  out.send_window_message = [notifier](const std::string& text) {
    std::thread([notifier, text] { notifier->send_window_message(text); }).detach();
  };
  out.keyword_ranking_auto = [] { keyword_ranking_auto(); };
  return out;
}

}  // namespace plumaro::app
