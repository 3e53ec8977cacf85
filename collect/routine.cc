// Shared parts of the collection routines.
#include "collect/routine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "collect/download_folder.h"
#include "collect/error_capture.h"
#include "common/settings.h"

namespace plumaro::collect {
namespace {

std::string trimmed(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

void sleep_seconds(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(s * 1000)));
}

}  // namespace

Result<Portals> portals_from_settings() {
  const auto& s = settings();
  if (s.wing_base_url.empty())
    return fail("the seller portal's address ([portals] wing_base_url) is not set");
  if (s.ads_base_url.empty())
    return fail("the advertising portal's address ([portals] ads_base_url) is not set");
  return Portals{trimmed(s.wing_base_url), trimmed(s.ads_base_url), trimmed(s.storefront_base_url)};
}

Routine::Routine(Browser& browser, std::string account, Portals portals, double wait_scale,
                 std::string item, std::string flow)
    : b_(browser),
      account_(std::move(account)),
      portals_(std::move(portals)),
      scale_(wait_scale),
      item_(std::move(item)),
      flow_(std::move(flow)) {}

void Routine::pause(double seconds) {
  b_.count_pause(seconds);
  sleep_seconds(seconds * scale_);
}

void Routine::tick(double seconds) { sleep_seconds(std::max(seconds * scale_, seconds / 10)); }

std::chrono::milliseconds Routine::budget(double seconds) const {
  double s = std::max(seconds * scale_, std::min(seconds, 3.0));
  return std::chrono::milliseconds(static_cast<long>(s * 1000));
}

bool Routine::tab_at(const std::string& address) {
  auto& d = b_.driver();
  for (const auto& h : d.handles()) {
    d.switch_to(h);
    if (d.current_url().rfind(address, 0) == 0) return true;
  }
  return false;
}

void Routine::reload() { b_.driver().command("POST", "/refresh"); }

bool Routine::poll(int rounds, const std::function<bool()>& condition) {
  const double round = std::max(scale_, 0.1);
  for (int i = 0; i < rounds; ++i) {
    if (condition()) return true;
    sleep_seconds(round);
  }
  return condition();
}

std::optional<std::filesystem::path> Routine::wait_download(const std::string& fragment,
                                                            const std::string& target, int rounds) {
  // The folder's own wait, its pauses scaled; a round keeps a fifth of a second, the time a
  // download of the simulated portals takes to land.
  const double scale = scale_;
  Browser& b = b_;
  return collect::wait_download(fragment, target, folder(), rounds,
                                [scale, &b](std::chrono::milliseconds ms) {
                                  const double s = ms.count() / 1000.0;
                                  const bool round = ms == std::chrono::seconds(1);
                                  if (!round) b.count_pause(s);
                                  sleep_seconds(round ? std::max(s * scale, 0.2) : s * scale);
                                });
}

Failure Routine::failed(const std::string& why, bool capture) {
  if (capture) upload_err_captuer(b_, flow_ + " - " + step_, account_);
  return fail(item_ + ": " + (step_.empty() ? std::string("start") : step_) + ": " + why);
}

}  // namespace plumaro::collect
