// Shared parts of the collection routines.
#include "collect/routine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "collect/download_folder.h"
#include "collect/error_capture.h"
#include "common/settings.h"

namespace plumaro::collect {
namespace {

// Carries the state of one collection item: the running step's name, the flow name and the scale
// applied to its waits. Changing the step first closes the trace of the previous one, and a
// failure is labelled with whatever step is current, so a step has to be named before the work it
// covers. Page waits go through poll, downloads through the folder's wait with a sleep supplied
// here. At scale 0 fixed pauses vanish, while those waits keep a share of their length.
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
  // An empty storefront address passes through, unlike the two checked above.
  return Portals{trimmed(s.wing_base_url), trimmed(s.ads_base_url), trimmed(s.storefront_base_url)};
}

Routine::Routine(Browser& browser, std::string account, Portals portals, double wait_scale,
                 std::string item, std::string flow)
    : b_(browser),
      account_(std::move(account)),
      portals_(std::move(portals)),
      scale_(wait_scale),
      item_(std::move(item)),
      flow_(std::move(flow)),
      trace_(std::getenv("PLUMARO_COLLECT_TRACE") != nullptr),
      step_began_(std::chrono::steady_clock::now()),
      step_paused_(browser.fixed_pauses()) {}

// The last step has no successor to trigger its trace line, so destruction prints it.
Routine::~Routine() { trace_step(); }

void Routine::step(const std::string& name) {
  trace_step();
  step_ = name;
}

void Routine::trace_step() {
  if (!trace_) return;
  const auto now = std::chrono::steady_clock::now();
  const double took = std::chrono::duration<double>(now - step_began_).count();
  // The browser's pause counter keeps running across steps, so a step's share is the difference
  // from the value saved when it began.
  const double paused = b_.fixed_pauses() - step_paused_;
  std::fprintf(stderr, "trace %-16s %7.3f s  pauses %5.1f s  over %6.3f s  %s\n", item_.c_str(),
               took, paused, took - paused, step_.empty() ? "(start)" : step_.c_str());
  step_began_ = now;
  step_paused_ = b_.fixed_pauses();
}

void Routine::pause(double seconds) {
  b_.count_pause(seconds);
  sleep_seconds(seconds * scale_);
}

std::chrono::milliseconds Routine::budget(double seconds) const {
  // At scale 0, 10 seconds become 3 and 2 seconds stay 2: the floor never lengthens a wait beyond
  // what was asked for.
  double s = std::max(seconds * scale_, std::min(seconds, 3.0));
  return std::chrono::milliseconds(static_cast<long>(s * 1000));
}

// The driver stays on the matching tab. Without a match it is left on the last tab visited, not on
// the one it started from.
bool Routine::tab_at(const std::string& address) {
  auto& d = b_.driver();
  for (const auto& h : d.handles()) {
    d.switch_to(h);
    if (d.current_url().rfind(address, 0) == 0) return true;
  }
  return false;
}

void Routine::reload() { b_.driver().command("POST", "/refresh"); }

bool Routine::poll(Rounds rounds, const std::function<bool()>& condition, double round_seconds) {
  // At scale 0 a one-second round lasts 0.1 s, so ten rounds give 1 s. A round of 0 gives no
  // budget, and wait_for then looks exactly once.
  const double round = std::max(round_seconds * scale_, round_seconds / 10);
  // A page looked at often is now and then caught redrawing; that look counts as not yet.
  auto holds = [&] {
    try {
      return condition();
    } catch (const StepError&) {
      return false;
    } catch (const WebDriverError& e) {
      // Both mean the page replaced an element between finding and using it. Other driver errors,
      // such as a lost session, would not pass with waiting and go to the caller.
      if (e.error == "stale element reference" || e.error == "no such element") return false;
      throw;
    }
  };
  return wait_for(std::chrono::milliseconds(static_cast<long>(rounds.count * round * 1000)), kLook,
                  holds);
}

bool Routine::poll_refreshing(Rounds rounds, const std::function<bool()>& condition,
                              const std::function<void(int round)>& between, double round_seconds) {
  for (int round = 1; round <= rounds.count; ++round) {
    if (poll(waits::kGlance, condition, round_seconds)) return true;
    // Runs after the last fruitless round too, with no look following it.
    between(round);
  }
  return false;
}

std::optional<std::filesystem::path> Routine::wait_download(const std::string& fragment,
                                                            const std::string& target,
                                                            Rounds rounds) {
  // The folder's own wait: its settling pauses are fixed pauses, scaled; its looks are scaled
  // too but keep a fifth of their length, so that at waits 0 a download of the simulated portals
  // still has time to land.
  const double scale = scale_;
  Browser& b = b_;
  return collect::wait_download(fragment, target, folder(), rounds.count,
                                [scale, &b](std::chrono::milliseconds ms, Waiting kind) {
                                  const double s = ms.count() / 1000.0;
                                  if (kind == Waiting::settle) {
                                    // Only settling pauses are counted, so the trace shows time
                                    // spent looking for the file as overhead rather than as a
                                    // fixed pause.
                                    b.count_pause(s);
                                    sleep_seconds(s * scale);
                                  } else {
                                    sleep_seconds(std::max(s * scale, s / 5));
                                  }
                                });
}

std::optional<std::filesystem::path> Routine::take_download(const std::string& fragment,
                                                            const std::string& target,
                                                            Rounds rounds) {
  if (!find_report_files(target, folder()) && !find_report_files(fragment, folder()) &&
      !download_in_flight(folder()))
    return std::nullopt;
  return wait_download(fragment, target, rounds);
}

Failure Routine::failed(const std::string& why, bool capture) {
  // The capture is titled with the flow, the message below with the item; both take the step from
  // step_, which still names the one that threw when guarded calls this.
  if (capture) upload_err_captuer(b_, flow_ + " - " + step_, account_);
  return fail(item_ + ": " + (step_.empty() ? std::string("start") : step_) + ": " + why);
}

}  // namespace plumaro::collect
