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

  Browser& b() { return b_; }
  const std::string& account() const { return account_; }
  const Portals& portals() const { return portals_; }
  const std::filesystem::path& folder() const { return b_.download_folder(); }

  // The flow name that error captures carry from now on.
  void flow(const std::string& name) { flow_ = name; }
  // Names the step now running.
  void step(const std::string& name) { step_ = name; }
  const std::string& current_step() const { return step_; }

  // A fixed pause of the routine, scaled.
  void pause(double seconds);
  // One polling round of about `seconds`: scaled, but never below a tenth of it, so that a page
  // that answers at once is still given time to draw.
  void tick(double seconds = 1);
  // A wait budget (for a response capture, a download), scaled with a floor of a few seconds.
  std::chrono::milliseconds budget(double seconds) const;
  // Polls `condition` for up to `rounds` rounds of about a second (scaled, never below a tenth of
  // a second); true as soon as it holds.
  bool poll(int rounds, const std::function<bool()>& condition);
  // Waits for a download whose name contains `fragment` and renames it to `target` + ".xlsx"; a
  // workbook already carrying the target name is taken at once. About `rounds` polling rounds.
  std::optional<std::filesystem::path> wait_download(const std::string& fragment,
                                                     const std::string& target, int rounds);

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
