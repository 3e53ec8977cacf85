/*
 * Registers and removes daily tasks either as systemd user units or as lines in the user's
 * crontab, whichever system_scheduler finds usable. Systemd remembers missed runs itself; for
 * cron, a stamp file per task keeps the daily time and the last start. The crontab command passes
 * the stamp's path in an environment variable, and the started program calls claim_scheduled_start
 * to learn whether it should run. Registration, timed starts and starts at boot thus meet in the
 * same locked file, which lets one of them take a due run. The stamp must hold the new time before
 * a catch-up run is started, because the claim reads it from there.
 */
#include "platform/task_scheduler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/clock.h"
#include "platform/command.h"
#include "platform/process.h"

namespace plumaro::platform {
namespace fs = std::filesystem;

namespace {

// Quoting for systemd's ExecStart= (double quotes, backslash escapes).
std::string systemd_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Systemd expands % specifiers even inside quotes, and a doubled one stands for itself: 50% is
    // written as "50%%".
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Quoting for the POSIX shell.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// A shell command as a crontab line holds it: cron turns a bare % into a newline and takes \% as
// a plain %.
std::string cron_escape(const std::string& command) {
  std::string out;
  for (char c : command) {
    if (c == '%') out += '\\';
    out += c;
  }
  return out;
}

// The zero padding (7 gives 07) also matters for start_due, which compares times as text.
std::string two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Stands at the end of a crontab line, where the shell takes it for a comment, and lets without()
// find the task's lines again.
std::string tag(const std::string& name) { return "# plumaro-task:" + name; }

// The name becomes part of file names, unit names and the crontab tag, so slashes, spaces, line
// breaks and % are refused, as is an empty name.
bool valid_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

class SystemdScheduler : public TaskScheduler {
 public:
  SystemdScheduler(fs::path folder, std::string systemctl)
      : folder_(std::move(folder)), systemctl_(std::move(systemctl)) {}

  // The order matters: systemd sees the new files only after daemon-reload, and can enable the
  // timer only then. The first failing step ends the call and leaves the files written so far in
  // place.
  bool register_daily(const DailyTask& task) override {
    if (!valid_name(task.name)) return false;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return false;
    if (!write(folder_ / (task.name + ".service"), systemd_service_text(task))) return false;
    if (!write(folder_ / (task.name + ".timer"), systemd_timer_text(task))) return false;
    if (ctl({"--user", "daemon-reload"}) != 0) return false;
    // Re-enabling an enabled timer is harmless and restarts it with the new calendar.
    if (ctl({"--user", "enable", task.name + ".timer"}) != 0) return false;
    // Enabling only links the timer for later starts of the user's systemd; the restart arms it
    // now.
    return ctl({"--user", "restart", task.name + ".timer"}) == 0;
  }

  // Disables the timer while its file still exists, since systemctl reads there which links to
  // take away. Systemctl's own failures are ignored: the result depends on whether the files are
  // gone, and a task without files counts as removed.
  bool remove(const std::string& name) override {
    if (!valid_name(name)) return false;
    const fs::path timer = folder_ / (name + ".timer");
    const fs::path service = folder_ / (name + ".service");
    if (!fs::exists(timer) && !fs::exists(service)) return true;
    (void)ctl({"--user", "disable", "--now", name + ".timer"});
    std::error_code ec;
    fs::remove(timer, ec);
    fs::remove(service, ec);
    (void)ctl({"--user", "daemon-reload"});
    return !fs::exists(timer) && !fs::exists(service);
  }

 private:
  static bool write(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
  }
  int ctl(const std::vector<std::string>& args) { return run_program(systemctl_, args).exit_code; }

  fs::path folder_;
  std::string systemctl_;
};

// The stamp of a crontab task: its daily time and its last start.
struct Stamp {
  // -1 means that no valid time was read.
  int hour = -1, minute = -1;
  // Text of the form YYYY-MM-DD HH:MM:SS, whose fixed width makes text order the same as time
  // order.
  std::optional<std::string> last;
};

// "at HH:MM" and "last YYYY-MM-DD HH:MM:SS" lines; anything else is ignored.
Stamp parse_stamp(const std::string& text) {
  Stamp st;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    int h = -1, m = -1;
    if (line.rfind("at ", 0) == 0 && std::sscanf(line.c_str() + 3, "%2d:%2d", &h, &m) == 2 &&
        h >= 0 && h < 24 && m >= 0 && m < 60) {
      // Set only as a valid pair: "at 24:00" leaves both fields as they were.
      st.hour = h;
      st.minute = m;
    } else if (line.rfind("last ", 0) == 0 && line.size() == 5 + 19) {
      // Only the length was checked: 5 characters of prefix and 19 of date and time.
      st.last = line.substr(5);
    }
  }
  return st;
}

// Needs a valid hour and minute; catch_up_due sets them first, and claim_start returns early
// without them.
std::string stamp_text(const Stamp& st) {
  std::string text = "at " + two(st.hour) + ":" + two(st.minute) + "\n";
  if (st.last) text += "last " + *st.last + "\n";
  return text;
}

// The stamp file, open and locked against the other programs that claim the same start.
class LockedStamp {
 public:
  // Waits until another holder closes the file, so a read and a write through one object act as a
  // single step. On failure the object exists but is not usable, and callers must ask usable()
  // first.
  explicit LockedStamp(const fs::path& file) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
    // The file is not truncated here, as that would wipe it before the lock is held. O_CLOEXEC
    // keeps started programs from inheriting the descriptor and with it the lock.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedStamp() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // A copy would close the same descriptor twice and drop the lock too early.
  LockedStamp(const LockedStamp&) = delete;
  LockedStamp& operator=(const LockedStamp&) = delete;

  [[nodiscard]] bool usable() const { return fd_ >= 0; }
  // The file's text; empty for a new file.
  [[nodiscard]] std::string read() const {
    std::string text;
    char buf[256];
    ssize_t n;
    if (::lseek(fd_, 0, SEEK_SET) < 0) return text;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
  }
  [[nodiscard]] bool write(const std::string& text) const {
    // Emptied first, because a shorter text would leave the old end behind. The file is rewritten
    // in place, not replaced by a renamed one: the lock belongs to this file, and a waiting
    // program would end up holding the old one.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return false;
    return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  int fd_ = -1;
};

fs::path default_stamp_folder() {
  if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) return fs::path(x) / "plumaro";
  if (const char* h = std::getenv("HOME"); h && *h)
    return fs::path(h) / ".local" / "state" / "plumaro";
  return fs::temp_directory_path() / "plumaro-state";
}

// The command holds a cd, variable assignments and quotes, so it needs a shell, just as cron gives
// it one.
bool start_with_shell(const std::string& command) {
  try {
    (void)start_detached("/bin/sh", {"-c", command});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Changes the table by reading it whole, dropping the task's tagged lines and writing it whole
// again; other lines keep their text and order.
class CrontabScheduler : public TaskScheduler {
 public:
  CrontabScheduler(std::string crontab, fs::path stamps, CommandStarter start)
      : crontab_(std::move(crontab)), stamps_(std::move(stamps)), start_(std::move(start)) {}

  // Succeeds once the table is saved; a stamp that cannot be used or a catch-up run that does not
  // start leaves the result true.
  bool register_daily(const DailyTask& task) override {
    if (!valid_name(task.name)) return false;
    std::string table;
    if (!read(table)) return false;
    const fs::path stamp = stamp_of(task.name);
    if (!save(without(table, task.name) + crontab_lines(task, stamp))) return false;
    // Registering is the moment systemd re-arms a Persistent timer, which then starts a missed
    // run; the started program claims the start, so a second registration in the meantime
    // starts nothing more than a program that ends at once.
    if (catch_up_due(task, stamp)) (void)start_(crontab_command(task, stamp));
    return true;
  }

  bool remove(const std::string& name) override {
    if (!valid_name(name)) return false;
    std::string table;
    if (!read(table)) return false;
    std::string kept = without(table, name);
    // A table without this task is not written again.
    if (kept != table && !save(kept)) return false;
    std::error_code ec;
    // Without its stamp, a task registered again later starts counting from that moment.
    fs::remove(stamp_of(name), ec);
    return true;
  }

 private:
  // An empty crontab makes `crontab -l` fail with "no crontab for user"; that reads as empty.
  bool read(std::string& table) {
    RunResult r = run_program(crontab_, {"-l"});
    if (r.exit_code == -1 || r.exit_code == 127) return false;
    table = r.exit_code == 0 ? r.output : std::string();
    return true;
  }
  bool save(const std::string& table) { return run_program(crontab_, {"-"}, table).exit_code == 0; }

  static std::string without(const std::string& table, const std::string& name) {
    std::istringstream in(table);
    std::string line, out;
    const std::string t = tag(name);
    while (std::getline(in, line)) {
      // The comparison includes the tag's prefix, so removing "sales" leaves "daily-sales" alone.
      // Both lines of a task end in its tag and go together.
      bool ours = line.size() >= t.size() && line.compare(line.size() - t.size(), t.size(), t) == 0;
      // Also gives an unterminated last line its line break, so that lines appended later start on
      // a row of their own.
      if (!ours) out += line + "\n";
    }
    return out;
  }

  fs::path stamp_of(const std::string& name) const { return stamps_ / (name + ".stamp"); }

  // Records the task's daily time in its stamp, keeping the last start. A task without a stamp
  // (new, or registered before stamps were kept) starts counting now, as a new systemd timer
  // waits for its first time. True when a start was missed since the last one.
  bool catch_up_due(const DailyTask& task, const fs::path& file) const {
    LockedStamp locked(file);
    if (!locked.usable()) return false;
    Stamp st = parse_stamp(locked.read());
    const std::string now = clock::now_text();
    // With the last start set to now, start_due below answers false, since the latest daily time
    // is never after now.
    if (!st.last) st.last = now;
    st.hour = task.hour;
    st.minute = task.minute;
    if (!locked.write(stamp_text(st))) return false;
    // The last start is not advanced here: the started program has to find the run still due, or
    // its claim would be refused. The lock is released on return, before that program needs it.
    return start_due(st.last, task.hour, task.minute, now);
  }

  std::string crontab_;
  fs::path stamps_;
  CommandStarter start_;
};

}  // namespace

// Expects now as YYYY-MM-DD HH:MM:SS. For 07:30, a now of 07:29:59 gives yesterday's 07:30:00, and
// 07:30:00 already gives today's.
std::string latest_start_time(int hour, int minute, const std::string& now) {
  const std::string day = now.substr(0, 10);
  const std::string time = two(hour) + ":" + two(minute) + ":00";
  const std::string today = day + " " + time;
  return today <= now ? today : clock::add_days(day, -1) + " " + time;
}

// With a daily time of 07:30 and a last start yesterday at 07:30:02, a start today at 07:31 is
// due. Once that is recorded, a reboot at 09:00 finds nothing due until tomorrow.
bool start_due(const std::optional<std::string>& last_start, int hour, int minute,
               const std::string& now) {
  return !last_start || *last_start < latest_start_time(hour, minute, now);
}

// True means run. When the stamp cannot be opened or locked, the answer is to run, so a broken
// stamp does not suppress the daily task. The lock is held from reading to writing, so of two
// programs starting together the second sees the first one's claim.
bool claim_start(const fs::path& stamp, const std::string& now) {
  LockedStamp locked(stamp);
  if (!locked.usable()) return true;
  Stamp st = parse_stamp(locked.read());
  // Without its daily time the stamp cannot say what was missed.
  if (st.hour < 0) return true;
  if (!start_due(st.last, st.hour, st.minute, now)) return false;
  st.last = now;
  (void)locked.write(stamp_text(st));
  return true;
}

bool claim_scheduled_start() {
  const char* stamp = std::getenv(kTaskStampVariable);
  // Without the variable, as in a start by hand, there is nothing to claim and the program runs.
  if (!stamp || !*stamp) return true;
  return claim_start(stamp, clock::now_text());
}

std::string systemd_service_text(const DailyTask& task) {
  std::string exec = systemd_quote(task.program.string());
  for (const auto& a : task.arguments) exec += " " + systemd_quote(a);
  std::string text = "[Unit]\nDescription=" + task.description + "\n\n[Service]\nType=oneshot\n";
  if (!task.working_directory.empty())
    text += "WorkingDirectory=" + systemd_quote(task.working_directory.string()) + "\n";
  // The quotes enclose name and value together, so a value with spaces remains one assignment.
  for (const auto& [k, v] : task.environment)
    text += "Environment=" + systemd_quote(k + "=" + v) + "\n";
  return text + "ExecStart=" + exec + "\n";
}

// A task at 7:05 gets "*-*-* 07:05:00". Persistent makes systemd catch up a run missed while the
// timer was inactive, and the Install section is what enabling acts on.
std::string systemd_timer_text(const DailyTask& task) {
  return "[Unit]\nDescription=" + task.description + "\n\n[Timer]\nOnCalendar=*-*-* " +
         two(task.hour) + ":" + two(task.minute) +
         ":00\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

// Builds cd 'folder' && NAME='value' 'program' 'argument'. The && prevents a start in the wrong
// folder. Variable names are not quoted, so they must be valid shell names.
std::string crontab_command(const DailyTask& task, const fs::path& stamp) {
  std::string cmd;
  if (!task.working_directory.empty())
    cmd = "cd " + shell_quote(task.working_directory.string()) + " && ";
  for (const auto& [k, v] : task.environment) cmd += k + "=" + shell_quote(v) + " ";
  // Comes after the task's own variables, so this path wins over an entry of the same name.
  cmd += std::string(kTaskStampVariable) + "=" + shell_quote(stamp.string()) + " ";
  cmd += shell_quote(task.program.string());
  for (const auto& a : task.arguments) cmd += " " + shell_quote(a);
  return cmd;
}

std::string crontab_lines(const DailyTask& task, const fs::path& stamp) {
  // Shell quoting comes first and the cron escape last, because cron undoes its layer before the
  // shell reads the command. The tag needs no escape, as valid names contain no %.
  const std::string run = cron_escape(crontab_command(task, stamp)) + " " + tag(task.name) + "\n";
  // Minute precedes hour: 07:30 gives "30 7 * * *". The @reboot line runs the same command, which
  // covers a time that passed while the machine was off.
  return std::to_string(task.minute) + " " + std::to_string(task.hour) + " * * * " + run +
         "@reboot " + run;
}

std::unique_ptr<TaskScheduler> systemd_scheduler(const fs::path& unit_folder,
                                                 const std::string& systemctl) {
  return std::make_unique<SystemdScheduler>(unit_folder, systemctl);
}

std::unique_ptr<TaskScheduler> crontab_scheduler(const std::string& crontab,
                                                 const fs::path& stamp_folder,
                                                 CommandStarter start) {
  return std::make_unique<CrontabScheduler>(
      crontab, stamp_folder.empty() ? default_stamp_folder() : stamp_folder,
      start ? std::move(start) : CommandStarter(start_with_shell));
}

std::unique_ptr<TaskScheduler> system_scheduler() {
  // Asks the user's systemd instance itself, as an installed systemctl does not prove that one is
  // running.
  if (run_program("systemctl", {"--user", "show-environment"}).exit_code == 0) {
    fs::path config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
      config = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      config = fs::path(h) / ".config";
    }
    // With neither variable set there is no folder for the units, so the crontab is used.
    if (!config.empty()) return systemd_scheduler(config / "systemd" / "user");
  }
  return crontab_scheduler();
}

}  // namespace plumaro::platform
