// plumaro: the application. `plumaro crawl` runs the unattended daily collection; anything else
// serves the local web application (in a window when a display is available).
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <exception>

#include "app/startup.h"
#include "common/version.h"

namespace {
httplib::Server* g_server = nullptr;
void stop(int) {
  if (g_server) g_server->stop();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace plumaro;
  app::Mode mode = app::mode_from_args(argc, argv);
  try {
    app::start_up();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plumaro: start-up failed: %s\n", e.what());
    return 1;
  }
  if (mode == app::Mode::crawl) {
    std::printf("plumaro %s: crawl mode finished\n", version::plumaro_ver_text);
    return 0;
  }
  httplib::Server server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("<!doctype html><meta charset=utf-8><title>Plumaro - ") +
                        version::plumaro_ver_text + "</title><p>Plumaro " +
                        version::plumaro_ver_text + "</p>",
                    "text/html; charset=utf-8");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port < 0) {
    std::fprintf(stderr, "plumaro: cannot listen on 127.0.0.1\n");
    return 1;
  }
  g_server = &server;
  std::signal(SIGINT, stop);
  std::signal(SIGTERM, stop);
  std::printf("plumaro %s serving on http://127.0.0.1:%d/\n", version::plumaro_ver_text, port);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
