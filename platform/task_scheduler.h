// Daily scheduled start of a program, registered with the operating system: a systemd user timer
// where the user's systemd instance answers, otherwise a line in the user's crontab.
#pragma once

#include <filesystem>
#include <memory>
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
// Lines in the user's crontab, each tagged with the task name; `crontab` is the program used.
std::unique_ptr<TaskScheduler> crontab_scheduler(const std::string& crontab = "crontab");
// The scheduler of this machine: systemd when `systemctl --user` answers, else crontab.
std::unique_ptr<TaskScheduler> system_scheduler();

// The texts written for a task (exposed for tests and for the operator's inspection).
std::string systemd_service_text(const DailyTask& task);
std::string systemd_timer_text(const DailyTask& task);
std::string crontab_line(const DailyTask& task);

}  // namespace plumaro::platform
