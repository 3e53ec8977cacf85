// The local web server under load: 32 clients at once ask for the start page (behind the per-start
// access key, which each client holds as the window does, from the entry address) and a static
// file, while two more connections keep a worker each busy the whole time as a long report would
// (they send a request that never ends; the server drops them after its read timeout and they come
// back). Prints the latency percentiles of the 32 clients in two ways a browser connects (a
// keep-alive connection per client; a new connection per request) against the same requests
// from one client alone, the reference. Goal: p99 under 50 ms with 32 clients on 2 cores, and the
// slow request blocking none of them.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/routes.h"
#include "app/web_app.h"
#include "common/settings.h"
#include "common/testing/testing.h"
#include "store/store.h"

namespace {

using namespace plumaro;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 32;
constexpr int kRequestsPerClient = 60;
constexpr double kGoalMs = 50;

struct Figures {
  double p50 = 0, p90 = 0, p99 = 0, max = 0;
  int errors = 0;
};

Figures figures(std::vector<double> ms, int errors) {
  Figures f;
  f.errors = errors;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
  };
  f.p50 = at(0.50);
  f.p90 = at(0.90);
  f.p99 = at(0.99);
  f.max = ms.back();
  return f;
}

// The cookie that the entry address sets: the access key, as the window holds it.
std::string key_cookie(int port, const std::string& entry_path) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get(entry_path, {{"Sec-Fetch-Site", "none"}});
  if (!r || r->status != 302) return {};
  const std::string line = r->get_header_value("Set-Cookie");
  return line.substr(0, line.find(';'));
}

// `clients` clients, each asking `per_client` times in turn for the start page and the static
// file with the access key; `keep_alive` false opens a new connection for every request. Any
// answer but 200 counts as an error.
Figures run(int port, const std::string& cookie, int clients, int per_client, bool keep_alive) {
  std::vector<std::vector<double>> times(clients);
  std::atomic<int> errors{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      std::unique_ptr<httplib::Client> kept;
      if (keep_alive) {
        kept = std::make_unique<httplib::Client>("127.0.0.1", port);
        kept->set_keep_alive(true);
        kept->set_tcp_nodelay(true);  // as browsers do
      }
      while (!go) std::this_thread::yield();
      for (int i = 0; i < per_client; ++i) {
        const char* path = i % 2 ? "/static/css/plumaro.css" : "/";
        std::unique_ptr<httplib::Client> fresh;
        httplib::Client* client = kept.get();
        if (!client) {
          fresh = std::make_unique<httplib::Client>("127.0.0.1", port);
          fresh->set_tcp_nodelay(true);
          client = fresh.get();
        }
        // What a browser sends for the program's own pages.
        const httplib::Headers own_page = {{"Sec-Fetch-Site", "same-origin"}, {"Cookie", cookie}};
        const auto t0 = Clock::now();
        auto r = client->Get(path, own_page);
        times[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!r || r->status != 200) ++errors;
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  return figures(std::move(all), errors);
}

void print(const char* what, const Figures& f, const Figures& alone) {
  std::printf("%-44s p50 %7.1f  p90 %7.1f  p99 %7.1f  max %7.1f ms  p99/alone %5.1f  errors %d\n",
              what, f.p50, f.p90, f.p99, f.max, alone.p99 > 0 ? f.p99 / alone.p99 : 0, f.errors);
}

}  // namespace

int main() {
  plumaro::testing::TempDir home;
  const auto settings = load_settings(home / "plumaro.toml", home.path());
  install_settings(settings);
  (void)store::setup(settings);

  app::WebAppOptions options;
  options.templates_folder = std::filesystem::path(PLUMARO_SOURCE_ROOT) / "templates";
  options.static_folder = std::filesystem::path(PLUMARO_SOURCE_ROOT) / "static";
  options.signing_key = std::string(16, 'k');
  app::WebApp web(options);
  const app::Services services{};
  app::register_routes(web, services);
  const int port = web.start_background();
  if (port < 0) {
    std::fprintf(stderr, "cannot start the web application\n");
    return 1;
  }

  const std::string cookie = key_cookie(port, web.entry_address().substr(web.origin().size()));
  if (cookie.empty()) {
    std::fprintf(stderr, "the entry address gave no access key\n");
    return 1;
  }
  (void)run(port, cookie, 1, 20, true);  // warm the templates and the file cache
  const Figures alone = run(port, cookie, 1, kRequestsPerClient, true);

  std::atomic<bool> done{false};
  std::vector<std::thread> slow;
  for (int i = 0; i < 2; ++i) {
    slow.emplace_back([&] {
      while (!done) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
          const char head[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";  // never finished
          (void)!::write(fd, head, sizeof head - 1);
          for (int t = 0; t < 100 && !done; ++t)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(fd);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the slow request is running
  // The process's CPU time over the two loaded runs, per request: the server's work and the
  // clients' together, a figure that does not depend on what else the machine runs.
  auto cpu_ms = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  const double cpu_before = cpu_ms();
  const Figures kept = run(port, cookie, kClients, kRequestsPerClient, true);
  const Figures fresh = run(port, cookie, kClients, kRequestsPerClient, false);
  const double cpu_per_request = (cpu_ms() - cpu_before) / (2.0 * kClients * kRequestsPerClient);
  done = true;
  for (auto& t : slow) t.join();
  web.stop();

  double load = 0;
  if (getloadavg(&load, 1) != 1) load = -1;
  std::printf(
      "start page (with the key) and a static file, %d requests per client, beside 2 busy "
      "workers\n",
      kRequestsPerClient);
  print("1 client (reference)", alone, alone);
  print("32 clients, a keep-alive connection each", kept, alone);
  print("32 clients, a new connection per request", fresh, alone);
  std::printf("CPU per request under load (server and clients): %.2f ms\n", cpu_per_request);
  const bool met = kept.p99 < kGoalMs && fresh.p99 < kGoalMs && !kept.errors && !fresh.errors;
  std::printf("goal p99 under %.0f ms for 32 clients: %s; load average %.1f\n", kGoalMs,
              met ? "ok" : "MISSED", load);
  return 0;
}
