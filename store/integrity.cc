// The start-up check of the store files.
#include "store/integrity.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <fstream>

#include "common/clock.h"
#include "store/backup.h"
#include "store/db.h"

namespace plumaro::store {

namespace {

std::filesystem::path checked_marker(const std::filesystem::path& file) {
  return file.string() + ".checked";
}

// True when the full check of `file` is due: a small file, or none passed today.
bool full_check_due(const std::filesystem::path& file, std::uintmax_t always_full_bytes) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size <= always_full_bytes) return true;
  std::ifstream in(checked_marker(file));
  std::string day;
  return !(in >> day) || day != clock::today();
}

// Notes that the full check of `file` passed today (in the data folder, the user's alone); a
// marker that cannot be written only means the next start checks again.
void note_full_check(const std::filesystem::path& file) {
  std::ofstream out(checked_marker(file), std::ios::trunc);
  out << clock::today() << "\n";
}

}  // namespace

Status check_store_file(const std::filesystem::path& file, const std::string& label,
                        std::uintmax_t always_full_bytes,
                        const std::function<void(const std::string&)>& before_full_check) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return ok();
  const std::string where = label + " (" + file.string() + ")";
  const bool full = full_check_due(file, always_full_bytes);
  try {
    // Read-write without create: a hot journal left by a killed writer is rolled back here, as
    // the first connection of any operation would; nothing else is written.
    SQLite::Database db = open_database(file, SQLite::OPEN_READWRITE);
    std::string result;
    if (full) {
      std::error_code size_ec;  // a small file is read at once: nothing to say
      if (before_full_check && std::filesystem::file_size(file, size_ec) > always_full_bytes &&
          !size_ec)
        before_full_check(label);
      SQLite::Statement q(db, "PRAGMA quick_check(5)");
      while (q.executeStep()) result += (result.empty() ? "" : "; ") + q.getColumn(0).getString();
    } else {
      (void)db.execAndGet("SELECT count(*) FROM sqlite_master").getInt64();
      result = "ok";
    }
    if (result != "ok") return fail(where + " is damaged: " + result);
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version > kSchemaVersion) {
      return fail(where + " was written by a newer release of Plumaro (store version " +
                  std::to_string(version) + "; this release knows up to " +
                  std::to_string(kSchemaVersion) +
                  "): install the newer release again; the file was left as it is");
    }
  } catch (const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
      return fail(where + " is damaged: " + e.what());
    return fail(where + " cannot be read: " + e.what());
  }
  if (full) note_full_check(file);
  return ok();
}

Status check_stores(const InstallSettings& s,
                    const std::function<void(const std::string&)>& before_full_check) {
  for (const auto& [file, label] : {std::pair{s.db_path(), std::string("db.db")},
                                    std::pair{s.seldb_path(), std::string("seldb.db")}}) {
    Status c = check_store_file(file, label, kAlwaysFullCheckBytes, before_full_check);
    if (c) continue;
    std::string offer = " It was not opened.";
    auto sets = list_backups(s);
    if (sets && !sets->empty()) {
      offer += " The newest backup is " + sets->front().when + ": `plumaroctl restore " +
               sets->front().when + "` puts it back (the file now in place is kept aside).";
    } else {
      offer += " There is no backup to put back.";
    }
    return fail(c.error() + "." + offer);
  }
  return ok();
}

}  // namespace plumaro::store
