#include "platform/task_scheduler.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/command.h"

namespace plumaro::platform {
namespace fs = std::filesystem;

namespace {

// Quoting for systemd's ExecStart= (double quotes, backslash escapes).
std::string systemd_quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Quoting for the POSIX shell that cron runs the line with.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '%') {
      out += "\\%";  // cron turns a bare % into a newline
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string tag(const std::string& name) { return "# plumaro-task:" + name; }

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
    return ctl({"--user", "restart", task.name + ".timer"}) == 0;
  }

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

class CrontabScheduler : public TaskScheduler {
 public:
  explicit CrontabScheduler(std::string crontab) : crontab_(std::move(crontab)) {}

  bool register_daily(const DailyTask& task) override {
    if (!valid_name(task.name)) return false;
    std::string table;
    if (!read(table)) return false;
    return save(without(table, task.name) + crontab_line(task) + "\n");
  }

  bool remove(const std::string& name) override {
    if (!valid_name(name)) return false;
    std::string table;
    if (!read(table)) return false;
    std::string kept = without(table, name);
    return kept == table || save(kept);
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
      bool ours = line.size() >= t.size() && line.compare(line.size() - t.size(), t.size(), t) == 0;
      if (!ours) out += line + "\n";
    }
    return out;
  }

  std::string crontab_;
};

}  // namespace

std::string systemd_service_text(const DailyTask& task) {
  std::string exec = systemd_quote(task.program.string());
  for (const auto& a : task.arguments) exec += " " + systemd_quote(a);
  std::string text = "[Unit]\nDescription=" + task.description + "\n\n[Service]\nType=oneshot\n";
  if (!task.working_directory.empty())
    text += "WorkingDirectory=" + systemd_quote(task.working_directory.string()) + "\n";
  for (const auto& [k, v] : task.environment)
    text += "Environment=" + systemd_quote(k + "=" + v) + "\n";
  return text + "ExecStart=" + exec + "\n";
}

std::string systemd_timer_text(const DailyTask& task) {
  return "[Unit]\nDescription=" + task.description + "\n\n[Timer]\nOnCalendar=*-*-* " +
         two(task.hour) + ":" + two(task.minute) +
         ":00\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n";
}

std::string crontab_line(const DailyTask& task) {
  std::string cmd;
  if (!task.working_directory.empty())
    cmd = "cd " + shell_quote(task.working_directory.string()) + " && ";
  for (const auto& [k, v] : task.environment) cmd += k + "=" + shell_quote(v) + " ";
  cmd += shell_quote(task.program.string());
  for (const auto& a : task.arguments) cmd += " " + shell_quote(a);
  return std::to_string(task.minute) + " " + std::to_string(task.hour) + " * * * " + cmd + " " +
         tag(task.name);
}

std::unique_ptr<TaskScheduler> systemd_scheduler(const fs::path& unit_folder,
                                                 const std::string& systemctl) {
  return std::make_unique<SystemdScheduler>(unit_folder, systemctl);
}

std::unique_ptr<TaskScheduler> crontab_scheduler(const std::string& crontab) {
  return std::make_unique<CrontabScheduler>(crontab);
}

std::unique_ptr<TaskScheduler> system_scheduler() {
  if (run_program("systemctl", {"--user", "show-environment"}).exit_code == 0) {
    fs::path config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
      config = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
      config = fs::path(h) / ".config";
    }
    if (!config.empty()) return systemd_scheduler(config / "systemd" / "user");
  }
  return crontab_scheduler();
}

}  // namespace plumaro::platform
