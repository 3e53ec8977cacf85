// Download folder helpers.
#include "collect/download_folder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <ctime>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/private_files.h"
#include "store/db.h"

namespace plumaro::collect {
namespace {

namespace fs = std::filesystem;

bool is_workbook(const fs::path& p) {
  std::string name = p.filename().string();
  return name.ends_with(".xlsx");
}

// Creation time where the file system records it, else the last modification.
std::time_t created_at(const fs::path& p) {
  struct statx sx {};
  if (statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0)
    throw fs::filesystem_error("cannot read the file's times", p,
                               std::error_code(errno, std::generic_category()));
  if (sx.stx_mask & STATX_BTIME) return static_cast<std::time_t>(sx.stx_btime.tv_sec);
  return static_cast<std::time_t>(sx.stx_mtime.tv_sec);
}

std::string local_day(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::vector<std::string> known_accounts() {
  auto conn = store::db_conn();
  SQLite::Statement q(conn, "SELECT sid FROM account");
  std::vector<std::string> out;
  while (q.executeStep()) {
    if (!q.getColumn(0).isNull()) out.push_back(q.getColumn(0).getString());
  }
  return out;
}

}  // namespace

void sleep_pause(std::chrono::milliseconds how_long, Waiting) {
  std::this_thread::sleep_for(how_long);
}

void organize_folder(const fs::path& folder) {
  try {
    const auto accounts = known_accounts();
    // The files as they are now: downloads that arrive during the pass are not its business.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    const std::string today = clock::today();
    for (const auto& file : files) {
      bool remove = local_day(created_at(file)) != today;
      if (!remove && file.string().find(".xlsx") != std::string::npos) {
        std::string name = file.filename().string();
        bool named = false;
        for (const auto& a : accounts) {
          // An empty account name would match every file; it names nothing.
          if (!a.empty() && name.find(a) != std::string::npos) {
            named = true;
            break;
          }
        }
        remove = !named;
      }
      if (remove) fs::remove(file);  // throws on failure: ends the pass
    }
  } catch (...) {
    // A pass that cannot go on simply ends and the next session tries again; nobody waits for it,
    // so the reason goes to the log.
    log_error("clean-up of the download folder " + folder.string() +
              " stopped: " + current_exception_text());
  }
}

void organize_folder_in_background(const fs::path& folder) {
  std::thread([folder] { organize_folder(folder); }).detach();
}

std::optional<fs::path> find_report_files(const std::string& fragment, const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& p = it->path();
    if (is_workbook(p) && p.filename().string().find(fragment) != std::string::npos) {
      std::error_code fec;
      if (it->is_regular_file(fec)) return p;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> rename_xlsx_file(const fs::path& path, const std::string& new_name) {
  fs::path target = path.parent_path() / new_name;
  // POSIX rename would silently replace an existing file; this one refuses.
  if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return std::nullopt;
  return target;
}

std::optional<fs::path> wait_download(const std::string& fragment, const std::string& target,
                                      const fs::path& folder, int seconds, const Pause& pause) {
  using std::chrono::milliseconds;
  if (auto done = find_report_files(target, folder)) return done;
  // Looking costs one listing of a small folder, so it is done often: a download is taken the
  // moment it lands instead of at the next whole second.
  const milliseconds budget = std::chrono::seconds(seconds);
  for (milliseconds waited{0}; waited < budget; waited += kDownloadLook) {
    if (auto found = find_report_files(fragment, folder)) {
      pause(milliseconds(1500), Waiting::settle);  // let the browser finish writing it
      if (auto renamed = rename_xlsx_file(*found, target + ".xlsx")) {
        pause(milliseconds(2000), Waiting::settle);
        return renamed;
      }
    }
    pause(kDownloadLook, Waiting::look);
    if (auto done = find_report_files(target, folder)) return done;
  }
  return std::nullopt;
}

bool download_in_flight(const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".crdownload")) return true;
  }
  return false;
}

bool delete_all_files(const fs::path& folder) {
  try {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_directory()) files.push_back(entry.path());
    }
    for (const auto& f : files) fs::remove(f);
  } catch (...) {
    // The first failure stops the deletion; the caller goes on with what is left (its answer is
    // true whatever happens), so the reason goes to the log.
    log_error("emptying the download folder " + folder.string() +
              " stopped: " + current_exception_text());
  }
  private_files::try_make_folder(folder);
  return true;
}

}  // namespace plumaro::collect
