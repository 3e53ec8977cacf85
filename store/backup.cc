// Online backups of the stores, their retention, and restoring a set in place of the stores.
#include "store/backup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "common/clock.h"
#include "store/db.h"
#include "store/integrity.h"

namespace plumaro::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPartial = ".partial";

struct StoreFile {
  const char* name;
  fs::path (*path)(const InstallSettings&);
};
const StoreFile kStores[] = {
    {"db.db", [](const InstallSettings& s) { return s.db_path(); }},
    {"seldb.db", [](const InstallSettings& s) { return s.seldb_path(); }},
};

bool is_set_name(const std::string& name) {
  static const std::regex re(R"(\d{4}-\d{2}-\d{2}_\d{6}(_\d+)?)");
  return std::regex_match(name, re);
}

// A private folder: 0700 whatever the umask and whatever mode it had.
void make_private_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
}

// Copies the database `from` into the new file `to` (mode 0600) with the online backup API: the
// copy is one read transaction on the source, so it is a consistent state of it whatever other
// connections do meanwhile (they wait for it, as for any reader, up to their busy timeout).
Status copy_database(const fs::path& from, const fs::path& to) {
  {
    // Created here with its mode, so that no other user can read it at any moment; SQLite keeps
    // the mode of an existing file and gives its journal the same one.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create " + to.string() + ": " + std::strerror(errno));
    ::fchmod(fd, 0600);
    ::close(fd);
  }
  try {
    SQLite::Database src = open_database(from, SQLite::OPEN_READONLY);
    SQLite::Database dst = open_database(to, SQLite::OPEN_READWRITE);
    sqlite3_backup* b = sqlite3_backup_init(dst.getHandle(), "main", src.getHandle(), "main");
    if (!b) return fail("cannot back up " + from.string() + ": " + sqlite3_errmsg(dst.getHandle()));
    int rc = SQLITE_OK;
    // All pages in one step: one read lock on the source for the whole copy. A writer of another
    // process that holds the file keeps it busy for a moment; try again while it does.
    for (int attempt = 0; attempt < 100; ++attempt) {
      rc = sqlite3_backup_step(b, -1);
      if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
      sqlite3_sleep(50);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
      const int code = sqlite3_extended_errcode(dst.getHandle());
      std::string why =
          (rc == SQLITE_FULL || code == SQLITE_FULL) ? "the disk is full" : sqlite3_errstr(rc);
      return fail("cannot back up " + from.string() + ": " + why);
    }
  } catch (const std::exception& e) {
    return fail("cannot back up " + from.string() + ": " + e.what());
  }
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  return ok();
}

// Day number (days since 1970-01-01) of "YYYY-MM-DD..." and of its week's Monday.
long day_number(const std::string& when) {
  using namespace std::chrono;
  const int y = std::stoi(when.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(when.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(when.substr(8, 2)));
  return sys_days(year_month_day(year(y), month(m), day(d))).time_since_epoch().count();
}
long week_number(long day) {
  // 1970-01-01 was a Thursday: shifting by 3 makes weeks run Monday to Sunday.
  return (day + 3) >= 0 ? (day + 3) / 7 : ((day + 3) - 6) / 7;
}

int setting_number(const InstallSettings& s, const char* key, int fallback) {
  try {
    SQLite::Database db = open_database(s.db_path(), SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT set_value FROM setting WHERE setting_name = ?");
    q.bind(1, key);
    if (!q.executeStep()) return fallback;
    const int v = std::stoi(q.getColumn(0).getString());
    return v >= 0 ? v : fallback;
  } catch (const std::exception&) {
    return fallback;  // no store or no number: the default rule
  }
}

std::mutex g_in_use_mutex;
std::map<std::string, int> g_in_use;  // data folder -> descriptor holding the shared lock

fs::path in_use_file(const InstallSettings& s) { return s.data_folder() / ".in-use"; }

// Takes the in-use file exclusively for a restore, or says who has it. When this process holds
// it shared, the lock is converted, so a restore from a process that set up the stores works.
class ExclusiveUse {
 public:
  explicit ExclusiveUse(const InstallSettings& s) : key_(s.data_folder().string()) {
    std::lock_guard<std::mutex> hold(g_in_use_mutex);
    auto it = g_in_use.find(key_);
    if (it != g_in_use.end()) {
      fd_ = it->second;
      own_ = false;
    } else {
      fd_ = ::open(in_use_file(s).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      own_ = true;
    }
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) held_ = true;
  }
  ~ExclusiveUse() {
    if (fd_ < 0) return;
    if (own_) {
      ::close(fd_);
    } else {
      // Back to what this process held (a conversion that failed may have dropped it).
      while (::flock(fd_, LOCK_SH) != 0 && errno == EINTR) {
      }
    }
  }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;
  bool held() const { return held_; }

 private:
  std::string key_;
  int fd_ = -1;
  bool own_ = true;
  bool held_ = false;
};

}  // namespace

fs::path backups_folder(const InstallSettings& s) { return s.data_folder() / "backups"; }

void hold_stores_in_use(const InstallSettings& s) {
  std::lock_guard<std::mutex> hold(g_in_use_mutex);
  const std::string key = s.data_folder().string();
  if (g_in_use.count(key)) return;
  int fd = ::open(in_use_file(s).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // a read-only data folder: nothing can be restored into it either
  // Waits while a restore runs: it takes seconds, and the start must see the restored files.
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  g_in_use[key] = fd;
}

Result<Backup> back_up(const InstallSettings& s) {
  const fs::path root = backups_folder(s);
  Backup out;
  std::error_code ec;
  try {
    make_private_folder(root);
    const std::string base = clock::format_local(clock::now(), "%Y-%m-%d_%H%M%S");
    out.when = base;
    for (int n = 2; fs::exists(root / out.when) || fs::exists(root / (out.when + kPartial)); ++n)
      out.when = base + "_" + std::to_string(n);
    out.folder = root / out.when;
    const fs::path partial = root / (out.when + kPartial);
    make_private_folder(partial);
    for (const auto& st : kStores) {
      const fs::path from = st.path(s);
      if (!fs::exists(from)) continue;
      Status c = copy_database(from, partial / st.name);
      // A copy of a damaged store would later be offered as the one to put back.
      if (c) c = check_store_file(partial / st.name, st.name);
      if (!c) {
        fs::remove_all(partial, ec);
        return fail("no backup was taken: " + c.error());
      }
      out.files.push_back(st.name);
    }
    fs::rename(partial, out.folder);
  } catch (const std::exception& e) {
    return fail(std::string("the backup could not be written: ") + e.what());
  }
  return out;
}

Result<std::vector<Backup>> list_backups(const InstallSettings& s) {
  std::vector<Backup> out;
  const fs::path root = backups_folder(s);
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  try {
    for (const auto& entry : fs::directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_directory() || !is_set_name(name)) continue;
      Backup b{name, entry.path(), {}};
      for (const auto& st : kStores)
        if (fs::exists(entry.path() / st.name)) b.files.push_back(st.name);
      out.push_back(std::move(b));
    }
  } catch (const std::exception& e) {
    return fail("the backups folder " + root.string() + " cannot be read: " + e.what());
  }
  std::sort(out.begin(), out.end(), [](const Backup& a, const Backup& b) {
    return std::make_pair(a.when.substr(0, 17), a.when.size()) >
           std::make_pair(b.when.substr(0, 17), b.when.size());
  });
  return out;
}

Result<std::vector<std::string>> prune_backups(const InstallSettings& s, int days, int weeks) {
  auto sets = list_backups(s);
  if (!sets) return sets.failure();
  const long today = day_number(clock::today());
  std::set<long> weeks_seen;
  std::vector<std::string> removed;
  for (size_t i = 0; i < sets->size(); ++i) {  // newest first
    const Backup& b = (*sets)[i];
    const long day = day_number(b.when);
    const long week = week_number(day);
    const bool recent = today - day < days;
    const bool newest_of_week = week_number(today) - week < weeks && weeks_seen.insert(week).second;
    if (i == 0 || recent || newest_of_week) continue;
    std::error_code ec;
    fs::remove_all(b.folder, ec);
    if (ec)
      return fail("the old backup " + b.folder.string() + " cannot be removed: " + ec.message());
    removed.push_back(b.when);
  }
  return removed;
}

Result<std::optional<Backup>> daily_backup(const InstallSettings& s) {
  auto sets = list_backups(s);
  if (!sets) return sets.failure();
  const std::string today = clock::today();
  for (const auto& b : *sets)
    if (b.when.compare(0, 10, today) == 0) return std::optional<Backup>{};
  auto taken = back_up(s);
  if (!taken) return taken.failure();
  auto pruned =
      prune_backups(s, setting_number(s, "backup_days", 7), setting_number(s, "backup_weeks", 4));
  if (!pruned) return pruned.failure();
  return std::optional<Backup>{std::move(*taken)};
}

Result<std::vector<std::string>> restore_backup(const InstallSettings& s, const std::string& when) {
  if (!is_set_name(when)) return fail("no backup is named \"" + when + "\"");
  const fs::path folder = backups_folder(s) / when;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail("no backup is named \"" + when + "\"");

  ExclusiveUse use(s);
  if (!use.held()) {
    return fail(
        "Plumaro is running (the window, a scheduled collection or another plumaroctl command): "
        "close it and restore again");
  }
  // Every copy is checked before anything is replaced: a set is put back whole or not at all.
  std::vector<std::pair<fs::path, fs::path>> files;  // backup copy -> store file
  for (const auto& st : kStores) {
    const fs::path copy = folder / st.name;
    if (!fs::exists(copy)) continue;
    if (Status c = check_store_file(copy, st.name); !c)
      return fail("the backup " + when + " cannot be restored: " + c.error());
    files.emplace_back(copy, st.path(s));
  }
  if (files.empty()) return fail("the backup " + when + " holds no store file");

  std::vector<std::string> done;
  const std::string stamp = clock::format_local(clock::now(), "%Y-%m-%d_%H%M%S");
  try {
    // First every copy is written beside its store, then each store is swapped: a failure while
    // copying (the disk full) leaves every store as it was.
    for (const auto& [copy, target] : files) {
      fs::create_directories(target.parent_path());
      const fs::path next = target.string() + ".restoring";
      fs::remove(next, ec);
      if (Status c = copy_database(copy, next); !c) {
        for (const auto& [c2, t2] : files) fs::remove(t2.string() + ".restoring", ec);
        return fail("the backup " + when + " cannot be restored: " + c.error());
      }
    }
    for (const auto& [copy, target] : files) {
      const fs::path aside = target.string() + ".replaced-" + stamp;
      if (fs::exists(target)) {
        // The journal goes with its file: a hot journal belongs to the replaced state.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
          const fs::path j = target.string() + suffix;
          if (fs::exists(j)) fs::rename(j, aside.string() + suffix);
        }
        fs::rename(target, aside);
        done.push_back(target.filename().string() + ": the replaced file is kept as " +
                       aside.string());
      }
      fs::rename(target.string() + ".restoring", target);
      done.push_back(target.filename().string() + ": restored from the backup " + when);
    }
  } catch (const std::exception& e) {
    return fail("the backup " + when + " was not fully restored: " + std::string(e.what()));
  }
  return done;
}

}  // namespace plumaro::store
