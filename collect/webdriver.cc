// ChromeDriver speaks W3C WebDriver over HTTP on loopback; every call is bounded by a transfer
// time-out so that a hung driver or browser can never block a collection run for good.
#include "collect/webdriver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/encoding.h"
#include "common/http.h"

namespace plumaro::collect {
namespace {

// True while a process of group `group` still runs (zombies, which hold nothing, do not count).
bool group_running(pid_t group) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    char state = 0;
    long parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z') return true;
  }
  return false;
}

using json = nlohmann::json;
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";
// Longer than the browser's own page-load time-out, so the driver reports a time-out first.
constexpr std::chrono::milliseconds kCommandTimeout{120'000};

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw WebDriverError("start", "no socket for a free port");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw WebDriverError("start", "no free loopback port");
  }
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// A path prefix nobody can guess: 128 random bits.
std::string secret_prefix() {
  std::string raw(16, '\0');
  size_t got = 0;
  while (got < raw.size()) {
    const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WebDriverError("start", "no random bytes for the driver's prefix");
    got += static_cast<size_t>(n);
  }
  return "/" + encoding::hex_encode(raw);
}

// The browser reaches its driver over a pipe, unless the caller chose a DevTools port itself.
json with_pipe(json capabilities) {
  json& args = capabilities["goog:chromeOptions"]["args"];
  if (!args.is_array()) args = json::array();
  for (const json& a : args)
    if (a.is_string() && a.get<std::string>().rfind("--remote-debugging-", 0) == 0)
      return capabilities;
  args.push_back("--remote-debugging-pipe");
  return capabilities;
}

Element element_of(const json& value) {
  if (!value.is_object() || !value.contains(kElementKey))
    throw WebDriverError("protocol", "reply holds no element reference");
  return Element{value.at(kElementKey).get<std::string>()};
}

}  // namespace

json Element::ref() const { return json{{kElementKey, id}}; }

WebDriver::WebDriver(const std::string& driver_path, const json& capabilities,
                     const std::filesystem::path& log_file, std::chrono::seconds start_timeout) {
  if (access(driver_path.c_str(), X_OK) != 0)
    throw WebDriverError("start", "browser driver not found at " + driver_path);
  int port = free_loopback_port();
  const std::string prefix = secret_prefix();
  base_ = "http://127.0.0.1:" + std::to_string(port) + prefix;
  std::string port_arg = "--port=" + std::to_string(port);
  std::string prefix_arg = "--url-base=" + prefix;
  std::string log_path = log_file.string();

  // A guardian process leads a new process group and starts the driver in it; the browser and its
  // helpers inherit the group. The guardian waits on a pipe: when this process closes it (at quit)
  // or dies (crash, kill), the guardian ends the whole group, so no browser outlives its owner.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw WebDriverError("start", "pipe failed");
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    throw WebDriverError("start", "fork failed");
  }
  if (pid_ == 0) {
    setsid();
    close(fds[1]);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_IGN);
    pid_t driver = fork();
    if (driver == 0) {
      close(fds[0]);
      int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd < 0) fd = open("/dev/null", O_WRONLY);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, STDIN_FILENO);
      execl(driver_path.c_str(), driver_path.c_str(), port_arg.c_str(), prefix_arg.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    char byte;
    while (read(fds[0], &byte, 1) != 0) {
      if (errno != EINTR) break;
    }
    // Owner gone or quitting: ask everything in the group to stop, then make sure.
    signal(SIGTERM, SIG_IGN);
    kill(0, SIGTERM);
    for (int i = 0; i < 40; ++i) {
      if (driver > 0 && waitpid(driver, nullptr, WNOHANG) == driver) driver = -1;
      usleep(50'000);
      if (driver < 0) break;
    }
    usleep(100'000);
    signal(SIGKILL, SIG_DFL);
    kill(0, SIGKILL);
    _exit(0);
  }
  close(fds[0]);
  guard_fd_ = fds[1];

  try {
    auto deadline = std::chrono::steady_clock::now() + start_timeout;
    bool ready = false;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        auto r = http::get(base_ + "/status", std::chrono::seconds(2));
        if (r.status == 200 && json::parse(r.body).at("value").value("ready", false)) {
          ready = true;
          break;
        }
      } catch (const std::exception&) {
        // not listening yet
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ready) throw WebDriverError("start", "browser driver did not answer in time");
    json body = {{"capabilities", {{"alwaysMatch", with_pipe(capabilities)}}}};
    json value = raw("POST", base_ + "/session", body, kCommandTimeout);
    session_ = value.at("sessionId").get<std::string>();
  } catch (const WebDriverError& e) {
    end_process();
    throw WebDriverError("start", e.what());
  } catch (const std::exception& e) {
    end_process();
    throw WebDriverError("start", e.what());
  }
}

WebDriver::~WebDriver() { quit(); }

void WebDriver::quit() noexcept {
  if (!session_.empty() && pid_ > 0) {
    try {
      raw("DELETE", base_ + "/session/" + session_, nullptr, std::chrono::seconds(15));
    } catch (...) {
      // Ending the session politely failed; the process group is ended below in any case, which
      // ends the session with it, so there is nothing left to report.
    }
  }
  session_.clear();
  end_process();
}

void WebDriver::end_process() noexcept {
  if (guard_fd_ >= 0) {
    close(guard_fd_);  // the guardian ends the group
    guard_fd_ = -1;
  }
  if (pid_ <= 0) return;
  bool reaped = false;
  for (int i = 0; i < 150 && !reaped; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_)
      reaped = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!reaped) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // The guardian's last signal reaches the browser's processes as it ends itself; on a busy
  // machine they take a moment to go. Whoever closes the browser may count on them being gone.
  for (int i = 0; i < 150 && group_running(pid_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pid_ = -1;
}

json WebDriver::raw(const std::string& method, const std::string& url, const json& body,
                    std::chrono::milliseconds timeout) {
  http::Request req;
  req.method = method;
  req.url = url;
  req.timeout = timeout;
  req.connect_timeout = std::chrono::seconds(5);
  if (method == "POST") {
    req.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    req.body = body.is_null() ? std::string("{}") : body.dump();
  }
  http::Response r;
  try {
    r = http::perform(req);
  } catch (const http::TransportError& e) {
    throw WebDriverError("transport", e.what());
  }
  json reply;
  try {
    reply = json::parse(r.body);
  } catch (const json::exception&) {
    throw WebDriverError("protocol", "HTTP " + std::to_string(r.status) + " without JSON");
  }
  json value = reply.contains("value") ? reply["value"] : json();
  if (r.status != 200) {
    std::string code = value.is_object() ? value.value("error", "unknown error") : "unknown error";
    std::string message = value.is_object() ? value.value("message", "") : "";
    // The first line carries the meaning; the rest is the driver's stack trace.
    if (auto nl = message.find('\n'); nl != std::string::npos) message.resize(nl);
    throw WebDriverError(code, message);
  }
  return value;
}

json WebDriver::command(const std::string& method, const std::string& path, const json& body) {
  if (session_.empty()) throw WebDriverError("invalid session id", "the session is closed");
  return raw(method, base_ + "/session/" + session_ + path, body, kCommandTimeout);
}

void WebDriver::navigate(const std::string& url) { command("POST", "/url", {{"url", url}}); }

std::string WebDriver::current_url() { return command("GET", "/url").get<std::string>(); }

std::vector<Element> WebDriver::find_all(const std::string& xpath) {
  json v = command("POST", "/elements", {{"using", "xpath"}, {"value", xpath}});
  std::vector<Element> out;
  for (const auto& e : v) out.push_back(element_of(e));
  return out;
}

std::optional<Element> WebDriver::find(const std::string& xpath) {
  auto all = find_all(xpath);
  if (all.empty()) return std::nullopt;
  return all.front();
}

std::vector<Element> WebDriver::find_all_in(const Element& parent, const std::string& xpath) {
  json v = command("POST", "/element/" + parent.id + "/elements",
                   {{"using", "xpath"}, {"value", xpath}});
  std::vector<Element> out;
  for (const auto& e : v) out.push_back(element_of(e));
  return out;
}

bool WebDriver::displayed(const Element& e) {
  return command("GET", "/element/" + e.id + "/displayed").get<bool>();
}

bool WebDriver::enabled(const Element& e) {
  return command("GET", "/element/" + e.id + "/enabled").get<bool>();
}

void WebDriver::click(const Element& e) { command("POST", "/element/" + e.id + "/click"); }

void WebDriver::clear(const Element& e) { command("POST", "/element/" + e.id + "/clear"); }

void WebDriver::send_keys(const Element& e, const std::string& text) {
  command("POST", "/element/" + e.id + "/value", {{"text", text}});
}

std::string WebDriver::text(const Element& e) {
  return command("GET", "/element/" + e.id + "/text").get<std::string>();
}

json WebDriver::property(const Element& e, const std::string& name) {
  return command("GET", "/element/" + e.id + "/property/" + http::url_encode(name));
}

json WebDriver::execute(const std::string& script, const json& args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

std::string WebDriver::new_tab() {
  return command("POST", "/window/new", {{"type", "tab"}}).at("handle").get<std::string>();
}

void WebDriver::switch_to(const std::string& handle) {
  command("POST", "/window", {{"handle", handle}});
}

std::vector<std::string> WebDriver::handles() {
  return command("GET", "/window/handles").get<std::vector<std::string>>();
}

std::string WebDriver::screenshot_png() {
  auto png = encoding::base64_decode(command("GET", "/screenshot").get<std::string>());
  if (!png) throw WebDriverError("screenshot", "the driver's screenshot is not base64");
  return std::move(png).value();
}

std::string WebDriver::page_source() { return command("GET", "/source").get<std::string>(); }

std::vector<json> WebDriver::read_performance_log() {
  std::vector<json> out;
  // A read returns at most a bounded batch; read until the log is empty.
  for (int round = 0; round < 100; ++round) {
    json v = command("POST", "/se/log", {{"type", "performance"}});
    if (!v.is_array() || v.empty()) break;
    for (const auto& entry : v) {
      try {
        json m = json::parse(entry.at("message").get<std::string>());
        if (m.contains("message")) out.push_back(std::move(m["message"]));
      } catch (const json::exception&) {
        // An entry that is not JSON carries nothing we use.
      }
    }
  }
  return out;
}

json WebDriver::cdp(const std::string& cmd, const json& params) {
  return command("POST", "/goog/cdp/execute", {{"cmd", cmd}, {"params", params}});
}

}  // namespace plumaro::collect
