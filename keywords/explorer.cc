#include "keywords/explorer.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/clock.h"
#include "common/places.h"
#include "common/settings.h"
#include "platform/process.h"
#include "store/db.h"

namespace plumaro::keywords {
namespace fs = std::filesystem;

namespace {
SQLite::Database ranking_store() { return store::db_con(); }
}  // namespace

int is_valid_keyword_to_search() {
  auto db = ranking_store();
  SQLite::Statement q(db, "SELECT COUNT(*) FROM search_keyword");
  q.executeStep();
  return q.getColumn(0).getInt();
}

std::vector<std::string> keyword_to_rank() {
  auto db = ranking_store();
  SQLite::Statement q(db,
                      "SELECT keyword FROM search_keyword "
                      "WHERE last_check IS NULL OR last_check = '' OR last_check != ?");
  q.bind(1, clock::today());
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

ExplorerStart start_explorer() {
  try {
    const InstallSettings& s = settings();
    // Only this installation's explorer counts: another installation's works on another store.
    // The downloaded explorer (in the explorer folder) comes before the one shipped with the
    // programs.
    for (const fs::path& folder : {s.explorer_folder, programs_folder(s)})
      if (!platform::find_processes(kExplorerProgram, folder).empty())
        return ExplorerStart::now_searching;
    std::error_code ec;
    for (const fs::path& folder : {s.explorer_folder, programs_folder(s)}) {
      const fs::path program = folder / kExplorerProgram;
      if (!fs::is_regular_file(program, ec)) continue;
      // The seller was told on the ranking page that a notice comes when the run ends.
      std::vector<std::string> args = {"--home", s.program_folder.string(), "--notify"};
      if (!s.source.empty() && fs::exists(s.source, ec))
        args.insert(args.begin(), {"--config", s.source.string()});
      // Runs in its own folder; throws when it cannot start.
      (void)platform::start_detached(program, args);
      return ExplorerStart::started;
    }
    return ExplorerStart::failed;
  } catch (const std::exception&) {
    return ExplorerStart::failed;
  }
}

}  // namespace plumaro::keywords
