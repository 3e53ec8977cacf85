// One automated browser session for one portal routine: the profile it runs with, its download
// folder, the step vocabulary the portal routines are written in, and the two ways of reading the
// portals' JSON (response capture on the network log, direct navigation).
//
// A Browser is scoped: its destructor quits the browser and the driver, so a routine that fails or
// throws leaves no process behind. Not thread-safe: one routine drives it from one thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "collect/webdriver.h"

namespace plumaro::collect {

enum class Profile {
  collection,  // daily collection run: headless in the installed build, network log, no images
  applier,     // ad change applier: always headless, network log, no images
  storefront,  // related keywords: always headless, no network log, no images, less automation
               // trace
};

struct BrowserOptions {
  // Collection profile only: headless or visible. Unset: the installation setting [browser]
  // headless.
  std::optional<bool> headless;
  // Unset: `downloaded_files` under the process's working directory.
  std::optional<std::filesystem::path> download_folder;
  // Unset: the installation settings [browser] chromium / chromedriver.
  std::string chromium_path;
  std::string chromedriver_path;
};

// A step that could not be done (element missing after the wait, assertion not met).
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The standard short wait of click and type, the pause of a slow click.
inline constexpr std::chrono::milliseconds kShortWait{5'000};
inline constexpr std::chrono::milliseconds kSlowClickPause{500};

class Browser {
 public:
  // Starts the driver and the browser with the profile. Throws WebDriverError when they cannot be
  // started (nothing stays running then).
  explicit Browser(Profile profile, const BrowserOptions& options = {});
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Quits the browser and the driver; idempotent, never throws.
  void close() noexcept;

  Profile profile() const { return profile_; }
  // Absolute path of the folder downloads land in (created at start).
  const std::filesystem::path& download_folder() const { return download_folder_; }
  WebDriver& driver() { return *driver_; }
  // Fresh user-data folder of this session (removed at close).
  const std::filesystem::path& profile_dir() const { return profile_dir_; }

  // --- steps ---------------------------------------------------------------------------------
  // Navigates the current tab and waits for the page load.
  void open(const std::string& url);
  // Opens a new tab and makes it current; `first_tab` switches back to the first one.
  void new_tab();
  void first_tab();
  // Wait up to `wait` for the element, scroll it into view and act. StepError when it never comes.
  void click(const std::string& xpath, std::chrono::milliseconds wait = kShortWait);
  void slow_click(const std::string& xpath, std::chrono::milliseconds wait = kShortWait);
  void type(const std::string& xpath, const std::string& text,
            std::chrono::milliseconds wait = kShortWait);
  // Picks an option of a <select>, by its value attribute or by its visible text, firing the
  // change event when the choice changes. StepError when there is no such option.
  void select_by_value(const std::string& select_xpath, const std::string& value,
                       std::chrono::milliseconds wait = kShortWait);
  void select_by_text(const std::string& select_xpath, const std::string& text,
                      std::chrono::milliseconds wait = kShortWait);
  // Look once, no waiting.
  bool if_visible(const std::string& xpath);
  bool if_present(const std::string& xpath);
  bool if_clickable(const std::string& xpath);
  // Visible text / all text of the first matching element; StepError when there is none.
  std::string text(const std::string& xpath);
  std::string text_content(const std::string& xpath);
  // Value property of the first matching element (e.g. of an input); StepError when absent.
  std::string value(const std::string& xpath);
  // Polls `condition` every `poll` (about once a second by default) until it holds or `seconds`
  // pass; returns its last answer.
  bool wait_up_to(double seconds, const std::function<bool()>& condition,
                  std::chrono::milliseconds poll = std::chrono::milliseconds(1000));
  // Waits up to `seconds` for the element to be visible; StepError when it never is.
  void assert_visible(const std::string& xpath, double seconds);
  void pause(double seconds);
  // Counts a fixed pause of `seconds` (as in an installation, whatever the wait scale) that the
  // caller takes; pause() and the browser's own fixed pauses count themselves.
  void count_pause(double seconds) { fixed_pauses_ += seconds; }
  // The fixed pauses of this session so far, in seconds as in an installation: the waits the
  // portal routines owe the portals, against which a run's overhead is measured.
  double fixed_pauses() const { return fixed_pauses_; }

  // --- JSON out of the portals -----------------------------------------------------------------
  // Reads the network log until a response whose address equals `target_url` exactly has a JSON
  // body that `accept` takes; no value when `budget` runs out. Needs a profile with the log on.
  std::optional<nlohmann::json> capture_response(
      const std::string& target_url, std::chrono::milliseconds budget,
      const std::function<bool(const nlohmann::json&)>& accept = {});
  // The text of the document shown: of an answer opened as a page, its JSON as sent.
  std::string document_text();
  // Opens `url` in the current tab, waits `settle`, parses the document's text as JSON.
  std::optional<nlohmann::json> direct_json(
      const std::string& url, std::chrono::milliseconds settle = std::chrono::seconds(1));

  // Page state for error captures.
  std::string screenshot_png() { return driver_->screenshot_png(); }
  std::string page_source() { return driver_->page_source(); }

 private:
  Element wait_for_element(const std::string& xpath, std::chrono::milliseconds wait,
                           bool clickable);
  void scroll_into_view(const Element& e);
  // Waits for the clickable element, brings it into view and runs `action` on it; a transient
  // refusal (redrawn, covered) waits for the element again until `wait` is spent. A failure names
  // `what` and the expression.
  void act_on(const std::string& xpath, std::chrono::milliseconds wait, const char* what,
              const std::function<void(const Element&)>& action);

  Profile profile_;
  std::filesystem::path profile_dir_;  // fresh user-data folder, removed at close
  std::filesystem::path download_folder_;
  std::unique_ptr<WebDriver> driver_;
  std::string first_handle_;
  double fixed_pauses_ = 0;
};

// The session's download folder for this process: `downloaded_files` under the working directory.
std::filesystem::path default_download_folder();

// The capabilities a profile starts with (exposed for tests).
nlohmann::json profile_capabilities(Profile profile, bool headless,
                                    const std::string& chromium_path,
                                    const std::filesystem::path& profile_dir,
                                    const std::filesystem::path& download_folder);

}  // namespace plumaro::collect
