// Daily scheduled start of a program, registered with the operating system: a systemd user timer
// where the user's systemd instance answers, otherwise lines in the user's crontab.
//
// A start missed while the machine was off runs as soon as possible. The systemd timer does that
// itself (Persistent=true). Cron forgets missed starts, so a crontab task keeps the time of its
// last start in a stamp file and makes the same catch-up: the program started by its lines claims
// the start (claim_scheduled_start) and runs only when a start time passed since the last start;
// the lines start it at the daily time and when the machine starts, and registering the task
// (every start of Plumaro's window) starts it when one was missed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plumaro::platform {

struct DailyTask {
  std::string name;               // unique name of the task, e.g. "Plumaro_daily"
  std::string description;        // shown by the scheduler's own tools
  std::filesystem::path program;  // absolute path of the program to start
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  std::vector<std::pair<std::string, std::string>> environment;  // extra variables of the run
  int hour = 8;
  int minute = 0;
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // Creates the task or replaces an existing one of the same name. A start that was missed
  // while the machine was off runs as soon as possible. False when the scheduler refused.
  [[nodiscard]] virtual bool register_daily(const DailyTask& task) = 0;
  // Removes the task of that name; true when it is gone afterwards (also when it never existed).
  [[nodiscard]] virtual bool remove(const std::string& name) = 0;
};

// systemd user units written into `unit_folder`, activated with `systemctl`.
std::unique_ptr<TaskScheduler> systemd_scheduler(const std::filesystem::path& unit_folder,
                                                 const std::string& systemctl = "systemctl");

// Starts a task's command line (a POSIX shell command) detached; false when it could not.
using CommandStarter = std::function<bool(const std::string& command)>;
// Lines in the user's crontab, each tagged with the task name; `crontab` is the program used. The
// stamp of task NAME is `stamp_folder`/NAME.stamp (default: $XDG_STATE_HOME/plumaro, else
// ~/.local/state/plumaro). `start` runs the catch-up of a missed start (default: /bin/sh -c,
// detached).
std::unique_ptr<TaskScheduler> crontab_scheduler(const std::string& crontab = "crontab",
                                                 const std::filesystem::path& stamp_folder = {},
                                                 CommandStarter start = {});
// The scheduler of this machine: systemd when `systemctl --user` answers, else crontab.
std::unique_ptr<TaskScheduler> system_scheduler();

// The texts written for a task (exposed for tests and for the operator's inspection).
std::string systemd_service_text(const DailyTask& task);
std::string systemd_timer_text(const DailyTask& task);
// The shell command both crontab lines run: the task with the stamp in its environment.
std::string crontab_command(const DailyTask& task, const std::filesystem::path& stamp);
// The task's two crontab lines, each ending in a newline: at the daily time and at the machine's
// start.
std::string crontab_lines(const DailyTask& task, const std::filesystem::path& stamp);

// ---- Catch-up of missed starts (crontab tasks) ----

// The environment variable through which a crontab line hands the program its stamp.
inline constexpr const char* kTaskStampVariable = "PLUMARO_TASK_STAMP";

// Local moments are texts "YYYY-MM-DD HH:MM:SS". The latest daily start time at hour:minute at or
// before `now`.
[[nodiscard]] std::string latest_start_time(int hour, int minute, const std::string& now);
// Whether a daily task at hour:minute should start at `now`: it never started, or a start time
// passed since its last start. As with Persistent=true, several missed days make one start.
[[nodiscard]] bool start_due(const std::optional<std::string>& last_start, int hour, int minute,
                             const std::string& now);

// Claims the start of the task whose stamp is `stamp` at `now`: when it is due (or the stamp is
// missing), records `now` as its last start and answers true; otherwise false. Two programs
// claiming at once get one true between them. A stamp that cannot be read or written answers
// true: a start too many does less harm than a collection that never runs.
[[nodiscard]] bool claim_start(const std::filesystem::path& stamp, const std::string& now);
// claim_start with the stamp named by kTaskStampVariable and the clock's now; true when the
// variable is not set (a start by hand, or by the systemd timer).
[[nodiscard]] bool claim_scheduled_start();

}  // namespace plumaro::platform
