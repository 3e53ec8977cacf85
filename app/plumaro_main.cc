// plumaro: the application. `plumaro crawl` runs the unattended daily collection (and opens the
// window when the summary window's button asks for it); anything else serves the local web
// application and shows it in a window (without a display: prints the entry address, the one
// address that lets a browser in, and serves until stopped).
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "app/routes.h"
#include "app/startup.h"
#include "app/startup_modes.h"
#include "common/places.h"
#include "common/version.h"
#include "platform/task_scheduler.h"
#include "platform/window.h"
#include "store/integrity.h"

namespace {
plumaro::app::WebApp* g_app = nullptr;
void stop(int) {
  if (g_app) g_app->stop();
}
// The main window, titled with the release.
plumaro::platform::WindowOptions main_window(const plumaro::InstallSettings& s) {
  plumaro::platform::WindowOptions window;
  window.title = std::string("Plumaro - ") + plumaro::version::plumaro_ver_text;
  window.icon_file = (s.static_folder() / "icon.png").string();
  return window;
}

void print_serving(const plumaro::app::WebApp& web) {
  std::printf("plumaro %s serving on %s/\n", plumaro::version::plumaro_ver_text,
              web.origin().c_str());
}

// Serves `web` until the window closes (with a display) or the process is stopped; the exit code.
int serve(plumaro::app::WebApp& web, const plumaro::InstallSettings& s) {
  using namespace plumaro;
  const bool windowed = platform::display_available();
  if (web.bind() < 0) {
    std::fprintf(stderr, "plumaro: cannot listen on 127.0.0.1\n");
    return 1;
  }
  print_serving(web);
  // The window opens the entry address itself; without one the user opens it in a browser.
  // Either way the address reaches no file and no other program.
  if (!windowed) std::printf("open %s\n", web.entry_address().c_str());
  std::fflush(stdout);
  if (windowed) {
    std::thread server([&web] { web.listen(); });
    platform::WindowOptions window = main_window(s);
    window.url = web.entry_address();
    int rc = platform::run_window(window);
    web.stop();
    server.join();
    return rc;
  }
  g_app = &web;
  std::signal(SIGINT, stop);
  std::signal(SIGTERM, stop);
  web.listen();
  return 0;
}

// Start-up's slow steps, for whoever watches the standard output.
void print_step(const std::string& step) {
  std::printf("preparing: %s\n", step.c_str());
  std::fflush(stdout);
}

// The window of a start with a display: it opens at once and shows what start-up does while it
// runs (the first start after an update may build indexes on a big store for a minute), then the
// application, or why it could not start. The exit code.
int run_windowed(const plumaro::InstallSettings& loaded, const std::string& key) {
  using namespace plumaro;
  std::optional<InstallSettings> s;
  std::optional<app::Services> services;
  std::unique_ptr<app::WebApp> web;
  std::thread server;
  int code = 0;
  const int rc = platform::run_window(
      main_window(loaded), app::preparing_page("저장된 데이터를 여는 중"),
      [&](const platform::ShowPage& show) -> std::string {
        const auto progress = [&show](const std::string& step) {
          print_step(step);
          show(app::preparing_page(step));
        };
        const auto failed = [&](const std::string& why) {
          std::fprintf(stderr, "plumaro: start-up failed: %s\n", why.c_str());
          show(app::preparing_page(why, true));
          code = 1;
          return std::string();
        };
        try {
          s = app::start_up(loaded, nullptr, progress);
          keep_log(*s);
          services.emplace(app::program_services(*s));
          app::WebAppOptions options{s->templates_folder(), s->static_folder(), key};
          options.max_request_bytes = static_cast<size_t>(s->max_request_bytes);
          web = std::make_unique<app::WebApp>(options);
          app::register_routes(*web, *services);
          services->keyword_ranking_auto();
        } catch (const store::StoreRefused& e) {
          // The start page says which file and what to do.
          std::fprintf(stderr, "plumaro: start-up failed: %s\n", e.what());
          code = 1;
          web = std::make_unique<app::WebApp>(
              app::WebAppOptions{loaded.templates_folder(), loaded.static_folder(), key});
          app::register_refused_store_routes(*web, e.what());
        } catch (const std::exception& e) {
          return failed(e.what());
        }
        if (web->bind() < 0) return failed("cannot listen on 127.0.0.1");
        print_serving(*web);
        std::fflush(stdout);
        server = std::thread([&web] { web->listen(); });
        return web->entry_address();
      });
  if (server.joinable()) {
    web->stop();
    server.join();
  }
  return code != 0 ? code : rc;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace plumaro;
  const app::Mode mode = app::mode_from_args(argc, argv);
  // A crontab line starts the crawl at its daily time and when the machine starts; it goes on only
  // when a start time passed since the last start, the catch-up a systemd timer makes itself.
  if (mode == app::Mode::crawl && !platform::claim_scheduled_start()) return 0;
  if (mode == app::Mode::window && platform::display_available()) {
    InstallSettings loaded;
    std::string key;
    try {
      loaded = load_settings();
      key = app::ensure_signing_key(loaded);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "plumaro: start-up failed: %s\n", e.what());
      return 1;
    }
    return run_windowed(loaded, key);
  }
  InstallSettings s;
  std::string key;
  try {
    InstallSettings loaded = load_settings();
    key = app::ensure_signing_key(loaded);
    s = loaded;
    s = app::start_up(std::move(loaded), nullptr, print_step);
    keep_log(s);
  } catch (const store::StoreRefused& e) {
    std::fprintf(stderr, "plumaro: start-up failed: %s\n", e.what());
    // The unattended run only reports it; the window shows it where the seller looks.
    if (mode == app::Mode::crawl) return 1;
    app::WebAppOptions options{s.templates_folder(), s.static_folder(), key};
    app::WebApp web(options);
    app::register_refused_store_routes(web, e.what());
    (void)serve(web, s);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "plumaro: start-up failed: %s\n", e.what());
    return 1;
  }
  const app::Services services = app::program_services(s);
  app::WebAppOptions options{s.templates_folder(), s.static_folder(), key};
  options.max_request_bytes = static_cast<size_t>(s.max_request_bytes);
  app::WebApp web(options);
  app::register_routes(web, services);

  if (mode == app::Mode::crawl) {
    // The summary window's button opens the main window in this process.
    const app::CrawlEnd end = app::run_crawl(services);
    if (!end.open_window || !platform::display_available()) return end.code;
  } else {
    services.keyword_ranking_auto();
  }
  return serve(web, s);
}
