// The summary window in GTK 3: a frameless, always-on-top window whose content is one drawing
// area (cairo and pango), so that texts, the close mark and the rounded button sit exactly where
// the layout puts them. It runs GTK on the calling thread for its lifetime (crawl mode has no
// other GTK loop).
#include <gtk/gtk.h>

#include <cmath>

#include "platform/code_entry.h"
#include "platform/gtk_init.h"
#include "platform/summary_window.h"

namespace plumaro::platform {
namespace {

// The window's size request and its resting corner both use these, but the text positions in
// on_draw are fixed numbers that do not follow a change.
constexpr int kWidth = 360, kHeight = 260;
// Drawing and hit test share these edges, so the visible button and its click area move together.
constexpr double kButton[4] = {80, 200, 280, 245};  // x1, y1, x2, y2
// Two corners must fit into the height of 45: 22 + 22 leaves a straight side of one pixel, and a
// radius above 22.5 would make the sides run backwards.
constexpr double kButtonRadius = 22;
constexpr double kClose[2] = {340, 20};
constexpr int kSlideStep = 10;  // pixels every 10 ms

// Lives on the stack of run_window, and the callbacks hold a plain pointer to it. The timer and
// the window must therefore be gone before run_window returns.
struct State {
  GtkWidget* window = nullptr;
  GMainLoop* loop = nullptr;
  SummaryFigures figures;
  Point final_position;
  int y = 0;
  bool hover = false;
  // Id of the running slide timer, 0 when there is none; on_slide and finish both keep to this.
  guint slide = 0;
  // Stays not_shown until finish records a choice.
  SummaryChoice choice = SummaryChoice::not_shown;
};

// Text centred at (x, y) (the centre of its block), wrapped at `wrap` pixels when given.
void text(cairo_t* cr, const std::string& s, double x, double y, const char* font, double rgb[3],
          int wrap = -1) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (wrap > 0) {
    // Pango counts in fractions of a pixel: a wrap of 300 becomes 300 * 1024 units.
    pango_layout_set_width(layout, wrap * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout, s.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
  cairo_move_to(cr, x - w / 2.0, y - h / 2.0);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// The rounded rectangle as one smoothed outline through the twelve points of its corners: each
// corner is a curve whose control point is the corner itself.
void rounded(cairo_t* cr, double x1, double y1, double x2, double y2, double r) {
  // Only traces the outline, and the caller fills it. For the button, the top edge runs from x 102
  // to 258 and the right side from y 222 to 223.
  cairo_new_path(cr);
  cairo_move_to(cr, x1 + r, y1);
  cairo_line_to(cr, x2 - r, y1);
  cairo_curve_to(cr, x2, y1, x2, y1, x2, y1 + r);
  cairo_line_to(cr, x2, y2 - r);
  cairo_curve_to(cr, x2, y2, x2, y2, x2 - r, y2);
  cairo_line_to(cr, x1 + r, y2);
  cairo_curve_to(cr, x1, y2, x1, y2, x1, y2 - r);
  cairo_line_to(cr, x1, y1 + r);
  cairo_curve_to(cr, x1, y1, x1, y1, x1 + r, y1);
  cairo_close_path(cr);
}

// Tests the full rectangle with its edges, so a click at (81, 201), just outside the curved
// corner, still counts.
bool on_button(double x, double y) {
  return x >= kButton[0] && x <= kButton[2] && y >= kButton[1] && y <= kButton[3];
}

// A square of 24 pixels around the mark: x from 328 to 352, y from 8 to 32.
bool on_close(double x, double y) {
  return std::fabs(x - kClose[0]) <= 12 && std::fabs(y - kClose[1]) <= 12;
}

// Repaints everything on each call, from back to front: the white ground first, and the button's
// shape before its caption, which the fill would otherwise cover.
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* s = static_cast<State*>(data);
  double black[3] = {0, 0, 0}, white[3] = {1, 1, 1};
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  text(cr, "❌", kClose[0], kClose[1], "Pretendard 12", black);
  text(cr, "Plumaro", 180, 30, "Pretendard Bold 16", black);
  text(cr, "대표님, 어제의 쿠팡 판매 리포트가 준비됐습니다.", 180, 60, "Pretendard 11", black, 300);
  std::string lines;
  // The line breaks go between the lines only, so that one layout holds all three without an empty
  // line.
  for (const auto& l : summary_lines(s->figures)) lines += (lines.empty() ? "" : "\n") + l;
  text(cr, lines, 180, 130, "Pretendard 14", black, 300);
  rounded(cr, kButton[0], kButton[1], kButton[2], kButton[3], kButtonRadius);
  if (s->hover)
    cairo_set_source_rgb(cr, 0x00 / 255.0, 0x5A / 255.0, 0x9E / 255.0);
  else
    cairo_set_source_rgb(cr, 0x00 / 255.0, 0x78 / 255.0, 0xD7 / 255.0);
  cairo_fill(cr);
  text(cr, "Plumaro 열기", (kButton[0] + kButton[2]) / 2, (kButton[1] + kButton[3]) / 2,
       "Pretendard Bold 13", white);
  return TRUE;
}

// Ends the window for clicks, for the window manager's close and for run_window's cleanup. The
// timer goes first, because on_slide would otherwise move a destroyed window. Each step checks its
// own state, so a call after the loop has ended is harmless.
void finish(State* s, SummaryChoice choice) {
  s->choice = choice;
  if (s->slide) {
    g_source_remove(s->slide);
    s->slide = 0;
  }
  if (s->window) {
    GtkWidget* w = s->window;
    // Cleared before the destroy call, so that code running during it no longer finds the window.
    s->window = nullptr;
    gtk_widget_destroy(w);
  }
  if (g_main_loop_is_running(s->loop)) g_main_loop_quit(s->loop);
}

// The area fills the window, so event positions use the same coordinates as the drawing. Buttons
// other than the left one are passed on; a left click elsewhere is swallowed without effect.
gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (e->button != 1) return FALSE;
  if (on_close(e->x, e->y))
    finish(s, SummaryChoice::closed);
  else if (on_button(e->x, e->y))
    finish(s, SummaryChoice::open_program);
  return TRUE;
}

gboolean on_motion(GtkWidget* area, GdkEventMotion* e, gpointer data) {
  auto* s = static_cast<State*>(data);
  const bool hover = on_button(e->x, e->y);
  // Redraws only when the pointer crosses the button's edge, not on each motion event.
  if (hover != s->hover) {
    s->hover = hover;
    gtk_widget_queue_draw(area);
  }
  return FALSE;
}

// A pointer that leaves the window straight from the button sends no motion event outside it, so
// the darker colour would stay without this.
gboolean on_leave(GtkWidget* area, GdkEventCrossing*, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (s->hover) {
    s->hover = false;
    gtk_widget_queue_draw(area);
  }
  return FALSE;
}

gboolean on_slide(gpointer data) {
  auto* s = static_cast<State*>(data);
  // The last step is clamped to the target. The start lies 320 pixels below it on any screen
  // height (810 to 490 at 800), which takes 32 ticks, about a third of a second.
  if (s->y - kSlideStep <= s->final_position.y) {
    s->y = s->final_position.y;
    gtk_window_move(GTK_WINDOW(s->window), s->final_position.x, s->y);
    // GLib drops the source on this return value, so the id must be forgotten or finish would
    // remove it a second time.
    s->slide = 0;
    return G_SOURCE_REMOVE;
  }
  s->y -= kSlideStep;
  gtk_window_move(GTK_WINDOW(s->window), s->final_position.x, s->y);
  return G_SOURCE_CONTINUE;
}

// Closing through a window manager counts as the close mark.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  finish(static_cast<State*>(data), SummaryChoice::closed);
  // The window is already destroyed here; TRUE keeps GTK's default handler from destroying it
  // again.
  return TRUE;
}

SummaryChoice run_window(const SummaryFigures& figures) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A display may name no primary monitor; the first one serves then.
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return SummaryChoice::not_shown;
  GdkRectangle screen{};
  gdk_monitor_get_geometry(monitor, &screen);

  State s;
  s.figures = figures;
  s.final_position = summary_window_position(screen.width, screen.height);
  // The corner was computed for a screen starting at 0, 0. On a monitor placed at x 1920, 910
  // becomes 2830.
  s.final_position.x += screen.x;
  s.final_position.y += screen.y;
  s.y = screen.y + screen.height + 10;  // just below the screen
  s.loop = g_main_loop_new(nullptr, FALSE);
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.window), "Plumaro");
  gtk_window_set_decorated(GTK_WINDOW(s.window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(s.window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(s.window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(s.window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(s.window), kWidth, kHeight);
  gtk_widget_set_size_request(s.window, kWidth, kHeight);
  gtk_window_move(GTK_WINDOW(s.window), s.final_position.x, s.y);

  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, kWidth, kHeight);
  // A drawing area does not receive these pointer events by default; without the mask the handlers
  // below would not run.
  gtk_widget_add_events(area,
                        GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(s.window), area);
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), &s);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_press), &s);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), &s);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_leave), &s);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), &s);

  gtk_widget_show_all(s.window);
  s.slide = g_timeout_add(10, on_slide, &s);
  g_main_loop_run(s.loop);
  // Covers a loop that ended without finish: the timer and the signals still point at the local
  // state.
  if (s.window) finish(&s, s.choice);
  g_main_loop_unref(s.loop);
  // Let GTK unmap the destroyed window before the caller goes on (or opens the main window).
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return s.choice;
}

}  // namespace

std::vector<std::string> summary_lines(const SummaryFigures& f) {
  return {"매출은 " + f.orderamount + "원이며,", "마진은 " + f.margin + "원입니다.",
          "광고효율은 " + f.roas + "%입니다."};
}

// Gives the window's top left corner, so its size is subtracted with the margins: 1920 x 1080
// yields 1920 - 370 = 1550 and 1080 - 310 = 770.
Point summary_window_position(int screen_width, int screen_height) {
  return {screen_width - (kWidth + 10), screen_height - (kHeight + 50)};
}

SummaryChoice show_custom_notification(const SummaryFigures& figures,
                                       const std::filesystem::path& static_folder) {
  play_sound(static_folder / "assets" / "sound" / "alram.wav");
  // Must precede the first draw, which asks for the font by name.
  register_pretendard(static_folder / "assets" / "font" / "Pretendard.otf");
  GMainContext* ctx = g_main_context_default();
  const bool owner = g_main_context_is_owner(ctx);
  // GTK's loop needs the default context. If another thread owns it, the window is given up
  // instead of running GTK on two threads.
  if (!owner && !g_main_context_acquire(ctx)) return SummaryChoice::not_shown;
  SummaryChoice choice = SummaryChoice::not_shown;
  try {
    if (ensure_gtk()) choice = run_window(figures);
  } catch (const std::exception&) {
    // A window that cannot be built shows nothing; the figures are in the store.
    choice = SummaryChoice::not_shown;
  }
  // Gives back only what this call acquired; a caller that already owned the context keeps it.
  if (!owner) g_main_context_release(ctx);
  return choice;
}

}  // namespace plumaro::platform
