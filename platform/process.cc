#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace plumaro::platform {
namespace fs = std::filesystem;

namespace {
std::vector<std::string> cmdline(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::string comm(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string c;
  std::getline(in, c);
  return c;
}

bool same_folder(const fs::path& file, const fs::path& folder) {
  if (folder.empty()) return true;
  std::error_code ec;
  fs::path a = fs::weakly_canonical(file.parent_path(), ec);
  fs::path b = fs::weakly_canonical(folder, ec);
  return a == b;
}

// The program file a process runs: its executable, or for a script (whose executable is the
// interpreter) the script named among its first arguments.
bool runs(pid_t pid, const std::string& name, const fs::path& folder) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;  // another user's process, or gone
  std::string exe_s = exe.string();
  const std::string deleted = " (deleted)";  // the file was replaced while the program ran
  if (exe_s.size() > deleted.size() && exe_s.ends_with(deleted))
    exe_s.resize(exe_s.size() - deleted.size());
  exe = exe_s;
  if (exe.filename() == name) return same_folder(exe, folder);
  // Scripts: the kernel names the process after the script (cut to 15 characters).
  if (comm(pid) != name.substr(0, 15)) return false;
  auto args = cmdline(pid);
  for (size_t i = 1; i < args.size() && i < 3; ++i) {
    fs::path p(args[i]);
    if (p.filename() == name) {
      if (p.is_relative()) p = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec) / p;
      return same_folder(p, folder);
    }
  }
  return false;
}

bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie child still answers kill(0); it has ended all the same.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  auto close = line.rfind(')');
  return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}
}  // namespace

std::vector<pid_t> find_processes(const std::string& name, const fs::path& folder) {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0 || pid == self) continue;
    if (runs(static_cast<pid_t>(pid), name, folder)) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return found;
}

int stop_processes(const std::string& name, const fs::path& folder,
                   std::chrono::milliseconds wait) {
  int stopped = 0;
  for (pid_t pid : find_processes(name, folder)) {
    if (::kill(pid, SIGTERM) != 0) continue;  // gone meanwhile, or not ours
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (alive(pid) && std::chrono::steady_clock::now() < deadline) {
      ::waitpid(pid, nullptr, WNOHANG);  // reaps it when it is our own child
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (alive(pid)) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, WNOHANG);
    ++stopped;
  }
  return stopped;
}

pid_t start_detached(const fs::path& program, const std::vector<std::string>& args) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + program.string());
  pid_t child = ::fork();
  if (child < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    throw std::runtime_error("cannot start " + program.string());
  }
  if (child == 0) {
    // First child: new session, then the grandchild runs the program and is adopted by init.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      int32_t msg[2] = {grandchild, grandchild < 0 ? errno : 0};
      (void)!::write(pipefd[1], msg, sizeof msg);
      ::_exit(0);
    }
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::signal(SIGPIPE, SIG_DFL);
    (void)!::chdir(program.parent_path().c_str());
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    int32_t msg[2] = {-1, errno};
    (void)!::write(pipefd[1], msg, sizeof msg);
    ::_exit(127);
  }
  ::close(pipefd[1]);
  ::waitpid(child, nullptr, 0);
  // Two messages at most: the grandchild's pid, then an exec failure (or end of file on success).
  int32_t first[2] = {-1, 0}, second[2] = {0, 0};
  ssize_t n1 = ::read(pipefd[0], first, sizeof first);
  ssize_t n2 = ::read(pipefd[0], second, sizeof second);
  ::close(pipefd[0]);
  if (n1 != sizeof first || first[0] <= 0)
    throw std::runtime_error("cannot start " + program.string());
  if (n2 == sizeof second && second[0] == -1) {
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(second[1]));
  }
  return first[0];
}

}  // namespace plumaro::platform
