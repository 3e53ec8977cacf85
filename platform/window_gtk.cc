#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/window.h"

namespace plumaro::platform {
namespace {

// The view while its window is open; the loads asked from another thread go there only then.
WebKitWebView* g_view = nullptr;

void on_destroy(GtkWidget*, gpointer) {
  g_view = nullptr;
  gtk_main_quit();
}

// Links that leave the local application (for instance a manual on the web) open in the user's
// browser instead of replacing the application inside its own window.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer user_data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const gchar* uri = webkit_uri_request_get_uri(request);
  const auto* origin = static_cast<const std::string*>(user_data);
  if (uri && g_str_has_prefix(uri, origin->c_str())) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // target="_blank" inside the application: stay in this window. A load started here is
      // not a navigation of the page, so WebKit would send no Referer; the server needs one to
      // see that the request comes from its own page.
      WebKitURIRequest* again = webkit_uri_request_new(uri);
      const gchar* from = webkit_web_view_get_uri(view);
      SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(again);
      if (from && headers) soup_message_headers_replace(headers, "Referer", from);
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_request(view, again);
      g_object_unref(again);
      return TRUE;
    }
    return FALSE;
  }
  if (uri && (g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://"))) {
    gtk_show_uri_on_window(nullptr, uri, GDK_CURRENT_TIME, nullptr);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? url + "/" : url.substr(0, slash + 1);
}

// A page or an address to load, handed from the preparing thread to the interface loop.
struct Load {
  std::string html;  // shown when `url` is empty
  std::string url;
};

std::string g_origin;  // the application's origin, once its address is loaded

gboolean load_in_view(gpointer data) {
  std::unique_ptr<Load> load(static_cast<Load*>(data));
  if (!g_view) return G_SOURCE_REMOVE;
  if (load->url.empty()) {
    webkit_web_view_load_html(g_view, load->html.c_str(), nullptr);
  } else {
    g_origin = origin_of(load->url);
    webkit_web_view_load_uri(g_view, load->url.c_str());
  }
  return G_SOURCE_REMOVE;
}

void load_later(Load load) { g_idle_add(load_in_view, new Load(std::move(load))); }

}  // namespace

bool display_available() { return gtk_init_check(nullptr, nullptr); }

int run_window(const WindowOptions& options) {
  return run_window(options, "", [&options](const ShowPage&) { return options.url; });
}

int run_window(const WindowOptions& options, const std::string& waiting_html,
               const std::function<std::string(const ShowPage& show)>& prepare) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (!options.icon_file.empty())
    gtk_window_set_icon_from_file(GTK_WINDOW(window), options.icon_file.c_str(), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

  GtkWidget* view = webkit_web_view_new();
  // The web view asks for at least the minimum size too, so that the window cannot be made
  // smaller even where no window manager enforces the hints.
  gtk_widget_set_size_request(view, options.min_width, options.min_height);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &g_origin);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_view = WEBKIT_WEB_VIEW(view);
  if (!waiting_html.empty()) webkit_web_view_load_html(g_view, waiting_html.c_str(), nullptr);
  gtk_widget_show_all(window);
  std::thread preparing([&prepare] {
    std::string url = prepare([](const std::string& html) { load_later({html, ""}); });
    if (!url.empty()) load_later({"", std::move(url)});
  });
  gtk_main();
  // Loads asked for after the window closed are never made (the loop no longer runs).
  preparing.join();
  return 0;
}

}  // namespace plumaro::platform
