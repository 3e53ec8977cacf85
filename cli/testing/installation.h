// Test helper: an installation folder of plumaroctl pointed at the simulated outside world, with a
// fresh store, and the command run in it with the portal password in its environment.
#pragma once

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/sim_suite.h"
#include "common/testing/testing.h"

namespace plumaro::cli {

using plumaro::testing::build_dir;

struct Outcome {
  int code = -1;
  std::string output;
  std::map<std::string, std::string> lines;  // what precedes ": " -> what follows it
};

// One installation folder pointed at the sim, with a fresh store.
class Installation {
 public:
  explicit Installation(const std::filesystem::path& settings) : settings_(settings) {
    std::filesystem::create_directories(home_.path() / "static");
    std::filesystem::create_directories(tmp());
    // The explorer's folder holds the ranking store; without it the store would fall back to the
    // working folder, which for tests is the source tree.
    std::filesystem::create_directories(home_.path() / "plumaro_explorer" / "data");
    std::filesystem::copy_file(build_dir() / "bin/static/coupangfee.db",
                               home_.path() / "static/coupangfee.db");
  }
  std::filesystem::path tmp() const { return home_.path() / "tmp"; }
  std::filesystem::path db() const { return home_.path() / "data/db.db"; }
  // Makes this installation's store a copy of `other`'s (no command may be running on either).
  void copy_store_from(const Installation& other) const {
    namespace fs = std::filesystem;
    fs::create_directories(db().parent_path());
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const fs::path from = other.db().string() + suffix;
      if (fs::exists(from))
        fs::copy_file(from, db().string() + suffix, fs::copy_options::overwrite_existing);
    }
  }

  // Runs the commands that follow at a local moment "YYYY-MM-DD HH:MM:SS" (the simulated day of a
  // sim moved on); empty: the clock's.
  void at(const std::string& moment) { now_ = moment; }

  Outcome plumaroctl(const std::string& args) const { return run("plumaroctl", args); }
  // Runs the program `name` of the build's bin/ folder the way plumaroctl() does.
  Outcome run(const std::string& name, const std::string& args) const {
    Outcome r;
    // TMPDIR puts the browser's profile under this installation, so its processes can be told
    // from those of other tests.
    const int status = plumaro::testing::run_command(
        (now_.empty() ? std::string() : "PLUMARO_NOW='" + now_ + "' ") + "PLUMARO_CONFIG='" +
            settings_.string() + "' PLUMARO_PORTAL_PASSWORD='sim-secret' TMPDIR='" +
            tmp().string() + "' '" + (build_dir() / "bin" / name).string() + "' --home '" +
            home_.path().string() + "' " + args + " 2>&1",
        &r.output);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);) {
      auto colon = l.find(": ");
      if (colon != std::string::npos) r.lines[l.substr(0, colon)] = l.substr(colon + 2);
    }
    return r;
  }

  // Actions of today's collection-log entries, in order.
  std::vector<std::string> logged() const {
    SQLite::Database conn(db().string());
    SQLite::Statement q(conn, "SELECT actionname, context FROM log ORDER BY rowid");
    std::vector<std::string> out;
    while (q.executeStep())
      out.push_back(q.getColumn(0).getString() +
                    (q.getColumn(0).getString() == "Fail" ? ":" + q.getColumn(1).getString() : ""));
    return out;
  }
  int64_t rows(const std::string& sql) const {
    SQLite::Database conn(db().string());
    return conn.execAndGet(sql).getInt64();
  }
  // Every row of every table, to tell whether a run changed anything.
  std::string dump() const {
    SQLite::Database conn(db().string());
    std::vector<std::string> tables;
    SQLite::Statement t(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (t.executeStep()) tables.push_back(t.getColumn(0).getString());
    std::string out;
    for (const auto& name : tables) {
      SQLite::Statement q(conn, "SELECT * FROM \"" + name + "\"");
      out += "#" + name + "\n";
      std::vector<std::string> lines;
      while (q.executeStep()) {
        std::string line;
        for (int i = 0; i < q.getColumnCount(); ++i) line += q.getColumn(i).getString() + "|";
        lines.push_back(line);
      }
      std::sort(lines.begin(), lines.end());
      for (const auto& l : lines) out += l + "\n";
    }
    return out;
  }
  bool lock_free() const {
    return rows(
               "SELECT count(*) FROM use_selenium WHERE process = 'daily' AND "
               "ifnull(last_time, '') <> ''") == 0;
  }

 private:
  std::filesystem::path settings_;
  plumaro::testing::TempDir home_;
  std::string now_;
};

using plumaro::testing::SimSuite;

}  // namespace plumaro::cli
