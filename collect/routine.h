// What every collection routine shares: the session it works in, the account, the portals'
// addresses, the scaled waits, and the named step that a failure message and an error capture
// report ("{flow} - {step}").
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "collect/browser.h"
#include "collect/wait.h"
#include "common/result.h"

namespace plumaro::collect {

struct Portals {
  std::string wing, ads, storefront;  // base addresses without a trailing slash
};

// The portals' addresses from the installation settings; fails naming the missing one.
[[nodiscard]] Result<Portals> portals_from_settings();

// What a workbook request found: nothing listed to download (the portal's "no-order"), or a
// workbook that is in the folder or on its way.
enum class Listing { empty, workbook };

class Routine {
 public:
  // `item` names the collection item in messages; `flow` is the routine's flow name in error
  // captures. `wait_scale` multiplies the fixed pauses and polling rounds (1 in an installation).
  Routine(Browser& browser, std::string account, Portals portals, double wait_scale,
          std::string item, std::string flow);
  ~Routine();
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;

  Browser& b() { return b_; }
  const std::string& account() const { return account_; }
  const Portals& portals() const { return portals_; }
  const std::filesystem::path& folder() const { return b_.download_folder(); }

  // The flow name that error captures carry from now on.
  void flow(const std::string& name) { flow_ = name; }
  // Names the step now running. With PLUMARO_COLLECT_TRACE set, each step's wall time and the
  // fixed pauses it took go to standard error when the next one starts (where a run's overhead
  // lies is otherwise guesswork).
  void step(const std::string& name);
  const std::string& current_step() const { return step_; }

  // A fixed pause of the routine, scaled.
  void pause(double seconds);
  // A wait budget (for a response capture, a download), scaled with a floor of a few seconds.
  std::chrono::milliseconds budget(double seconds) const;
  // Waits up to `rounds` rounds of about `round_seconds` each (scaled, but never below a tenth of
  // it, so that a page that answers at once is still given time to draw) for `condition`,
  // looking at it every kLook; true as soon as it holds.
  bool poll(Rounds rounds, const std::function<bool()>& condition, double round_seconds = 1);
  // The wait that refreshes between its rounds: up to `rounds` rounds of one poll round each;
  // after a round that found nothing, `between(round)` (from 1) may reload the page or ask the
  // list to refresh. True as soon as `condition` holds. With `round_seconds` kOneLook a round
  // looks once, and `between` alone gives the page its time (a pause, a glance at the list).
  bool poll_refreshing(Rounds rounds, const std::function<bool()>& condition,
                       const std::function<void(int round)>& between, double round_seconds = 1);
  static constexpr double kOneLook = 0;
  // How often a wait looks at the page: a round of a whole second per look would add half a
  // second on average to every step that waits for the portal.
  static constexpr std::chrono::milliseconds kLook{100};
  // Waits for a download whose name contains `fragment` and renames it to `target` + ".xlsx"; a
  // workbook already carrying the target name is taken at once. About `rounds` polling rounds.
  std::optional<std::filesystem::path> wait_download(const std::string& fragment,
                                                     const std::string& target, Rounds rounds);

  // The same wait where nothing was clicked that could start a download: a workbook already in
  // the folder or on its way (partly written) is waited for; otherwise none at once, as waiting
  // could bring nothing.
  std::optional<std::filesystem::path> take_download(const std::string& fragment,
                                                     const std::string& target, Rounds rounds);

  // A failure of the running step: "{item}: {step}: {why}". With `capture`, also the error
  // capture "{flow} - {step}" of the page as it is now.
  [[nodiscard]] Failure failed(const std::string& why, bool capture = true);

  // Goes back to the first tab / to the first tab whose address starts with `address`; false when
  // no tab shows it.
  void first_tab() { b_.first_tab(); }
  bool tab_at(const std::string& address);
  std::string current_url() { return b_.driver().current_url(); }
  void reload();
  // Number of elements the expression matches now.
  size_t count(const std::string& xpath) { return b_.driver().find_all(xpath).size(); }

  // "{account}_{suffix}": the fixed names of renamed workbooks.
  std::string named(const std::string& suffix) const { return account_ + "_" + suffix; }

 private:
  Browser& b_;
  std::string account_;
  Portals portals_;
  double scale_;
  std::string item_, flow_, step_;
  // Step trace: when the running step began and the fixed pauses counted by then.
  void trace_step();
  bool trace_;
  std::chrono::steady_clock::time_point step_began_;
  double step_paused_ = 0;
};

// Runs `body`; an exception becomes the failure of the step that was running (with an error
// capture), so every routine answers with a Result.
template <class T, class F>
[[nodiscard]] Result<T> guarded(Routine& r, F body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return r.failed(e.what());
  }
}

// The same for routines that answer a Status.
template <class F>
[[nodiscard]] Status guarded_status(Routine& r, F body) {
  try {
    return body();
  } catch (const std::exception& e) {
    return r.failed(e.what());
  }
}

}  // namespace plumaro::collect
