#include "store/fault_points.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace plumaro::store {
namespace {

struct Plan {
  long kill_at = 0;        // 0: never
  std::string count_file;  // empty: not asked for
  long max_pages = 0;      // 0: no limit
  bool counts() const { return kill_at > 0 || !count_file.empty(); }
};

std::atomic<long> g_statements{0};

const Plan& plan() {
  static const Plan p = [] {
    Plan out;
    if (const char* n = std::getenv("PLUMARO_KILL_AT_STATEMENT")) out.kill_at = std::atol(n);
    if (const char* f = std::getenv("PLUMARO_STATEMENT_COUNT_FILE")) out.count_file = f;
    if (const char* m = std::getenv("PLUMARO_MAX_PAGE_COUNT")) out.max_pages = std::atol(m);
    if (!out.count_file.empty()) {
      // The handler runs after this Plan is destroyed (it was registered before the Plan was
      // complete), so it reads the variable again.
      std::atexit([] {
        const char* file = std::getenv("PLUMARO_STATEMENT_COUNT_FILE");
        if (FILE* f = file ? std::fopen(file, "w") : nullptr) {
          std::fprintf(f, "%ld\n", g_statements.load());
          std::fclose(f);
        }
      });
    }
    return out;
  }();
  return p;
}

int on_statement(unsigned, void*, void*, void*) {
  const long n = ++g_statements;
  if (n == plan().kill_at) ::kill(::getpid(), SIGKILL);
  return 0;
}

}  // namespace

void install_fault_points(sqlite3* db) {
  const Plan& p = plan();
  if (p.max_pages > 0) {
    const std::string pragma = "PRAGMA max_page_count = " + std::to_string(p.max_pages);
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
  }
  if (p.counts()) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
}

}  // namespace plumaro::store
