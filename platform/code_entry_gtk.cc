// The code-entry window in GTK 3. GTK is single-threaded: the window is built on the thread that
// runs GTK's main context. When no thread runs it (crawl mode, a command-line tool) the calling
// thread takes the context and runs the window itself; when the application's window loop runs it
// on another thread, the window is handed to that thread and the caller waits for the answer.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangofc-fontmap.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/code_entry.h"
#include "platform/gtk_init.h"

namespace plumaro::platform {
namespace {

// The selectors must match the style classes set in run_window; a class renamed on one side only
// loses its styling without an error.
const char* kCss =
    "window.plumaro-code { background-color: #000000; }"
    "label.title { color: #ffffff; font-family: Pretendard, sans-serif; font-size: 12pt; }"
    "label.phone { color: #ffffff; font-family: Pretendard, sans-serif; font-size: 10pt; }"
    "label.countdown { color: #ff0000; font-family: Pretendard, sans-serif; font-size: 12pt; }"
    "entry.code { font-family: Pretendard, sans-serif; font-size: 14pt; }";

// Shared by the callbacks of one window and kept on run_window's stack, so no timer or signal may
// outlive that call. A null `window` and a zero `timer` mean already cleaned up.
struct WindowState {
  GtkWidget* window = nullptr;
  GtkWidget* countdown = nullptr;
  GtkWidget* entry = nullptr;
  GMainLoop* loop = nullptr;
  int remaining = 240;
  guint timer = 0;
  CodeEntryResult result;
  bool decided = false;
};

// Common end of confirming, timing out and closing. The first call fixes the result; a later one
// cannot change it and finds nothing left to clean up.
void finish(WindowState* s, CodeEntryResult::Outcome outcome, std::string code = {}) {
  if (!s->decided) {
    s->decided = true;
    s->result.outcome = outcome;
    s->result.code = std::move(code);
  }
  if (s->timer) {
    g_source_remove(s->timer);
    s->timer = 0;
  }
  if (s->window) {
    // The pointer is cleared before the destroy call, so a finish() reached during destruction
    // would not destroy the window twice.
    GtkWidget* w = s->window;
    s->window = nullptr;
    gtk_widget_destroy(w);
  }
  if (g_main_loop_is_running(s->loop)) g_main_loop_quit(s->loop);
}

// Counts down once a second and leaves zero on screen for one tick. Starting from 2, the first
// tick shows 1, the second shows 0 and the third times out.
gboolean on_tick(gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  if (s->remaining - 1 < 0) {
    s->timer = 0;  // this source ends by returning FALSE
    finish(s, CodeEntryResult::Outcome::timed_out);
    return G_SOURCE_REMOVE;
  }
  --s->remaining;
  std::string text = "남은 시간: " + std::to_string(s->remaining) + "초";
  gtk_label_set_text(GTK_LABEL(s->countdown), text.c_str());
  return G_SOURCE_CONTINUE;
}

void on_confirm(GtkButton*, gpointer data) {
  auto* s = static_cast<WindowState*>(data);
  // The text is copied into a std::string argument before finish() destroys the entry that owns
  // it.
  finish(s, CodeEntryResult::Outcome::entered, gtk_entry_get_text(GTK_ENTRY(s->entry)));
}

// Returning TRUE also stops GTK's default handler, which would destroy the window itself.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  finish(static_cast<WindowState*>(data), CodeEntryResult::Outcome::closed);
  return TRUE;  // already destroyed by finish()
}

GtkWidget* label(const std::string& text, const char* css_class, int margin) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(l), css_class);
  gtk_widget_set_margin_top(l, margin);
  gtk_widget_set_margin_bottom(l, margin);
  return l;
}

// Builds the window and runs it until it closes; must run on the thread that owns GTK.
CodeEntryResult run_window(const std::string& phone, int countdown) {
  // Built on the first window only, since a provider added to the screen stays there and serves
  // later windows too. It needs the default screen, so GTK must be initialised before this runs.
  static GtkCssProvider* css = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(p, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(p),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return p;
  }();
  (void)css;

  WindowState s;
  s.remaining = countdown;
  // A null context means the default one, the same context whose ownership authorize_sms checks.
  // When nested in the application's loop, this loop goes on dispatching the application's events
  // while the window is open.
  s.loop = g_main_loop_new(nullptr, FALSE);
  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(s.window), "인증번호 입력");
  gtk_window_set_default_size(GTK_WINDOW(s.window), 400, 300);
  gtk_window_set_position(GTK_WINDOW(s.window), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(s.window), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(s.window), "plumaro-code");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(s.window), box);
  gtk_box_pack_start(GTK_BOX(box), label("쿠팡 로그인을 위한 인증번호를 입력해주세요", "title", 10),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label("인증번호는 " + phone + "로 발송되었습니다.", "phone", 5),
                     FALSE, FALSE, 0);
  s.countdown = label("남은 시간: " + std::to_string(countdown) + "초", "countdown", 5);
  gtk_box_pack_start(GTK_BOX(box), s.countdown, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  s.entry = gtk_entry_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(s.entry), "code");
  gtk_widget_set_margin_start(s.entry, 10);
  gtk_widget_set_margin_end(s.entry, 10);
  GtkWidget* button = gtk_button_new_with_label("확인");
  gtk_widget_set_margin_start(button, 10);
  gtk_widget_set_margin_end(button, 10);
  gtk_widget_set_margin_top(button, 5);
  gtk_widget_set_margin_bottom(button, 5);
  gtk_box_pack_start(GTK_BOX(row), s.entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);

  g_signal_connect(button, "clicked", G_CALLBACK(on_confirm), &s);
  g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), &s);
  // A precise one-second timer: the seconds-granular one may fire the first tick early.
  s.timer = g_timeout_add(1000, on_tick, &s);

  gtk_widget_show_all(s.window);
  gtk_window_present(GTK_WINDOW(s.window));
  gtk_widget_grab_focus(s.entry);
  // Blocks here, with the callbacks doing the work, until finish() quits the loop.
  g_main_loop_run(s.loop);
  // If the loop was ended by anything else, this removes the timer and window that still point at
  // `s`.
  finish(&s, CodeEntryResult::Outcome::closed);  // no-op when already decided
  g_main_loop_unref(s.loop);
  return s.result;
}

// Keeps only the folder and the countdown; everything that changes while a window is open lives in
// run_window, so the object can be used for one request after another.
class GtkCodeEntryWindow : public CodeEntryWindow {
 public:
  GtkCodeEntryWindow(std::filesystem::path static_folder, int countdown)
      : static_folder_(std::move(static_folder)), countdown_(countdown) {}

  CodeEntryResult authorize_sms(const std::string& phone) override {
    // The results of both calls are ignored on purpose: the user can still type the code without
    // the sound or the font.
    play_sound(static_folder_ / "assets" / "sound" / "notice.wav");
    register_pretendard(static_folder_ / "assets" / "font" / "Pretendard.otf");

    GMainContext* ctx = g_main_context_default();
    // A thread that already owns the context has to show the window itself, because it could not
    // wait for an answer that it must also produce.
    if (g_main_context_is_owner(ctx)) {
      // A default CodeEntryResult has the outcome `closed`, which is how a GTK that cannot start
      // is reported.
      if (!ensure_gtk()) return {};
      return run_window(phone, countdown_);
    }
    // Fails when another thread owns the context. On success ownership is held until the window
    // has closed, so no other thread can start running GTK in between.
    if (g_main_context_acquire(ctx)) {
      // Nobody runs GTK: this thread does, for the time of the window.
      CodeEntryResult r;
      if (ensure_gtk()) r = run_window(phone, countdown_);
      g_main_context_release(ctx);
      return r;
    }
    // The application's loop owns GTK on another thread: hand the window over and wait.
    if (!gtk_initialised()) return {};
    // The job stays on this stack and is passed as a raw pointer; it remains valid because this
    // thread blocks on the future until the result is set.
    struct Job {
      std::string phone;
      int countdown;
      std::promise<CodeEntryResult> done;
    } job{phone, countdown_, {}};
    auto answer = job.done.get_future();
    // Normally queues the function for the owning thread. If that thread has let go of the context
    // by now, GLib may run it right here, and the future is then ready before get() is called.
    g_main_context_invoke(
        ctx,
        [](gpointer data) -> gboolean {
          auto* j = static_cast<Job*>(data);
          j->done.set_value(run_window(j->phone, j->countdown));
          // Must run once only: a second run would use a job that is gone and a promise already
          // fulfilled.
          return G_SOURCE_REMOVE;
        },
        &job);
    return answer.get();
  }

 private:
  std::filesystem::path static_folder_;
  int countdown_;
};

// Tries the PATH entries in order and returns the first candidate that may be executed, or an
// empty string. For "/usr/bin:/bin" the entries end at 8 and 13, and position 14 ends the loop.
std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = all.find(':', pos);
    if (end == std::string::npos) end = all.size();
    std::string candidate = all.substr(pos, end - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return "";
}

}  // namespace

std::unique_ptr<CodeEntryWindow> make_code_entry_window(const std::filesystem::path& static_folder,
                                                        int countdown_seconds) {
  return std::make_unique<GtkCodeEntryWindow>(static_folder, countdown_seconds);
}

// True means that a player was found and the launch attempted, not that a sound was heard: a
// failed exec ends only the detached process and is not reported back.
bool play_sound(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  std::string player;
  for (const char* name : {"pw-play", "paplay", "aplay"}) {
    player = find_on_path(name);
    if (!player.empty()) break;
  }
  if (player.empty()) return false;
  // Built before the fork, so the child needs no allocation. In a program with threads, a forked
  // child may find the allocator's lock held by a thread that does not exist there.
  std::string path = file.string();
  // Double fork: the player is nobody's child, so nothing has to wait for it.
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (fork() == 0) {
      // A session of its own keeps terminal signals such as Ctrl+C from reaching the player.
      setsid();
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
      }
      execl(player.c_str(), player.c_str(), path.c_str(), static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit skips exit handlers and stdio flushing, which belong
      // to the parent program.
      _exit(127);
    }
    _exit(0);
  }
  // Returns almost at once, because the middle process exits right after its own fork; waiting for
  // it keeps it from staying behind as a zombie.
  waitpid(child, nullptr, 0);
  return true;
}

// Called for every code request, possibly from several threads, so the lock and `done` let the
// font be added once. After a success later calls return true without looking at `font_file`;
// after a failure the next call tries again.
bool register_pretendard(const std::filesystem::path& font_file) {
  static std::mutex mu;
  static bool done = false;
  std::lock_guard<std::mutex> lock(mu);
  if (done) return true;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(font_file, ec)) return false;
  // Adds the font for this process only; nothing is installed on the system.
  if (!FcConfigAppFontAddFile(FcConfigGetCurrent(),
                              reinterpret_cast<const FcChar8*>(font_file.c_str())))
    return false;
  // A font map made before the registration must learn about the new font.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  // The default map may belong to a backend other than fontconfig, so its type is checked before
  // the cast.
  if (map && PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  done = true;
  return true;
}

}  // namespace plumaro::platform
