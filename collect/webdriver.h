// A W3C WebDriver client for ChromeDriver over plain HTTP: starts the driver as a child process
// on a free loopback port, opens one browser session and sends it commands.
//
// Anything on the machine can connect to that port, and the driver has no way to admit only this
// user. So the driver answers only under a random path prefix made for each run (--url-base),
// and the browser talks to the driver over a pipe instead of a DevTools port of its own
// (--remote-debugging-pipe), which would give anyone full control of the signed-in browser. What
// is left: the prefix is on the driver's command line, which other users can read in /proc unless
// it is mounted with hidepid=2 (the README's security section says so). The driver runs in a
// process group of its own so that closing (or destroying) the client ends the driver and every
// browser process it started, also when the caller leaves through an exception.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plumaro::collect {

// A command the driver answered with an error ("no such element", "timeout", ...), or a driver
// that could not be started or reached.
struct WebDriverError : std::runtime_error {
  WebDriverError(std::string code, const std::string& message)
      : std::runtime_error(code + ": " + message), error(std::move(code)) {}
  std::string error;  // W3C error code, "transport" or "start"
};

// Element reference as the protocol hands it out.
struct Element {
  std::string id;
  nlohmann::json ref() const;  // {"element-6066-11e4-a52e-4f735466cecf": id}
};

class WebDriver {
 public:
  // Starts `driver_path` and opens a session with `capabilities` (the "alwaysMatch" object).
  // Throws WebDriverError("start", ...) when the driver does not come up within `start_timeout`
  // or refuses the session; nothing is left running then.
  WebDriver(const std::string& driver_path, const nlohmann::json& capabilities,
            const std::filesystem::path& log_file,
            std::chrono::seconds start_timeout = std::chrono::seconds(30));
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  // Deletes the session (which quits the browser) and ends the driver's process group. Safe to
  // call more than once; never throws.
  void quit() noexcept;

  // One command: `path` is relative to the session ("/url"); an empty body on POST is sent as {}.
  // Returns the reply's "value". Throws WebDriverError on an error reply or transport failure.
  nlohmann::json command(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr);

  // Convenience wrappers of the protocol.
  void navigate(const std::string& url);
  std::string current_url();
  std::vector<Element> find_all(const std::string& xpath);
  std::optional<Element> find(const std::string& xpath);  // none when absent
  std::vector<Element> find_all_in(const Element& parent, const std::string& xpath);
  bool displayed(const Element& e);
  bool enabled(const Element& e);
  void click(const Element& e);
  void clear(const Element& e);
  void send_keys(const Element& e, const std::string& text);
  std::string text(const Element& e);
  nlohmann::json property(const Element& e, const std::string& name);
  nlohmann::json execute(const std::string& script,
                         const nlohmann::json& args = nlohmann::json::array());
  std::string new_tab();  // returns the handle; does not switch
  void switch_to(const std::string& handle);
  std::vector<std::string> handles();
  std::string screenshot_png();  // decoded PNG bytes
  std::string page_source();
  // Pending performance-log entries (each read empties the log); the parsed inner "message".
  std::vector<nlohmann::json> read_performance_log();
  // A DevTools command through the driver.
  nlohmann::json cdp(const std::string& cmd,
                     const nlohmann::json& params = nlohmann::json::object());

  // Process group of the driver and the browser.
  pid_t driver_pid() const { return pid_; }
  const std::string& session_id() const { return session_; }

 private:
  nlohmann::json raw(const std::string& method, const std::string& url, const nlohmann::json& body,
                     std::chrono::milliseconds timeout);
  void end_process() noexcept;

  pid_t pid_ = -1;       // guardian: leader of the group of driver and browser
  int guard_fd_ = -1;    // closing it tells the guardian to end the group
  std::string base_;     // http://127.0.0.1:port/<random prefix>
  std::string session_;  // empty until the session exists
};

}  // namespace plumaro::collect
