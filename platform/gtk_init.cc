// GTK start-up of the small native windows.
#include "platform/gtk_init.h"

#include <gtk/gtk.h>

#include <mutex>

namespace plumaro::platform {
namespace {
std::mutex g_init_mu;
bool g_gtk_ready = false;
bool g_gtk_tried = false;
}  // namespace

bool ensure_gtk() {
  std::lock_guard<std::mutex> lock(g_init_mu);
  if (!g_gtk_tried) {
    g_gtk_tried = true;
    g_gtk_ready = gtk_init_check(nullptr, nullptr);
  }
  return g_gtk_ready;
}

bool gtk_initialised() {
  // The window loop's thread initialised GTK itself when it started.
  std::lock_guard<std::mutex> lock(g_init_mu);
  return g_gtk_ready || gdk_display_get_default() != nullptr;
}

}  // namespace plumaro::platform
